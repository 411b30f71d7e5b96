// The content's environment definitions: one asset per environment under "/Game/Core/Environments", each holding
// the endpoints the client uses there. Loaded on the game thread by the wiring; read-only afterwards.
#pragma once

#include "CoreMinimal.h"
#include "Network/Services/Core/EnvironmentSelector.h"
#include "Engine/DataAsset.h"

#include <optional>
#include <string>
#include <string_view>

class UEnvironmentDefinitionAsset : public UDataAsset
{
	GENERATED_CLASS(UEnvironmentDefinitionAsset, UDataAsset)

public:
	FEnvironmentDefinition Definition;

	// "/Game/Core/Environments/DA_Environment_<Name>.DA_Environment_<Name>"
	static std::string AssetPathFor(EEnvironment Environment);
	static const char* LexToString(EEnvironment Environment);
	// "Local", "Development" or "Production", any letter case.
	static std::optional<EEnvironment> ParseEnvironment(std::string_view Text);
	// The definition of one environment; nullopt when its asset is missing or malformed.
	static std::optional<FEnvironmentDefinition> Load(EEnvironment Environment);

	// {"Environment":"Local","GraphQl_Endpoint":"...","CDN_Endpoint":"...","UDP_Endpoint":"...","WebApp_Endpoint":"..."}
	static bool LoadFromJson(UEnvironmentDefinitionAsset& Asset, const std::string& Text);
};

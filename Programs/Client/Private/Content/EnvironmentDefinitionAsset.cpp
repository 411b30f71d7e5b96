/*
 * Turns an environment value into an asset path, loads that asset and returns the endpoints in it.
 * LoadFromJson, registered as the asset class's loader, fills the Definition that Load copies out,
 * and LexToString supplies the names for both the path and the parsing.
 */
#include "Content/EnvironmentDefinitionAsset.h"

#include "Misc/StringUtils.h"
#include "Serialization/JsonSerializer.h"
#include "UObject/ObjectLoader.h"

IMPLEMENT_CLASS(UEnvironmentDefinitionAsset);
REGISTER_ASSET_LOADER(UEnvironmentDefinitionAsset, &UEnvironmentDefinitionAsset::LoadFromJson);

const char* UEnvironmentDefinitionAsset::LexToString(EEnvironment Environment)
{
	switch (Environment)
	{
	case EEnvironment::Local: return "Local";
	case EEnvironment::Development: return "Development";
	case EEnvironment::Production: return "Production";
	}
	return "Local";
}

std::optional<EEnvironment> UEnvironmentDefinitionAsset::ParseEnvironment(std::string_view Text)
{
	for (EEnvironment Environment : {EEnvironment::Local, EEnvironment::Development, EEnvironment::Production})
	{
		// Compares against LexToString, so the two cannot disagree on spelling; a new environment
		// must also be added to the list above.
		if (FStringUtils::EqualsIgnoreCase(Text, LexToString(Environment)))
		{
			return Environment;
		}
	}
	return std::nullopt;
}

std::string UEnvironmentDefinitionAsset::AssetPathFor(EEnvironment Environment)
{
	// The name appears twice, as package and as object: Local gives
	// "/Game/Core/Environments/DA_Environment_Local.DA_Environment_Local".
	const std::string Name = std::string("DA_Environment_") + LexToString(Environment);
	return "/Game/Core/Environments/" + Name + "." + Name;
}

std::optional<FEnvironmentDefinition> UEnvironmentDefinitionAsset::Load(EEnvironment Environment)
{
	const UEnvironmentDefinitionAsset* Asset = LoadObject<UEnvironmentDefinitionAsset>(nullptr, AssetPathFor(Environment));
	if (Asset == nullptr)
	{
		return std::nullopt;
	}
	return Asset->Definition;
}

bool UEnvironmentDefinitionAsset::LoadFromJson(UEnvironmentDefinitionAsset& Asset, const std::string& Text)
{
	std::shared_ptr<FJsonObject> Root;
	if (!FJsonSerializer::Deserialize(std::string_view(Text), Root) || !Root)
	{
		return false;
	}
	std::string EnvironmentName;
	if (!Root->TryGetStringField("Environment", EnvironmentName))
	{
		return false;
	}
	const std::optional<EEnvironment> Environment = ParseEnvironment(EnvironmentName);
	if (!Environment)
	{
		return false;
	}
	// Filled as a local and moved over at the end, so the failed returns above leave the asset
	// untouched.
	FEnvironmentDefinition Definition;
	Definition.Environment = *Environment;
	// Only "Environment" is required; the results for the endpoints are ignored, so a missing one
	// does not fail the load.
	Root->TryGetStringField("GraphQl_Endpoint", Definition.GraphQl_Endpoint);
	Root->TryGetStringField("CDN_Endpoint", Definition.CDN_Endpoint);
	Root->TryGetStringField("UDP_Endpoint", Definition.UDP_Endpoint);
	Root->TryGetStringField("WebApp_Endpoint", Definition.WebApp_Endpoint);
	Asset.Definition = std::move(Definition);
	return true;
}

// Project settings of Troupe (config section "Troupe" of the project's game config). The class default object is
// the one that counts: readers fetch it with GetDefault<UTroupeDeveloperSettings>(). Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Engine/DeveloperSettingsBackedByCVars.h"

#include <string>

enum class ETroupeClusterMode : uint8
{
	None = 0,
	Tiled = 1,
};

class UTroupeDeveloperSettings : public UDeveloperSettingsBackedByCVars
{
	GENERATED_CLASS(UTroupeDeveloperSettings, UDeveloperSettingsBackedByCVars)

public:
	UTroupeDeveloperSettings();

	std::string GetCategoryName() const override { return "Plugins"; }
	std::string GetSectionName() const override { return "Troupe"; }

	// Transitions that may be generated per engine frame.
	int32 MaxTransitionGenerationPerFrame = 200;
	// Frames a cluster without instances survives.
	uint32 ClusterLifeTime = 600;
	// Frames a render description without clusters survives.
	uint32 RenderDescLifetime = 60;
	// Class path ("/Script/Module.ClassName" or a class name) spawned when a world has no Troupe world yet;
	// empty: ATroupeWorld.
	std::string TroupeWorldClass;
	// Capacity of each instance's attached-submesh list (1 to 254).
	uint32 MaxSubmeshPerInstance = 15;
	// Forces the CPU-culled legacy draw path.
	bool bForceLegacyMode = false;
	ETroupeClusterMode ClusterMode = ETroupeClusterMode::None;

	// Re-reads the config section; values it does not name keep their current value.
	void ReloadConfig();
};

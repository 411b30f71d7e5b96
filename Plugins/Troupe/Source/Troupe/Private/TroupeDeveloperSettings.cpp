/*
 * Fills the settings object from its config section, on construction and again when ReloadConfig
 * is called. An out-of-range unsigned value or an unknown ClusterMode leaves the current setting
 * alone, so a reload does not bring defaults back.
 */
#include "TroupeDeveloperSettings.h"

#include "Misc/ConfigCacheIni.h"
#include "Misc/StringUtils.h"

#include <algorithm>

IMPLEMENT_CLASS(UTroupeDeveloperSettings);

UTroupeDeveloperSettings::UTroupeDeveloperSettings()
{
	ReloadConfig();
}

void UTroupeDeveloperSettings::ReloadConfig()
{
	FConfigCacheIni& Config = FConfigCacheIni::Get();
	const std::string Section = GetSectionName();
	const std::string File = GetConfigName();
	Config.GetInt(Section, "MaxTransitionGenerationPerFrame", MaxTransitionGenerationPerFrame, File);
	// Read as 64 bits so that bad values can be seen before narrowing: -1 would otherwise become
	// 4294967295, and 4294967296 would become 0.
	int64 Unsigned = 0;
	// Unsigned settings outside their type's range keep their current value.
	if (Config.GetInt64(Section, "ClusterLifeTime", Unsigned, File) && Unsigned >= 0 && Unsigned <= UINT32_MAX)
	{
		ClusterLifeTime = static_cast<uint32>(Unsigned);
	}
	if (Config.GetInt64(Section, "RenderDescLifetime", Unsigned, File) && Unsigned >= 0 && Unsigned <= UINT32_MAX)
	{
		RenderDescLifetime = static_cast<uint32>(Unsigned);
	}
	if (Config.GetInt64(Section, "MaxSubmeshPerInstance", Unsigned, File) && Unsigned >= 0 && Unsigned <= UINT32_MAX)
	{
		MaxSubmeshPerInstance = static_cast<uint32>(Unsigned);
	}
	Config.GetString(Section, "TroupeWorldClass", TroupeWorldClass, File);
	Config.GetBool(Section, "bForceLegacyMode", bForceLegacyMode, File);
	std::string Mode;
	if (Config.GetString(Section, "ClusterMode", Mode, File))
	{
		// The mode may be given by name in any letter case or as a digit.
		if (FStringUtils::EqualsIgnoreCase(Mode, "Tiled") || Mode == "1")
		{
			ClusterMode = ETroupeClusterMode::Tiled;
		}
		else if (FStringUtils::EqualsIgnoreCase(Mode, "None") || Mode == "0")
		{
			ClusterMode = ETroupeClusterMode::None;
		}
	}
}

// Plugins known to the program: each folder Plugins/<Name>/ under the project directory is the plugin <Name>
// with that folder as its base directory (tests may register others). Any thread.
#pragma once

#include "CoreTypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IPlugin
{
public:
	virtual ~IPlugin() = default;
	virtual const std::string& GetName() const = 0;
	// Absolute, without a trailing '/'.
	virtual const std::string& GetBaseDir() const = 0;
	virtual std::string GetContentDir() const = 0;
	virtual bool IsEnabled() const = 0;
};

class IPluginManager
{
public:
	static IPluginManager& Get();
	virtual ~IPluginManager() = default;

	// Null when no such plugin exists. Names compare without regard to letter case.
	virtual std::shared_ptr<IPlugin> FindPlugin(const std::string& Name) = 0;
	virtual std::vector<std::shared_ptr<IPlugin>> GetDiscoveredPlugins() = 0;
	// Adds (or moves) a plugin by hand; the folder need not exist.
	virtual void RegisterPlugin(const std::string& Name, const std::string& BaseDir) = 0;
	// Forgets everything found so far; the next lookup scans the project's Plugins/ folder again.
	virtual void RefreshPluginsList() = 0;
};

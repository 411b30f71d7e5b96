/*
 * Keeps one shared, mutex-guarded list of plugins, filled lazily from the project's Plugins folder
 * and extended by RegisterPlugin. Public calls on the manager take the lock, and those that read
 * or add entries scan first if needed; the private helpers expect the lock to be held already.
 * Names are matched without regard to ASCII case, and a newer entry replaces an older one of the
 * same name.
 */
#include "Interfaces/IPluginManager.h"

#include "EngineLog.h"
#include "Misc/Paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace
{
std::string ToLowerAscii(std::string Text)
{
	// The unsigned char parameter matters: std::tolower is undefined for most negative char
	// values.
	std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
	return Text;
}

std::string WithoutTrailingSlash(std::string Dir)
{
	// The size check keeps a lone root slash, so "/" stays while "Game/Foo//" becomes "Game/Foo".
	while (Dir.size() > 1 && (Dir.back() == '/' || Dir.back() == '\\'))
	{
		Dir.pop_back();
	}
	return Dir;
}

class FPlugin final : public IPlugin
{
public:
	FPlugin(std::string InName, std::string InBaseDir) : Name(std::move(InName)), BaseDir(WithoutTrailingSlash(std::move(InBaseDir))) {}
	const std::string& GetName() const override { return Name; }
	const std::string& GetBaseDir() const override { return BaseDir; }
	std::string GetContentDir() const override { return BaseDir + "/Content"; }
	bool IsEnabled() const override { return true; }

private:
	std::string Name;
	std::string BaseDir;
};

class FPluginManager final : public IPluginManager
{
public:
	std::shared_ptr<IPlugin> FindPlugin(const std::string& Name) override
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		DiscoverIfNeeded();
		const std::string Key = ToLowerAscii(Name);
		for (const std::shared_ptr<IPlugin>& Plugin : Plugins)
		{
			if (ToLowerAscii(Plugin->GetName()) == Key)
			{
				return Plugin;
			}
		}
		return nullptr;
	}

	std::vector<std::shared_ptr<IPlugin>> GetDiscoveredPlugins() override
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		DiscoverIfNeeded();
		// Returned as a copy, so callers can iterate after the lock is released.
		return Plugins;
	}

	void RegisterPlugin(const std::string& Name, const std::string& BaseDir) override
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		// Scanning first lets a registration replace a folder of the same name; a later scan would
		// replace the registration instead.
		DiscoverIfNeeded();
		RemoveByName(Name);
		Plugins.push_back(std::make_shared<FPlugin>(Name, BaseDir));
	}

	void RefreshPluginsList() override
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		// Registered plugins are dropped as well, and the next lookup scans the folder again.
		Plugins.clear();
		bDiscovered = false;
	}

private:
	void RemoveByName(const std::string& Name)
	{
		const std::string Key = ToLowerAscii(Name);
		std::erase_if(Plugins, [&Key](const std::shared_ptr<IPlugin>& Plugin) { return ToLowerAscii(Plugin->GetName()) == Key; });
	}

	// Every folder directly under <project>/Plugins is a plugin of that name.
	void DiscoverIfNeeded()
	{
		if (bDiscovered)
		{
			return;
		}
		// Set before the scan, so a missing folder counts as an empty result and is not retried
		// until RefreshPluginsList.
		bDiscovered = true;
		const std::string PluginsDir = FPaths::Combine(FPaths::ProjectDir(), "Plugins");
		std::error_code Error;
		std::vector<std::filesystem::path> Found;
		for (const auto& Entry : std::filesystem::directory_iterator(PluginsDir, Error))
		{
			std::error_code EntryError;
			if (Entry.is_directory(EntryError))
			{
				Found.push_back(Entry.path());
			}
		}
		// Directory order is unspecified; sorting makes it repeatable, and decides which of two
		// names differing in case survives: the later one.
		std::sort(Found.begin(), Found.end());
		for (const std::filesystem::path& Path : Found)
		{
			const std::string Name = Path.filename().string();
			RemoveByName(Name);
			Plugins.push_back(std::make_shared<FPlugin>(Name, std::filesystem::absolute(Path, Error).lexically_normal().string()));
		}
		UE_LOG(LogEngine, Verbose, "Found %d plugin folder(s) under %s", static_cast<int32>(Found.size()), PluginsDir);
	}

	// Guards Plugins and bDiscovered.
	std::mutex Mutex;
	std::vector<std::shared_ptr<IPlugin>> Plugins;
	bool bDiscovered = false;
};
} // namespace

IPluginManager& IPluginManager::Get()
{
	static FPluginManager Instance;
	return Instance;
}

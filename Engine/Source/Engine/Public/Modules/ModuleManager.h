// Named modules: each library registers a factory for its module name while it loads (IMPLEMENT_MODULE);
// the client's pre-init loads them all in registration order (StartupModule), its exit shuts them down in
// reverse load order (ShutdownModule). A module can also be loaded later by name. Game thread only, apart
// from the static registration, which runs while libraries load.
#pragma once

#include "CoreTypes.h"
#include "Modules/ModuleInterface.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FModuleManager
{
public:
	using FInitializeModuleFunction = std::function<std::unique_ptr<IModuleInterface>()>;

	static FModuleManager& Get();

	// Called from static initialisers. A second registration of a name is refused with an error.
	void RegisterStaticModule(const std::string& ModuleName, FInitializeModuleFunction Factory, bool bIsGameModule);

	// Creates the module object and calls StartupModule, once; returns the loaded module (null for an unknown
	// name).
	IModuleInterface* LoadModule(const std::string& ModuleName);
	IModuleInterface& LoadModuleChecked(const std::string& ModuleName);
	template <typename T>
	static T& LoadModuleChecked(const std::string& ModuleName)
	{
		return static_cast<T&>(Get().LoadModuleChecked(ModuleName));
	}
	template <typename T>
	static T* LoadModulePtr(const std::string& ModuleName)
	{
		return static_cast<T*>(Get().LoadModule(ModuleName));
	}
	// Null when not loaded.
	IModuleInterface* GetModule(const std::string& ModuleName) const;
	template <typename T>
	static T* GetModulePtr(const std::string& ModuleName)
	{
		return static_cast<T*>(Get().GetModule(ModuleName));
	}
	template <typename T>
	static T& GetModuleChecked(const std::string& ModuleName);
	bool IsModuleLoaded(const std::string& ModuleName) const;
	bool IsModuleRegistered(const std::string& ModuleName) const;

	// ShutdownModule, then the object goes; false when it was not loaded.
	bool UnloadModule(const std::string& ModuleName);

	// Pre-init: loads every registered module not loaded yet, in registration order.
	void StartupAllModules();
	// Exit: shuts down every loaded module in reverse load order.
	void ShutdownAllModules();

	std::vector<std::string> GetRegisteredModuleNames() const;
	std::vector<std::string> GetLoadedModuleNames() const;

private:
	FModuleManager() = default;

	struct FModuleEntry
	{
		std::string Name;
		FInitializeModuleFunction Factory;
		bool bIsGameModule = false;
		std::unique_ptr<IModuleInterface> Module;
		uint64 LoadOrder = 0;
	};
	FModuleEntry* FindEntry(const std::string& ModuleName);
	const FModuleEntry* FindEntry(const std::string& ModuleName) const;

	// Guards Entries against registration from libraries loaded on another thread.
	mutable std::recursive_mutex Mutex;
	std::vector<std::unique_ptr<FModuleEntry>> Entries;
	uint64 NextLoadOrder = 1;
};

template <typename T>
T& FModuleManager::GetModuleChecked(const std::string& ModuleName)
{
	IModuleInterface* Module = Get().GetModule(ModuleName);
	if (!Module)
	{
		Module = &Get().LoadModuleChecked(ModuleName);
	}
	return static_cast<T&>(*Module);
}

template <typename ModuleClass>
class FStaticallyLinkedModuleRegistrant
{
public:
	FStaticallyLinkedModuleRegistrant(const char* ModuleName, bool bIsGameModule)
	{
		FModuleManager::Get().RegisterStaticModule(
			ModuleName, []() -> std::unique_ptr<IModuleInterface> { return std::make_unique<ModuleClass>(); }, bIsGameModule);
	}
};

#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	static FStaticallyLinkedModuleRegistrant<ModuleImplClass> ModuleRegistrant##ModuleName(#ModuleName, false);
#define IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName) \
	static FStaticallyLinkedModuleRegistrant<ModuleImplClass> ModuleRegistrant##ModuleName(#ModuleName, true);
#define IMPLEMENT_PRIMARY_GAME_MODULE(ModuleImplClass, ModuleName, GameName) IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName)

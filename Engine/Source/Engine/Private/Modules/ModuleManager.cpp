/*
 * Keeps the process-wide list of modules and takes them from registration to shutdown.
 * Registration stores a name and a factory; the module object is made and started on its first
 * load and then reused. Each completed start-up takes a rising load number, and shutdown walks
 * those numbers backwards. Unloading destroys the module but keeps its entry, so it can be loaded
 * again. The mutex is recursive because module callbacks may call back into the manager on the
 * same thread.
 */
#include "Modules/ModuleManager.h"

#include "EngineLog.h"
#include "Misc/AssertionMacros.h"

#include <algorithm>

FModuleManager& FModuleManager::Get()
{
	// Function-local so registrations from any library's static initialisers find it constructed.
	static FModuleManager Instance;
	return Instance;
}

// Takes no lock itself, so callers must hold Mutex. Entries are held by unique_ptr, which keeps
// the returned pointer valid when the vector grows.
FModuleManager::FModuleEntry* FModuleManager::FindEntry(const std::string& ModuleName)
{
	for (const std::unique_ptr<FModuleEntry>& Entry : Entries)
	{
		if (Entry->Name == ModuleName)
		{
			return Entry.get();
		}
	}
	return nullptr;
}

const FModuleManager::FModuleEntry* FModuleManager::FindEntry(const std::string& ModuleName) const
{
	// The cast only lets both versions share one search; nothing is modified.
	return const_cast<FModuleManager*>(this)->FindEntry(ModuleName);
}

void FModuleManager::RegisterStaticModule(const std::string& ModuleName, FInitializeModuleFunction Factory, bool bIsGameModule)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	if (ModuleName.empty() || !Factory)
	{
		UE_LOG(LogEngine, Error, "Module registration without a name or factory ignored");
		return;
	}
	// The first registration wins, which keeps names unique for FindEntry.
	if (FindEntry(ModuleName) != nullptr)
	{
		UE_LOG(LogEngine, Error, "Module '%s' is registered twice; the second registration is ignored", ModuleName);
		return;
	}
	auto Entry = std::make_unique<FModuleEntry>();
	Entry->Name = ModuleName;
	Entry->Factory = std::move(Factory);
	Entry->bIsGameModule = bIsGameModule;
	Entries.push_back(std::move(Entry));
}

// Returns the running module if there is one, otherwise makes and starts it. Null means the name
// is unknown or the factory gave nothing.
IModuleInterface* FModuleManager::LoadModule(const std::string& ModuleName)
{
	std::unique_lock<std::recursive_mutex> Lock(Mutex);
	FModuleEntry* Entry = FindEntry(ModuleName);
	if (Entry == nullptr)
	{
		UE_LOG(LogEngine, Warning, "Module '%s' is not registered", ModuleName);
		return nullptr;
	}
	if (Entry->Module)
	{
		return Entry->Module.get();
	}
	// The entry is untouched if this yields null, so a later call runs the factory again.
	std::unique_ptr<IModuleInterface> Module = Entry->Factory();
	if (!Module)
	{
		UE_LOG(LogEngine, Error, "Module '%s' factory returned nothing", ModuleName);
		return nullptr;
	}
	IModuleInterface* Raw = Module.get();
	// Stored before start-up, so a nested load of the same name gets this object instead of making
	// a second one.
	Entry->Module = std::move(Module);
	// A module's start-up may load other modules; the recursive lock allows it. Stamped afterwards, so a
	// module loaded from another's start-up counts as loaded first and is shut down after it.
	Raw->StartupModule();
	Entry->LoadOrder = NextLoadOrder++;
	UE_LOG(LogEngine, Verbose, "Module '%s' started", ModuleName);
	return Raw;
}

// For callers that cannot go on without the module: a failed load trips the check.
IModuleInterface& FModuleManager::LoadModuleChecked(const std::string& ModuleName)
{
	IModuleInterface* Module = LoadModule(ModuleName);
	checkf(Module != nullptr, "Module '%s' could not be loaded", ModuleName.c_str());
	return *Module;
}

// Never loads anything; null covers both an unknown name and a module that is not loaded.
IModuleInterface* FModuleManager::GetModule(const std::string& ModuleName) const
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	const FModuleEntry* Entry = FindEntry(ModuleName);
	return Entry ? Entry->Module.get() : nullptr;
}

bool FModuleManager::IsModuleLoaded(const std::string& ModuleName) const
{
	return GetModule(ModuleName) != nullptr;
}

bool FModuleManager::IsModuleRegistered(const std::string& ModuleName) const
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	return FindEntry(ModuleName) != nullptr;
}

bool FModuleManager::UnloadModule(const std::string& ModuleName)
{
	std::unique_lock<std::recursive_mutex> Lock(Mutex);
	FModuleEntry* Entry = FindEntry(ModuleName);
	if (Entry == nullptr || !Entry->Module)
	{
		return false;
	}
	// Both callbacks run while the entry still owns the module, so lookups made from them still
	// find it. Only the reset destroys it.
	Entry->Module->PreUnloadCallback();
	Entry->Module->ShutdownModule();
	Entry->Module.reset();
	Entry->LoadOrder = 0;
	return true;
}

void FModuleManager::StartupAllModules()
{
	// The loop runs on a copy of the names, so a registration made during a start-up cannot
	// disturb it, nor is that module started by this pass. Modules already loaded as dependencies
	// are simply returned.
	std::vector<std::string> Names = GetRegisteredModuleNames();
	for (const std::string& Name : Names)
	{
		LoadModule(Name);
	}
}

void FModuleManager::ShutdownAllModules()
{
	// Also a copy, since unloading changes what counts as loaded. Load numbers 1, 2, 3 are
	// unloaded as 3, 2, 1.
	std::vector<std::string> Loaded = GetLoadedModuleNames();
	for (auto It = Loaded.rbegin(); It != Loaded.rend(); ++It)
	{
		UnloadModule(*It);
	}
}

std::vector<std::string> FModuleManager::GetRegisteredModuleNames() const
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	std::vector<std::string> Names;
	for (const std::unique_ptr<FModuleEntry>& Entry : Entries)
	{
		Names.push_back(Entry->Name);
	}
	return Names;
}

std::vector<std::string> FModuleManager::GetLoadedModuleNames() const
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	std::vector<const FModuleEntry*> Loaded;
	for (const std::unique_ptr<FModuleEntry>& Entry : Entries)
	{
		if (Entry->Module)
		{
			Loaded.push_back(Entry.get());
		}
	}
	// Entries stand in registration order, which may differ from the order in which modules
	// finished starting.
	std::sort(Loaded.begin(), Loaded.end(), [](const FModuleEntry* A, const FModuleEntry* B) { return A->LoadOrder < B->LoadOrder; });
	std::vector<std::string> Names;
	for (const FModuleEntry* Entry : Loaded)
	{
		Names.push_back(Entry->Name);
	}
	return Names;
}

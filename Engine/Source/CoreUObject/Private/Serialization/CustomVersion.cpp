/*
 * Keeps lists of custom versions: one process-wide registry filled by registration objects, and
 * containers that travel with archives. Registration adds a key and its destructor takes it out,
 * both under the registry's mutex, and the getters return copies so that no caller holds a pointer
 * into the guarded list. A container is stored as a count followed by its entries.
 */
#include "Serialization/CustomVersion.h"

#include "Serialization/Archive.h"
#include "SerializationLog.h"

#include <mutex>

namespace
{
struct FRegistry
{
	std::mutex Mutex;
	FCustomVersionContainer Versions; // guarded by Mutex
};

FRegistry& GetRegistry()
{
	// Allocated once and never freed, so registrations destroyed at process exit still find it.
	static FRegistry* const Registry = new FRegistry();
	return *Registry;
}

// Key (16) + version (4) + name length (4): the least an entry can take.
constexpr int64 MinEntryBytes = 24;
} // namespace

const FCustomVersion* FCustomVersionContainer::GetVersion(const FGuid& Key) const
{
	for (const FCustomVersion& Version : Versions)
	{
		if (Version.Key == Key)
		{
			return &Version;
		}
	}
	return nullptr;
}

// Overwrites the entry of a known key, so a key occurs at most once in a container.
void FCustomVersionContainer::SetVersion(const FGuid& Key, int32 Version, const std::string& FriendlyName)
{
	for (FCustomVersion& Existing : Versions)
	{
		if (Existing.Key == Key)
		{
			Existing.Version = Version;
			Existing.FriendlyName = FriendlyName;
			return;
		}
	}
	Versions.push_back(FCustomVersion{Key, Version, FriendlyName});
}

void FCustomVersionContainer::Serialize(FArchive& Ar)
{
	int32 Count = static_cast<int32>(Versions.size());
	Ar << Count;
	if (Ar.IsLoading())
	{
		Versions.clear();
		// The count is checked before any entry is read: with 48 bytes left, 2 entries can fit and
		// a count of 3 is refused.
		if (!Ar.ValidateCount(Count, MinEntryBytes))
		{
			return;
		}
		for (int32 Index = 0; Index < Count && !Ar.IsError(); ++Index)
		{
			FCustomVersion Entry;
			Ar << Entry.Key << Entry.Version << Entry.FriendlyName;
			if (Ar.IsError())
			{
				break;
			}
			// A repeated key counts as corrupt data and fails the load, instead of one entry
			// silently replacing the other.
			if (GetVersion(Entry.Key) != nullptr)
			{
				Ar.SetError();
				break;
			}
			Versions.push_back(std::move(Entry));
		}
		// After an error the container is empty, never partly filled.
		if (Ar.IsError())
		{
			Versions.clear();
		}
		return;
	}
	for (FCustomVersion& Entry : Versions)
	{
		Ar << Entry.Key << Entry.Version << Entry.FriendlyName;
	}
}

std::optional<FCustomVersion> FCurrentCustomVersions::Get(const FGuid& Key)
{
	FRegistry& Registry = GetRegistry();
	std::lock_guard Lock(Registry.Mutex);
	if (const FCustomVersion* Version = Registry.Versions.GetVersion(Key))
	{
		return *Version;
	}
	return std::nullopt;
}

FCustomVersionContainer FCurrentCustomVersions::GetAll()
{
	FRegistry& Registry = GetRegistry();
	std::lock_guard Lock(Registry.Mutex);
	return Registry.Versions;
}

FCustomVersionRegistration::FCustomVersionRegistration(const FGuid& InKey, int32 Version, const char* FriendlyName, FValidator Validator)
	: Key(InKey)
{
	FRegistry& Registry = GetRegistry();
	const FCustomVersion* Existing = nullptr;
	{
		std::lock_guard Lock(Registry.Mutex);
		Existing = Registry.Versions.GetVersion(InKey);
		if (Existing == nullptr)
		{
			Registry.Versions.SetVersion(InKey, Version, FriendlyName ? FriendlyName : "");
			bRegistered = true;
		}
	}
	if (!bRegistered)
	{
		UE_LOG(LogSerialization, Error, "Custom version %s (%s) is registered twice; the first registration stays", InKey.ToString(),
			FriendlyName ? FriendlyName : "");
	}
}

FCustomVersionRegistration::~FCustomVersionRegistration()
{
	// Only the registration that added the key removes it; a refused duplicate must leave the
	// first one's entry in place.
	if (!bRegistered)
	{
		return;
	}
	FRegistry& Registry = GetRegistry();
	std::lock_guard Lock(Registry.Mutex);
	// Rebuilds the list without this key, keeping the order of the others.
	FCustomVersionContainer Remaining;
	for (const FCustomVersion& Version : Registry.Versions.GetAllVersions())
	{
		if (!(Version.Key == Key))
		{
			Remaining.SetVersion(Version.Key, Version.Version, Version.FriendlyName);
		}
	}
	Registry.Versions = std::move(Remaining);
}

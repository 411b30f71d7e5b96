// Custom versions: a GUID-keyed version number with a friendly name that a format registers once
// (FCustomVersionRegistration, a static object) and that archives record when they save, so a loader knows the
// version the data was written with. FCustomVersionContainer is the table an archive header carries.
// Registration while libraries load; lookups from any thread.
#pragma once

#include "CoreTypes.h"
#include "Misc/Guid.h"

#include <optional>
#include <string>
#include <vector>

class FArchive;

struct FCustomVersion
{
	FGuid Key;
	int32 Version = 0;
	std::string FriendlyName;

	const std::string& GetFriendlyName() const { return FriendlyName; }
	friend bool operator==(const FCustomVersion& A, const FCustomVersion& B) = default;
};

// Ordered by first use; each key at most once.
class FCustomVersionContainer
{
public:
	const std::vector<FCustomVersion>& GetAllVersions() const { return Versions; }
	const FCustomVersion* GetVersion(const FGuid& Key) const;
	// Adds or replaces the entry of Key.
	void SetVersion(const FGuid& Key, int32 Version, const std::string& FriendlyName);
	void Empty() { Versions.clear(); }
	bool IsEmpty() const { return Versions.empty(); }

	// int32 count, then per entry: the GUID, int32 version, friendly name. Loading validates the count against what
	// is left and refuses a key that appears twice (both set the archive's error).
	void Serialize(FArchive& Ar);

	friend bool operator==(const FCustomVersionContainer& A, const FCustomVersionContainer& B) = default;

private:
	std::vector<FCustomVersion> Versions;
};

// The versions the running program writes.
struct FCurrentCustomVersions
{
	static std::optional<FCustomVersion> Get(const FGuid& Key);
	static FCustomVersionContainer GetAll();
};

// A static object per format: FCustomVersionRegistration GRegisterX(XGuid, LatestVersion, "XVer");
class FCustomVersionRegistration
{
public:
	using FValidator = bool (*)(const FCustomVersion& Version, const FCustomVersionContainer& All, const char* DebugContext);

	FCustomVersionRegistration(const FGuid& InKey, int32 Version, const char* FriendlyName, FValidator Validator = nullptr);
	~FCustomVersionRegistration();
	FCustomVersionRegistration(const FCustomVersionRegistration&) = delete;
	FCustomVersionRegistration& operator=(const FCustomVersionRegistration&) = delete;

private:
	FGuid Key;
	bool bRegistered = false;
};

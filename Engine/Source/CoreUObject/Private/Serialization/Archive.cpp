/*
 * Shared parts of the archive: checking element counts before memory is reserved for them,
 * tracking custom versions, and the operators for bool, string and GUID. Each operator runs the
 * same code for saving and loading, and bad input shows up in the archive's error state, which
 * callers have to check.
 */
#include "Serialization/Archive.h"

#include "SerializationLog.h"

DEFINE_LOG_CATEGORY(LogSerialization);

bool FArchive::ValidateCount(int64 Count, int64 MinBytesPerElement)
{
	if (!IsLoading())
	{
		return Count >= 0;
	}
	if (IsError())
	{
		return false;
	}
	if (Count < 0)
	{
		SetError();
		return false;
	}
	const int64 Remaining = RemainingBytes();
	// Dividing instead of multiplying keeps a huge Count from overflowing: with 100 bytes left and
	// 24 per element, 4 passes and 5 fails. A negative Remaining skips this check.
	if (Remaining >= 0 && MinBytesPerElement > 0 && Count > Remaining / MinBytesPerElement)
	{
		UE_LOG(LogSerialization, Warning, "Archive count %lld needs more than the %lld bytes left", (long long)Count, (long long)Remaining);
		SetError();
		return false;
	}
	return true;
}

void FArchive::UsingCustomVersion(const FGuid& Key)
{
	if (!IsSaving())
	{
		return;
	}
	if (std::optional<FCustomVersion> Current = FCurrentCustomVersions::Get(Key))
	{
		CustomVersions.SetVersion(Key, Current->Version, Current->FriendlyName);
	}
	else
	{
		UE_LOG(LogSerialization, Error, "UsingCustomVersion with an unregistered key %s", Key.ToString());
	}
}

int32 FArchive::CustomVer(const FGuid& Key) const
{
	if (const FCustomVersion* Version = CustomVersions.GetVersion(Key))
	{
		return Version->Version;
	}
	// Only a saving archive falls back to the registered version; a loading one reports -1 for a
	// key its data did not bring.
	if (IsSaving())
	{
		if (std::optional<FCustomVersion> Current = FCurrentCustomVersions::Get(Key))
		{
			return Current->Version;
		}
	}
	return -1;
}

void FArchive::SetCustomVersion(const FGuid& Key, int32 Version, const std::string& FriendlyName)
{
	CustomVersions.SetVersion(Key, Version, FriendlyName);
}

FArchive& operator<<(FArchive& Ar, bool& Value)
{
	uint32 Raw = Value ? 1 : 0;
	Ar << Raw;
	if (Ar.IsLoading())
	{
		// Only 0 and 1 are valid stored values; a 2 sets the error and loads as false.
		if (Raw > 1)
		{
			Ar.SetError();
			Raw = 0;
		}
		Value = Raw != 0;
	}
	return Ar;
}

FArchive& operator<<(FArchive& Ar, std::string& Value)
{
	int32 Length = static_cast<int32>(Value.size());
	Ar << Length;
	if (Ar.IsLoading())
	{
		Value.clear();
		if (!Ar.ValidateCount(Length, 1))
		{
			return Ar;
		}
		Value.resize(size_t(Length));
	}
	if (Length > 0)
	{
		Ar.Serialize(Value.data(), Length);
	}
	if (Ar.IsLoading() && Ar.IsError())
	{
		Value.clear();
	}
	return Ar;
}

FArchive& operator<<(FArchive& Ar, FGuid& Value)
{
	return Ar << Value.A << Value.B << Value.C << Value.D;
}

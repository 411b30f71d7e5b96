/*
 * Saves and loads data behind a header that records which custom versions it was written with. The
 * order is magic, layout version, custom-version table, then the body bytes, and Load reads them
 * in the same order. The body callback runs on loading only after the header and the table have
 * been accepted.
 */
#include "Serialization/VersionedArchive.h"

#include "Serialization/MemoryReader.h"
#include "Serialization/MemoryWriter.h"
#include "SerializationLog.h"

std::vector<uint8> FVersionedArchive::Save(const std::function<void(FArchive&)>& Body)
{
	// The body goes first into its own buffer: only once it ran is the set of versions it used known.
	std::vector<uint8> BodyBytes;
	FCustomVersionContainer Versions;
	{
		FMemoryWriter BodyWriter(BodyBytes, /*bIsPersistent=*/true);
		if (Body)
		{
			Body(BodyWriter);
		}
		Versions = BodyWriter.GetCustomVersions();
	}

	std::vector<uint8> Result;
	FMemoryWriter Writer(Result, /*bIsPersistent=*/true);
	uint32 MagicValue = Magic;
	uint32 Layout = LayoutVersion;
	Writer << MagicValue << Layout;
	Versions.Serialize(Writer);
	Writer.Serialize(BodyBytes.data(), int64(BodyBytes.size()));
	return Result;
}

bool FVersionedArchive::Load(const std::vector<uint8>& Bytes, const std::function<void(FArchive&)>& Body)
{
	return Load(Bytes.data(), int64(Bytes.size()), Body);
}

bool FVersionedArchive::Load(const uint8* Data, int64 Size, const std::function<void(FArchive&)>& Body)
{
	FMemoryReader Reader(Data, Size, /*bIsPersistent=*/true);
	uint32 MagicValue = 0;
	uint32 Layout = 0;
	Reader << MagicValue << Layout;
	if (Reader.IsError() || MagicValue != Magic || Layout != LayoutVersion)
	{
		UE_LOG(LogSerialization, Warning, "Not a versioned archive (magic %08x, layout %u)", MagicValue, Layout);
		return false;
	}
	FCustomVersionContainer Versions;
	Versions.Serialize(Reader);
	if (Reader.IsError())
	{
		UE_LOG(LogSerialization, Warning, "Versioned archive with a corrupt custom-version table");
		return false;
	}
	// Must come before the body runs, or its CustomVer calls would get -1 for the saved keys.
	Reader.SetCustomVersions(Versions);
	if (Body)
	{
		Body(Reader);
	}
	// False also covers errors inside the body; whatever the callback had changed by then is not
	// rolled back.
	return !Reader.IsError();
}

// Byte images that carry their own custom-version table, so a loader knows which version of each format the data
// was saved with: magic "BWAR", uint32 layout version, the custom-version table, then the body. Any thread.
//
//   std::vector<uint8> Bytes = FVersionedArchive::Save([&](FArchive& Ar) { Asset->Serialize(Ar); });
//   bool bOk = FVersionedArchive::Load(Bytes, [&](FArchive& Ar) { Asset->Serialize(Ar); });
#pragma once

#include "Serialization/Archive.h"

#include <functional>
#include <vector>

struct FVersionedArchive
{
	static constexpr uint32 Magic = 0x52415742; // "BWAR" in file order
	static constexpr uint32 LayoutVersion = 1;

	// Runs Body on a saving archive; the versions it declared with UsingCustomVersion go into the header.
	static std::vector<uint8> Save(const std::function<void(FArchive&)>& Body);
	// Reads the header, then runs Body on a loading archive whose CustomVer() answers the saved versions. False
	// (Body not run) for a bad header; false after Body when the archive ended in error.
	static bool Load(const std::vector<uint8>& Bytes, const std::function<void(FArchive&)>& Body);
	static bool Load(const uint8* Data, int64 Size, const std::function<void(FArchive&)>& Body);
};

// FMemoryReader: a loading archive over bytes it does not own (a byte array or a pointer and size that must outlive
// it). Reads never go past the end: a short read sets the error and yields zeros. One thread at a time.
#pragma once

#include "Serialization/Archive.h"

#include <vector>

class FMemoryReader : public FArchive
{
public:
	explicit FMemoryReader(const std::vector<uint8>& InBytes, bool bIsPersistent = false);
	FMemoryReader(const uint8* InData, int64 InSize, bool bIsPersistent = false);
	// A temporary would be gone before the first read.
	explicit FMemoryReader(std::vector<uint8>&&, bool = false) = delete;

	void Serialize(void* Data, int64 Num) override;
	int64 Tell() const override { return Offset; }
	int64 TotalSize() const override { return Size; }
	void Seek(int64 Position) override;

private:
	const uint8* Data;
	int64 Size;
	int64 Offset = 0;
};

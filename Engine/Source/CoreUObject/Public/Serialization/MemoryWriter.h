// FMemoryWriter: a saving archive that writes into a caller-owned byte array (growing it as needed). The array
// must outlive the writer. One thread at a time.
#pragma once

#include "Serialization/Archive.h"

#include <vector>

class FMemoryWriter : public FArchive
{
public:
	// bSetOffset: append after the bytes already there instead of overwriting from the start.
	explicit FMemoryWriter(std::vector<uint8>& InBytes, bool bIsPersistent = false, bool bSetOffset = false);

	void Serialize(void* Data, int64 Num) override;
	int64 Tell() const override { return Offset; }
	int64 TotalSize() const override { return int64(Bytes.size()); }
	void Seek(int64 Position) override;

private:
	std::vector<uint8>& Bytes;
	int64 Offset = 0;
};

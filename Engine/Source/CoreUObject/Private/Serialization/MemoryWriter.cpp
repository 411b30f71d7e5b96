/*
 * Saving archive that writes into the caller's vector and grows it on demand.
 */
#include "Serialization/MemoryWriter.h"

#include <cstring>

FMemoryWriter::FMemoryWriter(std::vector<uint8>& InBytes, bool bIsPersistent, bool bSetOffset)
	: Bytes(InBytes), Offset(bSetOffset ? int64(InBytes.size()) : 0)
{
	SetIsSaving(true);
	SetIsPersistent(bIsPersistent);
}

void FMemoryWriter::Serialize(void* Data, int64 Num)
{
	if (IsError() || Num <= 0)
	{
		if (Num < 0)
		{
			SetError();
		}
		return;
	}
	// Writing may overwrite and extend at once: with 10 bytes present and Offset 8, writing 4
	// replaces the last 2 and grows the vector to 12.
	const int64 End = Offset + Num;
	if (End > int64(Bytes.size()))
	{
		Bytes.resize(size_t(End));
	}
	std::memcpy(Bytes.data() + Offset, Data, size_t(Num));
	Offset = End;
}

void FMemoryWriter::Seek(int64 Position)
{
	if (Position < 0 || Position > int64(Bytes.size()))
	{
		SetError();
		return;
	}
	Offset = Position;
}

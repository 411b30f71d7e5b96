/*
 * Loading archive over a caller's bytes, which must outlive the reader because only a pointer to
 * them is kept.
 */
#include "Serialization/MemoryReader.h"

#include <cstring>

FMemoryReader::FMemoryReader(const std::vector<uint8>& InBytes, bool bIsPersistent)
	: FMemoryReader(InBytes.data(), int64(InBytes.size()), bIsPersistent)
{
}

FMemoryReader::FMemoryReader(const uint8* InData, int64 InSize, bool bIsPersistent)
	: Data(InData), Size(InData != nullptr && InSize > 0 ? InSize : 0)
{
	SetIsLoading(true);
	SetIsPersistent(bIsPersistent);
}

void FMemoryReader::Serialize(void* Out, int64 Num)
{
	if (Num <= 0)
	{
		if (Num < 0)
		{
			SetError();
		}
		return;
	}
	// Comparing with Size - Offset avoids an overflow in Offset + Num. A read that is too long
	// copies nothing, zeroes the whole output and leaves Offset alone.
	if (IsError() || Num > Size - Offset)
	{
		SetError();
		if (Out != nullptr)
		{
			std::memset(Out, 0, size_t(Num));
		}
		return;
	}
	std::memcpy(Out, Data + Offset, size_t(Num));
	Offset += Num;
}

void FMemoryReader::Seek(int64 Position)
{
	if (Position < 0 || Position > Size)
	{
		SetError();
		return;
	}
	Offset = Position;
}

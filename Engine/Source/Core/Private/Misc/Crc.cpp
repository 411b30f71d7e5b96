#include "Misc/Crc.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

uint32 FCrc::MemCrc32(const void* Data, int64 Length, uint32 CRC)
{
	const Bytef* Bytes = static_cast<const Bytef*>(Data);
	uLong Result = CRC;
	// zlib takes the length as uInt; feed larger buffers in slices.
	while (Length > 0)
	{
		const uInt Slice = static_cast<uInt>(std::min<int64>(Length, std::numeric_limits<uInt>::max()));
		Result = ::crc32(Result, Bytes, Slice);
		Bytes += Slice;
		Length -= Slice;
	}
	return static_cast<uint32>(Result);
}

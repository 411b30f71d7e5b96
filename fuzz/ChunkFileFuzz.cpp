// The content-delivery chunk file parser on arbitrary bodies (ASan sees any read outside them): the verdict
// matches the body's length, types are exactly the first 4096 bytes, and only voxels inside the chunk get states.
#include "FuzzSupport.h"
#include "Network/Services/GameData/ChunkFileParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	// A copy of exactly Size bytes, so a read past the end is a heap overflow even for the empty input.
	std::unique_ptr<uint8[]> Body(new uint8[Size == 0 ? 1 : Size]);
	if (Size > 0)
	{
		std::memcpy(Body.get(), Data, Size);
	}
	FChunkDataContainer Out;
	Out.VoxelStatesMap[FVoxelCoordinate{1, 1, 2, 3}] = FVoxelDefinition{};
	const EChunkFileParse Result = FChunkFileParser::Parse(Size == 0 ? nullptr : Body.get(), Size, Out);
	if (Size < static_cast<size_t>(FChunkFileParser::VoxelBytes))
	{
		FUZZ_CHECK(Result == EChunkFileParse::TooShort);
		FUZZ_CHECK(Out.VoxelData.empty() && Out.VoxelStatesMap.empty());
		return 0;
	}
	FUZZ_CHECK(Result != EChunkFileParse::TooShort);
	FUZZ_CHECK(Out.VoxelData.size() == static_cast<size_t>(FChunkFileParser::VoxelBytes));
	FUZZ_CHECK(std::memcmp(Out.VoxelData.data(), Data, Out.VoxelData.size()) == 0);
	if (Result == EChunkFileParse::TypesOnly)
	{
		FUZZ_CHECK(Out.VoxelStatesMap.empty());
	}
	for (const auto& [Coordinate, Definition] : Out.VoxelStatesMap)
	{
		FUZZ_CHECK(Coordinate.X < 16 && Coordinate.Y < 16 && Coordinate.Z < 16);
	}
	return 0;
}

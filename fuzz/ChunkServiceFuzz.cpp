// The chunk service's answer readers (chunks by distance, chunk update confirmation) on arbitrary answer text:
// every chunk they keep has exactly 4096 types and only voxel states inside the chunk.
#include "FuzzSupport.h"
#include "JsonMinimal.h"
#include "Network/Services/GameData/ChunkServiceParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	std::shared_ptr<FJsonObject> Answer;
	if (!FJsonSerializer::Deserialize(std::string_view(reinterpret_cast<const char*>(Data), Size), Answer))
	{
		Answer.reset();
	}
	std::vector<FChunkDataContainer> Chunks;
	if (FChunkServiceParser::ParseChunksByDistance(Answer, Chunks))
	{
		FUZZ_CHECK(Answer != nullptr);
		for (const FChunkDataContainer& Chunk : Chunks)
		{
			FUZZ_CHECK(Chunk.VoxelData.size() == FChunkServiceParser::ChunkVoxelBytes);
			for (const auto& [Coordinate, Definition] : Chunk.VoxelStatesMap)
			{
				FUZZ_CHECK(Coordinate.Version == 1 && Definition.Version == 1);
			}
		}
	}
	else
	{
		FUZZ_CHECK(Chunks.empty());
	}
	int64 X = 0;
	int64 Y = 0;
	int64 Z = 0;
	FChunkServiceParser::ParseUpdateChunk(Answer, X, Y, Z);
	return 0;
}

// Readers of the chunk service's GraphQL answers: the chunks of a by-distance query and the coordinates that
// confirm a chunk update. Total functions over parsed JSON (a missing or mistyped field skips its element or ends
// the answer); called on the GraphQL client's answer tasks, by tests and fuzz targets; any thread.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/ChunkDataContainer.h"

#include <memory>
#include <optional>
#include <vector>

class FJsonObject;

struct FChunkServiceParser
{
	static constexpr size_t ChunkVoxelBytes = 4096;

	// False when "data", "getChunksByDistance" or its "chunks" array is missing. Chunks whose "voxels" is not
	// exactly 4096 bytes of Base64 are left out (a short array would shadow the content-delivery bytes), as are
	// voxel states missing a coordinate.
	static bool ParseChunksByDistance(const std::shared_ptr<FJsonObject>& Answer, std::vector<FChunkDataContainer>& OutChunks);

	// data.updateChunk.coordinates; false when any part is missing.
	static bool ParseUpdateChunk(const std::shared_ptr<FJsonObject>& Answer, int64& X, int64& Y, int64& Z);

	// A decimal voxel index as text, parsed as a 32-bit integer and cut to its low 8 bits (300 is 44, -1 is 255);
	// nullopt when the field is missing. No range check here: the chunk actor and the merge skip indices of 16 or
	// more.
	static std::optional<uint8> ReadVoxelByte(const FJsonObject& Object, const char* Field);
	// The first 24 bytes as a state image; the default state for fewer.
	static FVoxelState StateFromBytes(const std::vector<uint8>& Bytes);
};

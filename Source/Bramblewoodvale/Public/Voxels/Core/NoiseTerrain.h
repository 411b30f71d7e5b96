// Local terrain from 3-D Perlin noise for a box of chunks: the chunk records of the box, the voxel block of the
// box, and the split of a block into chunk records. Behind the world subsystem's functions the content calls; pure,
// any thread. Voxel boxes are bounded (MaxChunks; the chunk records of CalculateAllChunkCoordinates carry no voxels
// and are not) and sizes are computed in checked 64-bit arithmetic: a box that is empty, inverted, too large or
// overflowing, or a frequency that makes the sample points non-finite, gives an empty result.
#pragma once

#include "CoreMinimal.h"
#include "Voxels/Core/VoxelWorldRecords.h"

#include <vector>

struct FNoiseTerrain
{
	// 64 Mi voxels; far beyond what a client keeps loaded (7 x 7 x 7 chunks), well within memory.
	static constexpr int64 MaxChunks = 16384;
	static constexpr int64 MaxVoxels = MaxChunks * 4096;

	static std::vector<FChunkData> CalculateAllChunkCoordinates(int64 Xmin, int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax);

	static std::vector<uint8> GenerateVoxelsWithPerlinNoise(int64 Xmin, int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax,
		uint8 VoxelType, float FrequencyInput, float AmplitudeInput, float ThresholdInput, int32 SeedValue);

	static std::vector<FChunkData> PopulateChunksFromPerlinNoise(const std::vector<uint8>& GeneratedVoxels, int64 Xmin, int64 Ymin,
		int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax);

	// Voxels along one axis of the box ((Max - Min + 1) * 16), or 0 when empty, inverted or overflowing.
	static int64 BlockSize(int64 Min, int64 Max);
};

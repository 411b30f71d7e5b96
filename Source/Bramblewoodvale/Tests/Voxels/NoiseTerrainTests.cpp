#include "Voxels/Core/NoiseTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
constexpr int64 Int64Max = std::numeric_limits<int64>::max();
constexpr int64 Int64Min = std::numeric_limits<int64>::min();

TEST(NoiseTerrain, ChunkCoordinatesOfABox)
{
	const std::vector<FChunkData> Chunks = FNoiseTerrain::CalculateAllChunkCoordinates(-1, 0, 5, 0, 1, 6);
	ASSERT_EQ(Chunks.size(), 8u);
	// X outermost, Z innermost.
	EXPECT_EQ(Chunks[0].ChunkX, -1);
	EXPECT_EQ(Chunks[0].ChunkZ, 5);
	EXPECT_EQ(Chunks[1].ChunkZ, 6);
	EXPECT_EQ(Chunks[2].ChunkY, 1);
	EXPECT_EQ(Chunks[4].ChunkX, 0);
	for (const FChunkData& Chunk : Chunks)
	{
		EXPECT_EQ(Chunk.Version, 1);
		EXPECT_TRUE(Chunk.VoxelData.empty());
	}
	EXPECT_TRUE(FNoiseTerrain::CalculateAllChunkCoordinates(1, 0, 0, 0, 0, 0).empty());
	// A box that would wrap or never end gives nothing instead.
	EXPECT_TRUE(FNoiseTerrain::CalculateAllChunkCoordinates(Int64Min, 0, 0, Int64Max, 0, 0).empty());
	EXPECT_TRUE(FNoiseTerrain::CalculateAllChunkCoordinates(Int64Max, 0, 0, Int64Max, 3, 1).size() == 8u);
	// Records without voxels are not held to the voxel boxes' chunk limit.
	const std::vector<FChunkData> Large = FNoiseTerrain::CalculateAllChunkCoordinates(0, 0, 0, 29, 29, 29);
	ASSERT_EQ(Large.size(), 27000u);
	EXPECT_GT(static_cast<int64>(Large.size()), FNoiseTerrain::MaxChunks);
	EXPECT_EQ(Large.back().ChunkX, 29);
	EXPECT_EQ(Large.back().ChunkZ, 29);
	// A chunk count past 64 bits gives nothing rather than a wrapped size.
	EXPECT_TRUE(FNoiseTerrain::CalculateAllChunkCoordinates(0, 0, 0, Int64Max / 32, Int64Max / 32, 1).empty());
}

TEST(NoiseTerrain, OneChunkBoxGeneratesAndPopulatesItsOwnBytes)
{
	const std::vector<uint8> Voxels = FNoiseTerrain::GenerateVoxelsWithPerlinNoise(4, -2, 7, 4, -2, 7, 3, 8.0f, 1.0f, 0.1f, 12);
	ASSERT_EQ(Voxels.size(), 4096u);
	const size_t Solid = static_cast<size_t>(std::count(Voxels.begin(), Voxels.end(), 3));
	EXPECT_GT(Solid, 0u);
	EXPECT_LT(Solid, 4096u);
	EXPECT_EQ(static_cast<size_t>(std::count(Voxels.begin(), Voxels.end(), 0)) + Solid, 4096u);

	const std::vector<FChunkData> Chunks = FNoiseTerrain::PopulateChunksFromPerlinNoise(Voxels, 4, -2, 7, 4, -2, 7);
	ASSERT_EQ(Chunks.size(), 1u);
	EXPECT_EQ(Chunks[0].ChunkX, 4);
	EXPECT_EQ(Chunks[0].ChunkY, -2);
	EXPECT_EQ(Chunks[0].ChunkZ, 7);
	EXPECT_EQ(Chunks[0].VoxelData, Voxels);

	// The pattern depends on the box's size and the seed, not on where the box lies.
	EXPECT_EQ(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(-100, 50, 0, -100, 50, 0, 3, 8.0f, 1.0f, 0.1f, 12), Voxels);
	EXPECT_NE(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(4, -2, 7, 4, -2, 7, 3, 8.0f, 1.0f, 0.1f, 13), Voxels);
}

// A box of 2 x 1 x 3 chunks: every byte is the noise at (seed * 100 + i, seed * 100 + j, seed * 100 + k) / frequency,
// laid out x fastest, then y, then z; a swapped axis or stride shows in a box whose sides differ.
TEST(NoiseTerrain, ANonCubicBoxFollowsTheNoiseByteForByte)
{
	const int32 Seed = 3;
	const float Frequency = 7.0f;
	const float Amplitude = 2.0f;
	const float Threshold = 0.3f;
	const std::vector<uint8> Voxels =
		FNoiseTerrain::GenerateVoxelsWithPerlinNoise(10, -4, 2, 11, -4, 4, 6, Frequency, Amplitude, Threshold, Seed);
	const int64 SizeX = 32, SizeY = 16, SizeZ = 48;
	ASSERT_EQ(Voxels.size(), static_cast<size_t>(SizeX * SizeY * SizeZ));
	const auto Coordinate = [&](int64 G) { return static_cast<double>(static_cast<float>(Seed * 100 + G) * (1.0f / Frequency)); };
	int64 Solid = 0;
	for (int64 K = 0; K < SizeZ; ++K)
	{
		for (int64 J = 0; J < SizeY; ++J)
		{
			for (int64 I = 0; I < SizeX; ++I)
			{
				const float Noise = FMath::PerlinNoise3D(FVector(Coordinate(I), Coordinate(J), Coordinate(K)));
				const uint8 Expected = Threshold > Noise * Amplitude ? 6 : 0;
				const uint8 Got = Voxels[static_cast<size_t>(I + SizeX * (J + SizeY * K))];
				ASSERT_EQ(Got, Expected) << I << ", " << J << ", " << K;
				Solid += Got != 0;
			}
		}
	}
	// Both kinds occur, so the comparison says something.
	EXPECT_GT(Solid, 0);
	EXPECT_LT(Solid, SizeX * SizeY * SizeZ);
}

TEST(NoiseTerrain, ThresholdAgainstAmplitude)
{
	const std::vector<uint8> Air = FNoiseTerrain::GenerateVoxelsWithPerlinNoise(0, 0, 0, 0, 0, 0, 9, 5.0f, 0.0f, 0.0f, 1);
	ASSERT_EQ(Air.size(), 4096u);
	EXPECT_EQ(std::count(Air.begin(), Air.end(), 0), 4096);
	const std::vector<uint8> Full = FNoiseTerrain::GenerateVoxelsWithPerlinNoise(0, 0, 0, 0, 0, 0, 9, 5.0f, 1.0f, 2.0f, 1);
	EXPECT_EQ(std::count(Full.begin(), Full.end(), 9), 4096);
}

TEST(NoiseTerrain, BadBoxesAndFrequenciesGiveEmptyResults)
{
	const float Nan = std::numeric_limits<float>::quiet_NaN();
	// Empty or inverted along an axis.
	EXPECT_TRUE(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(0, 0, 1, 0, 0, 0, 9, 5.0f, 1.0f, 0.5f, 1).empty());
	// Sizes that wrap in 32 or 64 bits.
	EXPECT_TRUE(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(Int64Min, 0, 0, Int64Max, 0, 0, 9, 5.0f, 1.0f, 0.5f, 1).empty());
	EXPECT_TRUE(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(0, 0, 0, (int64(1) << 27), 0, 0, 9, 5.0f, 1.0f, 0.5f, 1).empty());
	// Just above the cap.
	EXPECT_TRUE(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(0, 0, 0, 128, 127, 0, 9, 5.0f, 1.0f, 0.5f, 1).empty());
	// 1 / 0 and NaN would make every sample point NaN.
	EXPECT_TRUE(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(0, 0, 0, 0, 0, 0, 9, 0.0f, 1.0f, 0.5f, 1).empty());
	EXPECT_TRUE(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(0, 0, 0, 0, 0, 0, 9, Nan, 1.0f, 0.5f, 1).empty());
	// Seeds whose x 100 wraps in 32 bits are fine in 64.
	EXPECT_EQ(FNoiseTerrain::GenerateVoxelsWithPerlinNoise(0, 0, 0, 0, 0, 0, 9, 5.0f, 1.0f, 0.5f, std::numeric_limits<int32>::max()).size(),
		4096u);

	const std::vector<uint8> Some(4096, 1);
	// A zero SizeX would divide by zero.
	EXPECT_TRUE(FNoiseTerrain::PopulateChunksFromPerlinNoise(Some, 1, 0, 0, 0, 0, 0).empty());
	EXPECT_TRUE(FNoiseTerrain::PopulateChunksFromPerlinNoise(Some, 0, Int64Min, 0, 0, Int64Max, 0).empty());
	// Z beyond the 64-bit range stops instead of wrapping.
	const std::vector<FChunkData> Top =
		FNoiseTerrain::PopulateChunksFromPerlinNoise(std::vector<uint8>(8192, 2), 0, 0, Int64Max, 0, 0, Int64Max);
	ASSERT_EQ(Top.size(), 1u);
	EXPECT_EQ(Top[0].ChunkZ, Int64Max);
}

TEST(NoiseTerrain, ShortBlocksLeaveTheRestAir)
{
	// Two chunks along X; only the first 20 bytes given: they reach into both chunks' first row.
	std::vector<uint8> Voxels(20, 7);
	const std::vector<FChunkData> Chunks = FNoiseTerrain::PopulateChunksFromPerlinNoise(Voxels, 0, 0, 0, 1, 0, 5);
	ASSERT_EQ(Chunks.size(), 2u);
	EXPECT_EQ(Chunks[0].ChunkX, 0);
	EXPECT_EQ(Chunks[1].ChunkX, 1);
	EXPECT_EQ(std::count(Chunks[0].VoxelData.begin(), Chunks[0].VoxelData.end(), 7), 16);
	EXPECT_EQ(std::count(Chunks[1].VoxelData.begin(), Chunks[1].VoxelData.end(), 7), 4);
	EXPECT_EQ(Chunks[1].VoxelData[3], 7);
	EXPECT_EQ(Chunks[1].VoxelData[4], 0);
}
} // namespace

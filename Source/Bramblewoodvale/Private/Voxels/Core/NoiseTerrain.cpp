/*
 * Generates Perlin noise terrain for a box of chunks whose bounds are inclusive, and cuts it into
 * chunk records. GenerateVoxelsWithPerlinNoise fills one flat array for the whole box, and
 * PopulateChunksFromPerlinNoise splits such an array into 4096-voxel chunks. Both number the box
 * with X fastest, then Y, then Z, so they must be given the same X and Y bounds. Unusable bounds
 * give an empty result instead of an error.
 */
#include "Voxels/Core/NoiseTerrain.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

// Gives the edge of a range in voxels, 16 per chunk: 0 to 1 is two chunks, hence 32. Zero marks a
// reversed or overflowing range, which callers treat as unusable.
int64 FNoiseTerrain::BlockSize(int64 Min, int64 Max)
{
	int64 Chunks = 0;
	if (Min > Max || __builtin_sub_overflow(Max, Min, &Chunks) || __builtin_add_overflow(Chunks, int64(1), &Chunks))
	{
		return 0;
	}
	int64 Voxels = 0;
	if (__builtin_mul_overflow(Chunks, int64(16), &Voxels))
	{
		return 0;
	}
	return Voxels;
}

namespace
{
// N = SizeX * SizeY * SizeZ, or 0 when a size is 0 or the product exceeds the cap.
int64 BoxVoxelCount(int64 SizeX, int64 SizeY, int64 SizeZ)
{
	if (SizeX <= 0 || SizeY <= 0 || SizeZ <= 0)
	{
		return 0;
	}
	int64 XY = 0;
	int64 N = 0;
	if (__builtin_mul_overflow(SizeX, SizeY, &XY) || __builtin_mul_overflow(XY, SizeZ, &N) || N > FNoiseTerrain::MaxVoxels)
	{
		return 0;
	}
	return N;
}
} // namespace

// Records come out with Z varying fastest, unlike the voxel arrays. For X 0 to 1, Y 0 and Z 0 to 1
// the order is (0,0,0), (0,0,1), (1,0,0), (1,0,1).
std::vector<FChunkData> FNoiseTerrain::CalculateAllChunkCoordinates(int64 Xmin, int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax)
{
	std::vector<FChunkData> Result;
	// The records carry no voxels, so the box is not held to MaxChunks; its chunk count only has to be a number.
	const int64 SideX = BlockSize(Xmin, Xmax) / 16;
	const int64 SideY = BlockSize(Ymin, Ymax) / 16;
	const int64 SideZ = BlockSize(Zmin, Zmax) / 16;
	int64 SideXY = 0;
	int64 Count = 0;
	if (SideX == 0 || SideY == 0 || SideZ == 0 || __builtin_mul_overflow(SideX, SideY, &SideXY) ||
		__builtin_mul_overflow(SideXY, SideZ, &Count) || static_cast<uint64>(Count) > Result.max_size())
	{
		return Result;
	}
	// Reserved up to the voxel boxes' bound; a larger box grows as it fills.
	Result.reserve(static_cast<size_t>(std::min<int64>(Count, MaxChunks)));
	// Counting offsets instead of the coordinates themselves keeps a bound of INT64_MAX from looping forever.
	for (int64 DX = 0; DX <= Xmax - Xmin; ++DX)
	{
		for (int64 DY = 0; DY <= Ymax - Ymin; ++DY)
		{
			for (int64 DZ = 0; DZ <= Zmax - Zmin; ++DZ)
			{
				FChunkData Chunk;
				Chunk.ChunkX = Xmin + DX;
				Chunk.ChunkY = Ymin + DY;
				Chunk.ChunkZ = Zmin + DZ;
				Result.push_back(std::move(Chunk));
			}
		}
	}
	return Result;
}

std::vector<uint8> FNoiseTerrain::GenerateVoxelsWithPerlinNoise(int64 Xmin, int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax,
	uint8 VoxelType, float FrequencyInput, float AmplitudeInput, float ThresholdInput, int32 SeedValue)
{
	const int64 SizeX = BlockSize(Xmin, Xmax);
	const int64 SizeY = BlockSize(Ymin, Ymax);
	const int64 SizeZ = BlockSize(Zmin, Zmax);
	const int64 N = BoxVoxelCount(SizeX, SizeY, SizeZ);
	// A frequency of zero yields infinity and NaN stays NaN, so the finiteness test below turns
	// both into an empty result.
	const float K = 1.0f / FrequencyInput;
	if (N == 0 || !std::isfinite(K))
	{
		return {};
	}
	std::vector<uint8> Result(static_cast<size_t>(N), 0);
	// 64 bits: seed * 100 and the sums would wrap in 32.
	const int64 S = static_cast<int64>(SeedValue) * 100;
	// Samples are taken at indices relative to the box, so the seed and not the bounds selects the
	// part of the noise that is used.
	for (int64 GX = 0; GX < SizeX; ++GX)
	{
		// The product is rounded to float before it is widened; computing it in double would
		// change the terrain a seed produces.
		const double PX = static_cast<double>(static_cast<float>(S + GX) * K);
		for (int64 GY = 0; GY < SizeY; ++GY)
		{
			const double PY = static_cast<double>(static_cast<float>(S + GY) * K);
			for (int64 GZ = 0; GZ < SizeZ; ++GZ)
			{
				const double PZ = static_cast<double>(static_cast<float>(S + GZ) * K);
				const float Noise = FMath::PerlinNoise3D(FVector(PX, PY, PZ));
				// Low noise is solid: with threshold 0.2 and amplitude 1, noise of 0.1 places the
				// voxel and 0.3 leaves the zero.
				if (ThresholdInput > Noise * AmplitudeInput)
				{
					// In a box 32 voxels wide and deep, (1, 2, 3) lands at 1 + 32 * (2 + 32 * 3) =
					// 3137.
					Result[static_cast<size_t>(GX + SizeX * (GY + SizeY * GZ))] = VoxelType;
				}
			}
		}
	}
	return Result;
}

std::vector<FChunkData> FNoiseTerrain::PopulateChunksFromPerlinNoise(const std::vector<uint8>& GeneratedVoxels, int64 Xmin, int64 Ymin,
	int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax)
{
	std::vector<FChunkData> Result;
	const int64 SizeX = BlockSize(Xmin, Xmax);
	const int64 SizeY = BlockSize(Ymin, Ymax);
	int64 SXY = 0;
	if (SizeX == 0 || SizeY == 0 || __builtin_mul_overflow(SizeX, SizeY, &SXY) || static_cast<int64>(GeneratedVoxels.size()) > MaxVoxels)
	{
		return Result;
	}
	// Holds indices rather than pointers, because Result may reallocate as records are appended.
	std::unordered_map<FInt64Vector, size_t> RecordOfChunk;
	const int64 Count = static_cast<int64>(GeneratedVoxels.size());
	for (int64 I = 0; I < Count; ++I)
	{
		// Undoes the generator's numbering: 3137 in a 32 by 32 box gives back 1, 2 and 3. Depth
		// follows from the array's length, and Zmax is not consulted.
		const int64 GX = I % SizeX;
		const int64 GY = (I / SizeX) % SizeY;
		const int64 GZ = I / SXY;
		int64 ChunkZ = 0;
		if (__builtin_add_overflow(Zmin, GZ / 16, &ChunkZ))
		{
			break;
		}
		const FInt64Vector Chunk(Xmin + GX / 16, Ymin + GY / 16, ChunkZ);
		auto Found = RecordOfChunk.find(Chunk);
		if (Found == RecordOfChunk.end())
		{
			// Going over the chunk cap discards the whole result, not just the surplus.
			if (static_cast<int64>(Result.size()) >= MaxChunks)
			{
				return {};
			}
			FChunkData Record;
			Record.ChunkX = Chunk.X;
			Record.ChunkY = Chunk.Y;
			Record.ChunkZ = Chunk.Z;
			// Zero-filled up front, so a chunk that the array covers only in part keeps zeros
			// elsewhere.
			Record.VoxelData.assign(4096, 0);
			Found = RecordOfChunk.emplace(Chunk, Result.size()).first;
			Result.push_back(std::move(Record));
		}
		// Voxel (17, 2, 3) goes to the second chunk along X, at 1 + 16 * 2 + 256 * 3 = 801.
		Result[Found->second].VoxelData[static_cast<size_t>((GX % 16) + 16 * (GY % 16) + 256 * (GZ % 16))] =
			GeneratedVoxels[static_cast<size_t>(I)];
	}
	return Result;
}

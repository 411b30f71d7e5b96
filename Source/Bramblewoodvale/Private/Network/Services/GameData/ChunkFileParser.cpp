/*
 * Builds the URL of a chunk file and splits its body into a block of voxel type bytes and an
 * optional area of per-voxel state records. The result tells callers how far parsing got: too
 * short, types only, or with records.
 */
#include "Network/Services/GameData/ChunkFileParser.h"

#include <fmt/format.h>

std::string FChunkFileParser::BuildChunkFileUrl(const std::string& Endpoint, int64 MapID, int64 X, int64 Y, int64 Z)
{
	return fmt::format("{}/m/0/{}/0/{}/0/{}/0/{}/0/d2.bin", Endpoint, MapID, X, Y, Z);
}

EChunkFileParse FChunkFileParser::Parse(const uint8* Body, std::size_t Size, FChunkDataContainer& Out)
{
	// Cleared before any check, so a reused container never keeps voxels from an earlier chunk.
	Out.VoxelData.clear();
	Out.VoxelStatesMap.clear();
	if (Body == nullptr || Size < static_cast<std::size_t>(VoxelBytes))
	{
		return EChunkFileParse::TooShort;
	}
	Out.VoxelData.assign(Body, Body + VoxelBytes);
	if (Size < static_cast<std::size_t>(VoxelBytes) + 2)
	{
		return EChunkFileParse::TypesOnly;
	}
	// Little-endian length of the record area: bytes 0x0C 0x01 give 12 + 256 = 268. An area
	// reaching past the body is not read at all, and the types alone are kept.
	const std::size_t AreaLength = static_cast<std::size_t>(Body[VoxelBytes]) | (static_cast<std::size_t>(Body[VoxelBytes + 1]) << 8);
	const std::size_t AreaStart = static_cast<std::size_t>(VoxelBytes) + 2;
	const std::size_t AreaEnd = AreaStart + AreaLength;
	if (AreaEnd > Size)
	{
		return EChunkFileParse::TypesOnly;
	}

	std::size_t P = AreaStart;
	// A record may run past the end of the area (its state bytes included); reading stops after it.
	while (P < AreaEnd && P + RecordHeaderBytes <= Size)
	{
		const uint8 X = Body[P];
		const uint8 Y = Body[P + 1];
		const uint8 Z = Body[P + 2];
		const uint8 Type = Body[P + 3];
		const std::size_t StateLength = static_cast<std::size_t>(Body[P + 4]) | (static_cast<std::size_t>(Body[P + 5]) << 8);
		P += RecordHeaderBytes;
		if (StateLength > 0)
		{
			FVoxelState State;
			// At most WireSize bytes are decoded. A longer state is still skipped in full below,
			// and a shorter one is decoded partially.
			const std::size_t Own = StateLength < static_cast<std::size_t>(FVoxelState::WireSize) ? StateLength : FVoxelState::WireSize;
			// The bytes are checked to lie inside the body before the version byte is looked at.
			if (P + Own <= Size && Body[P] == 1)
			{
				State = FVoxelState::FromPartialWireImage(Body + P, Own);
			}
			// A state with another version byte still stores the voxel, with a default state. A
			// repeated coordinate overwrites the earlier entry.
			if (X < 16 && Y < 16 && Z < 16)
			{
				FVoxelDefinition Definition;
				Definition.VoxelType = Type;
				Definition.VoxelState = State;
				Out.VoxelStatesMap[FVoxelCoordinate{1, X, Y, Z}] = Definition;
			}
			// Advances by the declared length even when the record was rejected, which keeps the
			// next header aligned.
			P += StateLength;
		}
	}
	return EChunkFileParse::WithRecords;
}

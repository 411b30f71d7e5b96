/*
 * Converts a voxel state to and from a byte image of fixed size, with each field at a fixed
 * offset. The 64-bit atlas value is shifted in and out byte by byte, lowest first, so the image
 * does not depend on the machine's byte order.
 */
#include "Voxels/Core/VoxelState.h"

#include <cstring>

void FVoxelState::WriteWireImage(uint8* Out) const
{
	// Clears the gaps between fields too, so equal states give identical images. Out must have
	// room for WireSize bytes.
	std::memset(Out, 0, WireSize);
	Out[0] = Version;
	Out[1] = FaceOneDirection;
	Out[2] = Rotation;
	const uint64 Atlas = static_cast<uint64>(AtlasOverride);
	for (int32 Byte = 0; Byte < 8; ++Byte)
	{
		Out[8 + Byte] = static_cast<uint8>(Atlas >> (8 * Byte));
	}
	Out[16] = bIsVLO ? 1 : 0;
}

std::vector<uint8> FVoxelState::ToWireImage() const
{
	std::vector<uint8> Image(WireSize);
	WriteWireImage(Image.data());
	return Image;
}

// Reads up to Bytes[16] without a length check; shorter input has to go through
// FromPartialWireImage.
FVoxelState FVoxelState::FromWireImage(const uint8* Bytes)
{
	FVoxelState State;
	State.Version = Bytes[0];
	State.FaceOneDirection = Bytes[1];
	State.Rotation = Bytes[2];
	uint64 Atlas = 0;
	for (int32 Byte = 0; Byte < 8; ++Byte)
	{
		Atlas |= static_cast<uint64>(Bytes[8 + Byte]) << (8 * Byte);
	}
	State.AtlasOverride = static_cast<int64>(Atlas);
	State.bIsVLO = Bytes[16] != 0;
	return State;
}

FVoxelState FVoxelState::FromPartialWireImage(const uint8* Bytes, std::size_t Size)
{
	// Fields beyond the supplied bytes read as zero, and bytes beyond WireSize are ignored.
	uint8 Image[WireSize] = {};
	const std::size_t Taken = Size < static_cast<std::size_t>(WireSize) ? Size : static_cast<std::size_t>(WireSize);
	if (Taken > 0)
	{
		std::memcpy(Image, Bytes, Taken);
	}
	return FromWireImage(Image);
}

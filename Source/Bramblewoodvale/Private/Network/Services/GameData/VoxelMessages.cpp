/*
 * Encodes voxel update requests and decodes the responses and notifications, working on raw bytes
 * at fixed offsets. Outgoing voxel indices are clamped into 0 to 15, while incoming ones beyond 15
 * cause the whole message to be rejected.
 */
#include "Network/Services/GameData/VoxelMessages.h"

#include "Network/Infrastructure/FL_Serialization.h"

namespace
{
int64 ReadInt64LE(const uint8* Bytes)
{
	return static_cast<int64>(UFL_Serialization::ReadLittleEndian(Bytes, 8));
}

uint8 ClampVoxelIndex(int32 Value)
{
	// Clamps to 0..15 before narrowing to a byte: -5 gives 0, 14 stays 14, and 200 gives 15.
	// Without it, 256 would wrap round to 0.
	return static_cast<uint8>(Value < 1 ? 0 : (Value > 14 ? 15 : Value));
}
} // namespace

std::vector<uint8> FVoxelMessages::EncodeUpdateRequest(int64 Cx, int64 Cy, int64 Cz, int32 Vx, int32 Vy, int32 Vz, uint8 VoxelType,
	const FVoxelState& VoxelState, bool bSendState)
{
	std::vector<uint8> Payload;
	Payload.reserve(bSendState ? RequestWithStateBytes : RequestBytes);
	for (const int64 Coordinate : {Cx, Cy, Cz})
	{
		const std::vector<uint8> Bytes = UFL_Serialization::Int64ToBytes(Coordinate);
		Payload.insert(Payload.end(), Bytes.begin(), Bytes.end());
	}
	Payload.push_back(ClampVoxelIndex(Vx));
	Payload.push_back(ClampVoxelIndex(Vy));
	Payload.push_back(ClampVoxelIndex(Vz));
	Payload.push_back(VoxelType);
	if (bSendState)
	{
		const std::vector<uint8> Image = VoxelState.ToWireImage();
		Payload.insert(Payload.end(), Image.begin(), Image.end());
	}
	return Payload;
}

// Expects three 8-byte chunk coordinates at 0, 8 and 16, then the voxel indices at 24, 25 and 26.
// Out is written only after all checks pass.
bool FVoxelMessages::DecodeUpdateResponse(const uint8* Payload, std::size_t Size, FVoxelUpdateResponseMessage& Out)
{
	if (Payload == nullptr || Size < ResponseMinBytes)
	{
		return false;
	}
	if (Payload[24] > 15 || Payload[25] > 15 || Payload[26] > 15)
	{
		return false;
	}
	Out.ChunkX = ReadInt64LE(Payload);
	Out.ChunkY = ReadInt64LE(Payload + 8);
	Out.ChunkZ = ReadInt64LE(Payload + 16);
	Out.Vx = Payload[24];
	Out.Vy = Payload[25];
	Out.Vz = Payload[26];
	return true;
}

bool FVoxelMessages::DecodeUpdateNotification(const uint8* Payload, std::size_t Size, FVoxelUpdateNotificationMessage& Out)
{
	if (Payload == nullptr || Size < NotificationMinBytes)
	{
		return false;
	}
	if (Payload[24] > 15 || Payload[25] > 15 || Payload[26] > 15)
	{
		return false;
	}
	Out.Cx = ReadInt64LE(Payload);
	Out.Cy = ReadInt64LE(Payload + 8);
	Out.Cz = ReadInt64LE(Payload + 16);
	Out.Vx = Payload[24];
	Out.Vy = Payload[25];
	Out.Vz = Payload[26];
	Out.VoxelType = Payload[27];
	// Length alone decides whether a state was sent. It is also tested first below, so byte 28 is
	// not read from a shorter message.
	Out.bHasState = Size >= NotificationWithStateBytes;
	Out.VoxelState = FVoxelState();
	// A state whose first byte is not 1 is left at the default, although bHasState stays true.
	if (Out.bHasState && Payload[28] == 1)
	{
		Out.VoxelState = FVoxelState::FromWireImage(Payload + 28);
	}
	return true;
}

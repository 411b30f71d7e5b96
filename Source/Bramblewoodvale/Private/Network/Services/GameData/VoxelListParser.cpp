/*
 * Converts a GraphQL voxel-list answer into a chunk container keyed by voxel coordinate. The
 * envelope is strict: without data.getVoxelList, its coordinates and its voxels array, parsing
 * fails. Single elements are treated leniently, so one bad entry does not cost the rest of the
 * list.
 */
#include "Network/Services/GameData/VoxelListParser.h"

#include "Dom/JsonObject.h"
#include "Misc/Base64.h"
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Services/GameData/ChunkServiceParser.h"

bool FVoxelListParser::ParseVoxelList(const std::shared_ptr<FJsonObject>& Answer, FChunkDataContainer& OutContainer)
{
	std::shared_ptr<FJsonObject> Data;
	std::shared_ptr<FJsonObject> Root;
	const FJsonArray* Voxels = nullptr;
	int64 X = 0;
	int64 Y = 0;
	int64 Z = 0;
	// The tests run left to right, each relying on the one before. All of them precede the first
	// write to OutContainer, so a failure leaves the caller's container unchanged.
	if (!Answer || !Answer->TryGetObjectField("data", Data) || !Data || !Data->TryGetObjectField("getVoxelList", Root) || !Root ||
		!UFL_Serialization::ReadCoordinatesField(Root, X, Y, Z) || !Root->TryGetArrayField("voxels", Voxels) || !Voxels)
	{
		return false;
	}
	// Clears what an earlier parse left behind; an empty voxels array then succeeds with an empty
	// map.
	OutContainer = FChunkDataContainer();
	OutContainer.ChunkCoordinate = FInt64Vector(X, Y, Z);
	std::vector<uint8> Decoded;
	for (const std::shared_ptr<FJsonValue>& Element : *Voxels)
	{
		const std::shared_ptr<FJsonObject>* Voxel = nullptr;
		std::shared_ptr<FJsonObject> Location;
		if (!Element || !Element->TryGetObject(Voxel) || !Voxel || !*Voxel || !(*Voxel)->TryGetObjectField("location", Location) ||
			!Location)
		{
			continue;
		}
		// x, y, z and the type are read in this order; reading stops at the first one missing and what was not read
		// counts as 0 (a list element without "y" is voxel (x, 0, 0) of type 0).
		const std::optional<uint8> Vx = FChunkServiceParser::ReadVoxelByte(*Location, "x");
		const std::optional<uint8> Vy = Vx ? FChunkServiceParser::ReadVoxelByte(*Location, "y") : std::nullopt;
		const std::optional<uint8> Vz = Vy ? FChunkServiceParser::ReadVoxelByte(*Location, "z") : std::nullopt;
		const std::optional<uint8> Type = Vz ? FChunkServiceParser::ReadVoxelByte(**Voxel, "voxelType") : std::nullopt;
		FVoxelState State;
		std::string StateText;
		// A missing or undecodable state keeps the default one, and the voxel is still stored.
		if ((*Voxel)->TryGetStringField("state", StateText) && FBase64::Decode(StateText, Decoded))
		{
			State = FChunkServiceParser::StateFromBytes(Decoded);
		}
		FVoxelDefinition Definition;
		Definition.VoxelType = Type.value_or(0);
		Definition.VoxelState = State;
		// Assignment through the index means that the last of several elements with the same
		// coordinate wins.
		OutContainer.VoxelStatesMap[FVoxelCoordinate{1, Vx.value_or(0), Vy.value_or(0), Vz.value_or(0)}] = Definition;
	}
	return true;
}

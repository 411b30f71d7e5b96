#include "Network/Services/GameData/VoxelListParser.h"

#include "Dom/JsonObject.h"
#include "Misc/Base64.h"
#include "Misc/StringUtils.h"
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
	if (!Answer || !Answer->TryGetObjectField("data", Data) || !Data || !Data->TryGetObjectField("getVoxelList", Root) || !Root
		|| !UFL_Serialization::ReadCoordinatesField(Root, X, Y, Z) || !Root->TryGetArrayField("voxels", Voxels) || !Voxels)
	{
		return false;
	}
	OutContainer = FChunkDataContainer();
	OutContainer.ChunkCoordinate = FInt64Vector(X, Y, Z);
	std::vector<uint8> Decoded;
	for (const std::shared_ptr<FJsonValue>& Element : *Voxels)
	{
		const std::shared_ptr<FJsonObject>* Voxel = nullptr;
		std::shared_ptr<FJsonObject> Location;
		if (!Element || !Element->TryGetObject(Voxel) || !Voxel || !*Voxel || !(*Voxel)->TryGetObjectField("location", Location) || !Location)
		{
			continue;
		}
		const int32 Vx = FChunkServiceParser::ReadVoxelIndex(*Location, "x");
		const int32 Vy = FChunkServiceParser::ReadVoxelIndex(*Location, "y");
		const int32 Vz = FChunkServiceParser::ReadVoxelIndex(*Location, "z");
		if (Vx < 0 || Vy < 0 || Vz < 0)
		{
			continue;
		}
		std::string TypeText;
		const uint8 Type = (*Voxel)->TryGetStringField("voxelType", TypeText) ? static_cast<uint8>(FStringUtils::Atoi(TypeText) & 0xFF) : 0;
		FVoxelState State;
		std::string StateText;
		if ((*Voxel)->TryGetStringField("state", StateText) && FBase64::Decode(StateText, Decoded))
		{
			State = FChunkServiceParser::StateFromBytes(Decoded);
		}
		FVoxelDefinition Definition;
		Definition.VoxelType = Type;
		Definition.VoxelState = State;
		OutContainer.VoxelStatesMap[FVoxelCoordinate{1, static_cast<uint8>(Vx), static_cast<uint8>(Vy), static_cast<uint8>(Vz)}] = Definition;
	}
	return true;
}

/*
 * Turns parsed JSON answers of the chunk service into chunk containers or coordinates. Both entry
 * points first walk the nested data object and return false if a level is missing. Within a chunk
 * list, a damaged element is skipped on its own, so one bad chunk or voxel state does not cost the
 * others.
 */
#include "Network/Services/GameData/ChunkServiceParser.h"

#include "Dom/JsonObject.h"
#include "Misc/Base64.h"
#include "Misc/StringUtils.h"
#include "Network/Infrastructure/FL_Serialization.h"

namespace
{
// The field as text, like TryGetStringField, but a JSON string is read in place: the voxel field of every chunk
// is several kilobytes of Base64.
bool ReadTextField(const FJsonObject& Object, std::string_view Field, std::string& Storage, std::string_view& OutText)
{
	const std::shared_ptr<FJsonValue> Value = Object.TryGetField(Field);
	if (!Value)
	{
		return false;
	}
	if (Value->GetType() == EJson::String)
	{
		// The view points into the JSON value, or into Storage in the conversion case below. It
		// stays valid only while both the object and Storage live unchanged.
		OutText = static_cast<const FJsonValueString&>(*Value).GetValue();
		return true;
	}
	if (!Value->TryGetString(Storage))
	{
		return false;
	}
	OutText = Storage;
	return true;
}
} // namespace

// Keeps the low eight bits of the number, so "300" becomes 44 and "-1" becomes 255. Only a field
// that is missing or not readable as text gives no value.
std::optional<uint8> FChunkServiceParser::ReadVoxelByte(const FJsonObject& Object, const char* Field)
{
	std::string Text;
	if (!Object.TryGetStringField(Field, Text))
	{
		return std::nullopt;
	}
	return static_cast<uint8>(FStringUtils::Atoi(Text) & 0xFF);
}

// Fewer than WireSize bytes give a default state instead of a partial decode, unlike the chunk
// file parser.
FVoxelState FChunkServiceParser::StateFromBytes(const std::vector<uint8>& Bytes)
{
	return Bytes.size() >= static_cast<size_t>(FVoxelState::WireSize) ? FVoxelState::FromWireImage(Bytes.data()) : FVoxelState();
}

// True means the answer had the expected shape, not that it held usable chunks: the list may be
// empty or every element skipped. OutChunks is emptied even on failure.
bool FChunkServiceParser::ParseChunksByDistance(const std::shared_ptr<FJsonObject>& Answer, std::vector<FChunkDataContainer>& OutChunks)
{
	OutChunks.clear();
	std::shared_ptr<FJsonObject> Data;
	std::shared_ptr<FJsonObject> Root;
	const FJsonArray* Chunks = nullptr;
	if (!Answer || !Answer->TryGetObjectField("data", Data) || !Data || !Data->TryGetObjectField("getChunksByDistance", Root) || !Root ||
		!Root->TryGetArrayField("chunks", Chunks) || !Chunks)
	{
		return false;
	}
	OutChunks.reserve(Chunks->size());
	// Shared by all voxel states so that its memory can be reused. It is read only after a
	// successful decode, never with the bytes of an earlier state.
	std::vector<uint8> Decoded;
	for (const std::shared_ptr<FJsonValue>& Element : *Chunks)
	{
		const std::shared_ptr<FJsonObject>* Chunk = nullptr;
		if (!Element || !Element->TryGetObject(Chunk) || !Chunk || !*Chunk)
		{
			continue;
		}
		std::shared_ptr<FJsonObject> Coordinates;
		std::string X, Y, Z;
		if (!(*Chunk)->TryGetObjectField("coordinates", Coordinates) || !Coordinates || !Coordinates->TryGetStringField("x", X) ||
			!Coordinates->TryGetStringField("y", Y) || !Coordinates->TryGetStringField("z", Z))
		{
			continue;
		}
		std::string VoxelsStorage;
		std::string_view Voxels;
		FChunkDataContainer Container;
		// The decoded size must match exactly; a truncated or oversized voxel block discards the
		// whole chunk, states included.
		if (!ReadTextField(**Chunk, "voxels", VoxelsStorage, Voxels) || !FBase64::Decode(Voxels, Container.VoxelData) ||
			Container.VoxelData.size() != ChunkVoxelBytes)
		{
			continue;
		}
		Container.ChunkCoordinate = FInt64Vector(FStringUtils::Atoi64(X), FStringUtils::Atoi64(Y), FStringUtils::Atoi64(Z));

		const FJsonArray* States = nullptr;
		// The states are optional: a chunk without this array is still delivered with its voxel
		// types.
		if ((*Chunk)->TryGetArrayField("voxelStates", States) && States)
		{
			for (const std::shared_ptr<FJsonValue>& StateValue : *States)
			{
				const std::shared_ptr<FJsonObject>* State = nullptr;
				if (!StateValue || !StateValue->TryGetObject(State) || !State || !*State)
				{
					continue;
				}
				std::shared_ptr<FJsonObject> VoxelCoord;
				std::string VoxelType;
				std::string StateText;
				if (!(*State)->TryGetObjectField("voxelCoord", VoxelCoord) || !VoxelCoord ||
					!(*State)->TryGetStringField("voxelType", VoxelType) || !(*State)->TryGetStringField("state", StateText) ||
					!FBase64::Decode(StateText, Decoded))
				{
					// Skips only this state; the chunk and its remaining states are kept.
					continue;
				}
				const std::optional<uint8> Vx = ReadVoxelByte(*VoxelCoord, "x");
				const std::optional<uint8> Vy = ReadVoxelByte(*VoxelCoord, "y");
				const std::optional<uint8> Vz = ReadVoxelByte(*VoxelCoord, "z");
				if (!Vx || !Vy || !Vz)
				{
					continue;
				}
				FVoxelDefinition Definition;
				Definition.VoxelType = static_cast<uint8>(FStringUtils::Atoi(VoxelType) & 0xFF);
				Definition.VoxelState = StateFromBytes(Decoded);
				// If two states name the same voxel, the later one in the array wins.
				Container.VoxelStatesMap[FVoxelCoordinate{1, *Vx, *Vy, *Vz}] = Definition;
			}
		}
		OutChunks.push_back(std::move(Container));
	}
	return true;
}

// X, Y and Z stay untouched when the updateChunk object is missing. Otherwise the result is that
// of the coordinate reader.
bool FChunkServiceParser::ParseUpdateChunk(const std::shared_ptr<FJsonObject>& Answer, int64& X, int64& Y, int64& Z)
{
	std::shared_ptr<FJsonObject> Data;
	std::shared_ptr<FJsonObject> Root;
	if (!Answer || !Answer->TryGetObjectField("data", Data) || !Data || !Data->TryGetObjectField("updateChunk", Root) || !Root)
	{
		return false;
	}
	return UFL_Serialization::ReadCoordinatesField(Root, X, Y, Z);
}

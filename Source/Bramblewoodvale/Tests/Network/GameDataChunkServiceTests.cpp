/*
 * Feeds hand-written JSON answers to the two game data parsers and checks which chunks and voxels
 * survive. Small helpers build the answers: one turns text into a JSON object, the others make
 * Base64 voxel states and whole chunk entries of a chosen length. Each test first tries answers
 * whose outer shape is wrong, which must make the parser return false. It then parses one answer
 * that mixes good and broken entries, where the call succeeds and the broken entries are dropped
 * or given defaults.
 */
#include "Dom/JsonObject.h"
#include "Misc/Base64.h"
#include "Network/Services/GameData/ChunkServiceParser.h"
#include "Network/Services/GameData/VoxelListParser.h"
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace
{
// A text that fails to parse is reported and printed, but the test goes on with whatever Object
// then holds.
std::shared_ptr<FJsonObject> Parse(const std::string& Text)
{
	std::shared_ptr<FJsonObject> Object;
	EXPECT_TRUE(FJsonSerializer::Deserialize(Text, Object)) << Text;
	return Object;
}

// Writes only the offsets that Length reaches, so a short image is still well-formed Base64. With
// Length 10 the facing at offset 1 is present and the byte at offset 16 is not.
std::string StateBase64(uint8 Facing, uint8 VLOByte, size_t Length = 24)
{
	std::vector<uint8> Image(Length, 0);
	if (Length > 0)
	{
		Image[0] = 1;
	}
	if (Length > 1)
	{
		Image[1] = Facing;
	}
	if (Length > 16)
	{
		Image[16] = VLOByte;
	}
	return FBase64::Encode(Image);
}

// Every chunk gets y "-3" and z "12abc"; the latter is expected to read as 12. An empty States
// leaves the "voxelStates" field out altogether. Doubled braces are fmt escapes for single ones.
std::string Chunk(const std::string& X, size_t Bytes, const std::string& States)
{
	return fmt::format(R"({{"coordinates":{{"x":"{}","y":"-3","z":"12abc"}},"voxels":"{}"{}}})", X,
		FBase64::Encode(std::vector<uint8>(Bytes, 7)), States.empty() ? "" : ",\"voxelStates\":" + States);
}

TEST(GameDataChunkService, ByDistanceAnswerTable)
{
	std::vector<FChunkDataContainer> Chunks;
	// A null answer, a missing query field and "chunks" given as an object are all failures, while
	// an empty array is a valid answer without chunks.
	EXPECT_FALSE(FChunkServiceParser::ParseChunksByDistance(nullptr, Chunks));
	EXPECT_FALSE(FChunkServiceParser::ParseChunksByDistance(Parse(R"({"data":{}})"), Chunks));
	EXPECT_FALSE(FChunkServiceParser::ParseChunksByDistance(Parse(R"({"data":{"getChunksByDistance":{"chunks":{}}}})"), Chunks));
	ASSERT_TRUE(FChunkServiceParser::ParseChunksByDistance(Parse(R"({"data":{"getChunksByDistance":{"chunks":[]}}})"), Chunks));
	EXPECT_TRUE(Chunks.empty());

	// Seven state entries and a bare number. The entry with undecodable Base64, the one without z
	// and the number are dropped; the first and last share voxel (1, 2, 3), which leaves four
	// voxels.
	const std::string States = "[" +
		fmt::format(R"({{"voxelCoord":{{"x":1,"y":2,"z":3}},"voxelType":"300","state":"{}"}},)", StateBase64(4, 2)) +
		fmt::format(R"({{"voxelCoord":{{"x":"300","y":0,"z":0}},"voxelType":1,"state":"{}"}},)", StateBase64(1, 1)) +
		fmt::format(R"({{"voxelCoord":{{"x":-1,"y":0,"z":0}},"voxelType":1,"state":"{}"}},)", StateBase64(1, 1)) +
		fmt::format(R"({{"voxelCoord":{{"x":5,"y":5,"z":5}},"voxelType":2,"state":"{}"}},)", StateBase64(3, 0, 10)) +
		R"({"voxelCoord":{"x":6,"y":6,"z":6},"voxelType":2,"state":"not base64!"},)" +
		R"({"voxelCoord":{"x":7,"y":7},"voxelType":2,"state":""},)" +
		fmt::format(R"({{"voxelCoord":{{"x":1,"y":2,"z":3}},"voxelType":"9","state":"{}"}},)", StateBase64(5, 0)) + "3]";
	// Seven entries, of which only "-3" and "6" hold exactly 4096 bytes with full coordinates. The
	// others are one byte short, twice as long, without z, not Base64, or not an object, and none
	// of them makes the whole parse fail.
	const std::string Answer = R"({"data":{"getChunksByDistance":{"chunks":[)" + Chunk("-3", 4096, States) + "," + Chunk("4", 4095, "") +
		"," + Chunk("5", 8192, "") + "," + R"({"coordinates":{"x":"1","y":"1"},"voxels":""},)" +
		R"({"coordinates":{"x":"1","y":"1","z":"1"},"voxels":"@@"},)" + Chunk("6", 4096, "") + ",17]}}}";
	ASSERT_TRUE(FChunkServiceParser::ParseChunksByDistance(Parse(Answer), Chunks));
	// Only whole 4096-byte chunks pass; a short or long array would shadow the content-delivery bytes.
	ASSERT_EQ(Chunks.size(), 2u);
	EXPECT_EQ(Chunks[0].ChunkCoordinate, FInt64Vector(-3, -3, 12));
	EXPECT_EQ(Chunks[0].VoxelData.size(), 4096u);
	EXPECT_EQ(Chunks[1].ChunkCoordinate.X, 6);
	EXPECT_TRUE(Chunks[1].VoxelStatesMap.empty());
	// Indices are cut to 8 bits like the type (300 is 44, -1 is 255; the chunk skips them later); a state without
	// all three is skipped; the later duplicate wins; a 10-byte state is the default state.
	const FVoxelStatesMap& Map = Chunks[0].VoxelStatesMap;
	ASSERT_EQ(Map.size(), 4u);
	const FVoxelDefinition& Later = Map.at(FVoxelCoordinate{1, 1, 2, 3});
	EXPECT_EQ(Later.VoxelType, 9);
	EXPECT_EQ(Later.VoxelState.FaceOneDirection, 5);
	const FVoxelDefinition& Short = Map.at(FVoxelCoordinate{1, 5, 5, 5});
	// The ten bytes did carry facing 3, so equality with the default shows that a short state is
	// dropped whole, not read in part.
	EXPECT_EQ(Short.VoxelState, FVoxelState());
	EXPECT_EQ(Map.at(FVoxelCoordinate{1, 44, 0, 0}).VoxelType, 1);
	EXPECT_EQ(Map.at(FVoxelCoordinate{1, 255, 0, 0}).VoxelType, 1);
	EXPECT_EQ(Map.count(FVoxelCoordinate{1, 7, 7, 0}), 0u);

	int64 X = 0, Y = 0, Z = 0;
	EXPECT_FALSE(FChunkServiceParser::ParseUpdateChunk(Parse(R"({"data":{"updateChunk":{}}})"), X, Y, Z));
	// Coordinates may come as strings or as numbers, even mixed within one object.
	ASSERT_TRUE(
		FChunkServiceParser::ParseUpdateChunk(Parse(R"({"data":{"updateChunk":{"coordinates":{"x":"-1","y":2,"z":"3"}}}})"), X, Y, Z));
	EXPECT_EQ(X, -1);
	EXPECT_EQ(Y, 2);
	EXPECT_EQ(Z, 3);
}

TEST(GameDataChunkService, VoxelListTable)
{
	FChunkDataContainer List;
	// Both the chunk coordinates and the voxel array are required; each of these answers lacks one
	// of them.
	EXPECT_FALSE(FVoxelListParser::ParseVoxelList(Parse(R"({"data":{"getVoxelList":{"voxels":[]}}})"), List));
	EXPECT_FALSE(FVoxelListParser::ParseVoxelList(Parse(R"({"data":{"getVoxelList":{"coordinates":{"x":"1","y":"2","z":"3"}}}})"), List));
	// Of seven elements, the one without a location and the bare string are dropped. Type 260 is
	// cut to 8 bits and becomes 4 (260 - 256).
	const std::string Answer = R"({"data":{"getVoxelList":{"coordinates":{"x":"1","y":"-2","z":"3"},"voxels":[)" +
		fmt::format(R"({{"location":{{"x":1,"y":2,"z":3}},"voxelType":260,"state":"{}"}},)", StateBase64(2, 1)) +
		R"({"location":{"x":4,"z":3},"voxelType":5},)" + R"({"location":{"x":4,"y":4,"z":4}},)" +
		R"({"location":{"x":16,"y":0,"z":0},"voxelType":5},)" +
		fmt::format(R"({{"location":{{"x":6,"y":6,"z":6}},"voxelType":5,"state":"{}"}},)", StateBase64(2, 1, 23)) +
		R"({"voxelType":5},"x"]}}})";
	ASSERT_TRUE(FVoxelListParser::ParseVoxelList(Parse(Answer), List));
	EXPECT_EQ(List.ChunkCoordinate, FInt64Vector(1, -2, 3));
	ASSERT_EQ(List.VoxelStatesMap.size(), 5u);
	const FVoxelDefinition& First = List.VoxelStatesMap.at(FVoxelCoordinate{1, 1, 2, 3});
	EXPECT_EQ(First.VoxelType, 4);
	EXPECT_TRUE(First.VoxelState.bIsVLO);
	// Reading stops at a missing "y": z and the type are not read, so the element is voxel (4, 0, 0) of type 0.
	EXPECT_EQ(List.VoxelStatesMap.at(FVoxelCoordinate{1, 4, 0, 0}).VoxelType, 0);
	EXPECT_EQ(List.VoxelStatesMap.count(FVoxelCoordinate{1, 4, 0, 3}), 0u);
	// A missing type is 0; an index of 16 is kept as it is (the chunk and the merge skip it).
	EXPECT_EQ(List.VoxelStatesMap.at(FVoxelCoordinate{1, 4, 4, 4}).VoxelType, 0);
	EXPECT_EQ(List.VoxelStatesMap.at(FVoxelCoordinate{1, 16, 0, 0}).VoxelType, 5);
	// At 23 bytes the state is one short of the full 24, so its facing and flag are ignored and
	// the voxel itself is kept.
	EXPECT_EQ(List.VoxelStatesMap.at(FVoxelCoordinate{1, 6, 6, 6}).VoxelState, FVoxelState());
}
} // namespace

/*
 * Checks how a chunk file's address is built and how its body is split into 4096 voxel types and a
 * sparse map of voxel states. The bodies are composed in memory by a chained builder, which can
 * declare lengths that disagree with the bytes it writes. They go to the parser through a helper
 * that copies them into an exactly sized buffer, and the resulting container is then inspected by
 * voxel coordinate. The cases cover whole files, cut files, odd state lengths, repeated voxels and
 * coordinates out of range.
 */
#include "Network/Services/GameData/ChunkFileParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A chunk file written by hand: 4096 type bytes, the area length, then the records.
struct FChunkFileBuilder
{
	std::vector<uint8> Bytes;
	std::vector<uint8> Area;

	FChunkFileBuilder()
	{
		Bytes.resize(4096);
		// The value depends on the position (index 10 holds 3), so types copied from a shifted
		// offset would not compare equal.
		for (size_t I = 0; I < Bytes.size(); ++I)
		{
			Bytes[I] = static_cast<uint8>(I % 7);
		}
	}

	// Appends a six-byte header (coordinates, type, state length with the low byte first) and then
	// the state. A negative DeclaredLength writes the true size; any other value changes only the
	// header, so 60000 is stored as 0x60, 0xEA while the state keeps its real bytes.
	FChunkFileBuilder& Record(uint8 X, uint8 Y, uint8 Z, uint8 Type, const std::vector<uint8>& State, int32 DeclaredLength = -1)
	{
		const uint16 N = static_cast<uint16>(DeclaredLength < 0 ? State.size() : static_cast<size_t>(DeclaredLength));
		Area.insert(Area.end(), {X, Y, Z, Type, static_cast<uint8>(N & 0xFF), static_cast<uint8>(N >> 8)});
		Area.insert(Area.end(), State.begin(), State.end());
		return *this;
	}

	// Joins types, two-byte area length and records without changing the builder. With no records
	// the length is 0 and the file has 4098 bytes. DeclaredAreaLength overrides only the stored
	// number, never the bytes that follow.
	std::vector<uint8> Build(int32 DeclaredAreaLength = -1) const
	{
		std::vector<uint8> File = Bytes;
		const uint16 L = static_cast<uint16>(DeclaredAreaLength < 0 ? Area.size() : static_cast<size_t>(DeclaredAreaLength));
		File.push_back(static_cast<uint8>(L & 0xFF));
		File.push_back(static_cast<uint8>(L >> 8));
		File.insert(File.end(), Area.begin(), Area.end());
		return File;
	}
};

// Lays out a 24-byte state: version 1 at offset 0, facing at 1, rotation at 2, the atlas value at
// 8 to 15 and the flag at 16.
std::vector<uint8> StateImage(uint8 Facing, uint8 Rotation, int64 Atlas, uint8 VLOByte)
{
	std::vector<uint8> Image(24, 0);
	Image[0] = 1;
	Image[1] = Facing;
	Image[2] = Rotation;
	for (int32 B = 0; B < 8; ++B)
	{
		// Lowest byte first, shifted as unsigned so negative values work too: -2 becomes 0xFE
		// followed by seven 0xFF, and 1 << 40 sets only offset 13.
		Image[8 + static_cast<size_t>(B)] = static_cast<uint8>(static_cast<uint64>(Atlas) >> (8 * B));
	}
	Image[16] = VLOByte;
	// Padding that readers must ignore.
	Image[5] = 0xEE;
	Image[20] = 0xEE;
	return Image;
}

// The pointer refers into the container's own map, so it must not outlive the container or a later
// parse into it. Null means that the voxel has no entry.
const FVoxelDefinition* Find(const FChunkDataContainer& Container, uint8 X, uint8 Y, uint8 Z)
{
	const auto Found = Container.VoxelStatesMap.find(FVoxelCoordinate{1, X, Y, Z});
	return Found == Container.VoxelStatesMap.end() ? nullptr : &Found->second;
}

EChunkFileParse Parse(const std::vector<uint8>& Body, FChunkDataContainer& Out)
{
	// A copy of exactly the body's size, so a read past the end shows under the address sanitizer.
	std::unique_ptr<uint8[]> Exact(new uint8[Body.size() ? Body.size() : 1]);
	// An empty vector may hand out a null pointer, which memcpy must not be given even for zero
	// bytes. The parser still gets a valid pointer, with size 0.
	if (!Body.empty())
	{
		std::memcpy(Exact.get(), Body.data(), Body.size());
	}
	return FChunkFileParser::Parse(Exact.get(), Body.size(), Out);
}

TEST(GameDataChunkFile, AddressHasTheFixedLayout)
{
	EXPECT_EQ(FChunkFileParser::BuildChunkFileUrl("http://127.0.0.1:8081", 7, -1, 0, 5),
		"http://127.0.0.1:8081/m/0/7/0/-1/0/0/0/5/0/d2.bin");
	// An empty base leaves just the path, starting with its slash.
	EXPECT_EQ(FChunkFileParser::BuildChunkFileUrl("", 1, 2, 3, 4), "/m/0/1/0/2/0/3/0/4/0/d2.bin");
}

struct FBodyCase
{
	const char* Name;
	std::vector<uint8> Body;
	EChunkFileParse Expected;
	// Number of entries expected in the state map, which can be lower than the number of records
	// in the body.
	size_t States;
};

TEST(GameDataChunkFile, BodiesTable)
{
	const std::vector<uint8> Types = FChunkFileBuilder().Bytes;
	std::vector<uint8> AreaTooLong = FChunkFileBuilder().Record(1, 1, 1, 3, StateImage(0, 0, 0, 0)).Build(100);
	// The single record takes 30 bytes, so the file had 4128. Padding it to 4150 leaves 52 bytes
	// after the length field, still fewer than the 100 declared, and the records are ignored
	// altogether.
	AreaTooLong.resize(4150);
	const std::vector<uint8> Short(Types.begin(), Types.end() - 1);
	// 4097 bytes: the types are copied over the front and the last 9 stays as a lone first byte of
	// the length field.
	std::vector<uint8> OneExtra(Types.size() + 1, 9);
	std::copy(Types.begin(), Types.end(), OneExtra.begin());

	// Two kinds of damage are told apart. An area length that the file cannot satisfy drops all
	// records and gives TypesOnly. A bad record inside an area that fits still gives WithRecords:
	// a state length that is too large keeps the voxel's entry, while a zero length or a
	// coordinate above 15 adds none.
	const FBodyCase Cases[] = {
		{"empty", {}, EChunkFileParse::TooShort, 0},
		{"4095 bytes", Short, EChunkFileParse::TooShort, 0},
		{"exactly the types", Types, EChunkFileParse::TypesOnly, 0},
		{"half a length", OneExtra, EChunkFileParse::TypesOnly, 0},
		{"empty area", FChunkFileBuilder().Build(), EChunkFileParse::WithRecords, 0},
		{"area longer than the file", AreaTooLong, EChunkFileParse::TypesOnly, 0},
		{"one full record", FChunkFileBuilder().Record(1, 2, 3, 4, StateImage(2, 1, 5, 1)).Build(), EChunkFileParse::WithRecords, 1},
		{"zero-length state adds nothing", FChunkFileBuilder().Record(1, 2, 3, 4, {}).Record(4, 4, 4, 1, StateImage(0, 0, 0, 0)).Build(),
			EChunkFileParse::WithRecords, 1},
		{"header cut by the end",
			[] {
				std::vector<uint8> File = FChunkFileBuilder().Record(1, 2, 3, 4, StateImage(0, 0, 0, 0)).Build(40);
				// Three bytes of the area remain where 40 are declared, so the area check fails
				// before any record counts.
				File.resize(4098 + 3);
				return File;
			}(),
			EChunkFileParse::TypesOnly, 0},
		{"state cut by the end",
			[] {
				// The area is declared as 6 bytes, just the header, although that header announces
				// a 24-byte state. The area therefore fits the file, and the voxel still gets its
				// entry.
				std::vector<uint8> File = FChunkFileBuilder().Record(1, 2, 3, 4, StateImage(3, 0, 0, 0)).Build(6);
				File.resize(4098 + 6 + 10);
				return File;
			}(),
			EChunkFileParse::WithRecords, 1},
		{"state length past the area and the file", FChunkFileBuilder().Record(1, 2, 3, 4, {1, 2}, 60000).Build(),
			EChunkFileParse::WithRecords, 1},
		{"voxel index outside the chunk",
			FChunkFileBuilder().Record(16, 0, 0, 4, StateImage(1, 0, 0, 0)).Record(0, 0, 255, 4, StateImage(1, 0, 0, 0)).Build(),
			EChunkFileParse::WithRecords, 0},
	};
	for (const FBodyCase& Case : Cases)
	{
		FChunkDataContainer Out;
		EXPECT_EQ(Parse(Case.Body, Out), Case.Expected) << Case.Name;
		EXPECT_EQ(Out.VoxelStatesMap.size(), Case.States) << Case.Name;
		// Whatever happens to the records, the types must arrive unchanged once 4096 bytes are
		// there; below that no types may be delivered.
		if (Case.Expected != EChunkFileParse::TooShort)
		{
			EXPECT_EQ(Out.VoxelData, Types) << Case.Name;
		}
		else
		{
			EXPECT_TRUE(Out.VoxelData.empty()) << Case.Name;
		}
	}
}

TEST(GameDataChunkFile, StateImagesAreDecodedFieldByField)
{
	// The atlas values test the sign (-2) and the bits above the lower 32 (1 << 40), which a
	// narrower read would lose.
	const std::vector<uint8> File = FChunkFileBuilder()
										.Record(1, 2, 3, 40, StateImage(2, 3, -2, 1))
										.Record(4, 5, 6, 41, StateImage(1, 0, int64(1) << 40, 0x7F))
										.Record(7, 7, 7, 42,
											[] {
												std::vector<uint8> NotVersion1 = StateImage(5, 2, 9, 1);
												// Only the version byte changes; facing 5, rotation
												// 2 and atlas 9 stay in the image, so reading them
												// anyway would show in the comparison with the
												// default state.
												NotVersion1[0] = 2;
												return NotVersion1;
											}())
										.Build();
	FChunkDataContainer Out;
	ASSERT_EQ(Parse(File, Out), EChunkFileParse::WithRecords);
	ASSERT_EQ(Out.VoxelStatesMap.size(), 3u);

	const FVoxelDefinition* First = Find(Out, 1, 2, 3);
	ASSERT_NE(First, nullptr);
	EXPECT_EQ(First->VoxelType, 40);
	EXPECT_EQ(First->VoxelState.FaceOneDirection, 2);
	EXPECT_EQ(First->VoxelState.Rotation, 3);
	EXPECT_EQ(First->VoxelState.AtlasOverride, -2);
	EXPECT_TRUE(First->VoxelState.bIsVLO);

	// A flag byte other than 0 or 1 is simply true.
	const FVoxelDefinition* Second = Find(Out, 4, 5, 6);
	ASSERT_NE(Second, nullptr);
	EXPECT_EQ(Second->VoxelState.AtlasOverride, int64(1) << 40);
	EXPECT_TRUE(Second->VoxelState.bIsVLO);

	// An image whose version is not 1 gives the default state.
	const FVoxelDefinition* Third = Find(Out, 7, 7, 7);
	ASSERT_NE(Third, nullptr);
	// The type comes from the record header, so it survives a state that is not understood.
	EXPECT_EQ(Third->VoxelType, 42);
	EXPECT_EQ(Third->VoxelState, FVoxelState());
}

TEST(GameDataChunkFile, ShortStatesTakeOnlyTheirOwnBytes)
{
	// n = 2 (version 1, facing 4), followed by a full record: the short one must not swallow its neighbour.
	const std::vector<uint8> File = FChunkFileBuilder().Record(1, 1, 1, 5, {1, 4}).Record(2, 2, 2, 6, StateImage(3, 2, 77, 1)).Build();
	FChunkDataContainer Out;
	ASSERT_EQ(Parse(File, Out), EChunkFileParse::WithRecords);
	const FVoxelDefinition* Short = Find(Out, 1, 1, 1);
	ASSERT_NE(Short, nullptr);
	EXPECT_EQ(Short->VoxelState.Version, 1);
	EXPECT_EQ(Short->VoxelState.FaceOneDirection, 4);
	// Fields beyond the two bytes given keep their defaults instead of taking bytes from the next
	// record's header.
	EXPECT_EQ(Short->VoxelState.Rotation, 0);
	EXPECT_EQ(Short->VoxelState.AtlasOverride, 0);
	EXPECT_FALSE(Short->VoxelState.bIsVLO);
	const FVoxelDefinition* Next = Find(Out, 2, 2, 2);
	ASSERT_NE(Next, nullptr);
	// Reaching 77 shows that the parser advanced by the declared 2 bytes: the second header starts
	// at area offset 8, not 30.
	EXPECT_EQ(Next->VoxelState.AtlasOverride, 77);

	// n = 17 holds the flag byte: exactly the same as a full image.
	std::vector<uint8> Seventeen = StateImage(1, 1, 5, 1);
	// Keeps offsets 0 to 16, so the flag is the last byte and just the trailing padding is gone.
	Seventeen.resize(17);
	FChunkDataContainer Out17;
	ASSERT_EQ(Parse(FChunkFileBuilder().Record(3, 3, 3, 7, Seventeen).Build(), Out17), EChunkFileParse::WithRecords);
	ASSERT_NE(Find(Out17, 3, 3, 3), nullptr);
	EXPECT_TRUE(Find(Out17, 3, 3, 3)->VoxelState.bIsVLO);
	EXPECT_EQ(Find(Out17, 3, 3, 3)->VoxelState.AtlasOverride, 5);

	// Longer states: the first 24 bytes count, the rest is skipped.
	std::vector<uint8> Long = StateImage(2, 2, 2, 0);
	Long.resize(40, 0xAB);
	FChunkDataContainer OutLong;
	ASSERT_EQ(Parse(FChunkFileBuilder().Record(4, 4, 4, 8, Long).Record(5, 5, 5, 9, StateImage(0, 0, 0, 0)).Build(), OutLong),
		EChunkFileParse::WithRecords);
	// The second entry is found only if all 40 state bytes are stepped over; stopping after 24
	// would read the 0xAB filler as a header.
	EXPECT_EQ(OutLong.VoxelStatesMap.size(), 2u);
	EXPECT_EQ(Find(OutLong, 4, 4, 4)->VoxelState.Rotation, 2);
}

TEST(GameDataChunkFile, LaterRecordForTheSameVoxelWins)
{
	const std::vector<uint8> File =
		FChunkFileBuilder().Record(1, 1, 1, 5, StateImage(1, 0, 0, 0)).Record(1, 1, 1, 6, StateImage(2, 0, 0, 0)).Build();
	FChunkDataContainer Out;
	ASSERT_EQ(Parse(File, Out), EChunkFileParse::WithRecords);
	ASSERT_EQ(Out.VoxelStatesMap.size(), 1u);
	// Type and state are both replaced, so the entry is never a mix of the two records.
	EXPECT_EQ(Find(Out, 1, 1, 1)->VoxelType, 6);
	EXPECT_EQ(Find(Out, 1, 1, 1)->VoxelState.FaceOneDirection, 2);
}

TEST(GameDataChunkFile, EveryTruncationOfAFileIsSafe)
{
	// The area holds 8 + 30 + 6 = 44 bytes, which makes the file 4142 bytes long.
	const std::vector<uint8> File =
		FChunkFileBuilder().Record(1, 1, 1, 5, {1, 4}).Record(2, 2, 2, 6, StateImage(3, 2, 77, 1)).Record(3, 3, 3, 6, {}, 500).Build();
	const std::vector<uint8> Types(File.begin(), File.begin() + 4096);
	// One container for every size, so whatever a longer file left behind would show in a shorter one's result.
	FChunkDataContainer Out;
	// Runs through 6 sizes below the types, 46 with a cut length field or area, and the whole file
	// last. At 4097 half the length is missing; at 4141 it says 44 but 43 bytes follow.
	for (size_t Size = 4090; Size <= File.size(); ++Size)
	{
		const EChunkFileParse Result = Parse(std::vector<uint8>(File.begin(), File.begin() + static_cast<std::ptrdiff_t>(Size)), Out);
		if (Size < 4096)
		{
			// Not a chunk: nothing delivered.
			EXPECT_EQ(Result, EChunkFileParse::TooShort) << Size;
			EXPECT_TRUE(Out.VoxelData.empty()) << Size;
			EXPECT_TRUE(Out.VoxelStatesMap.empty()) << Size;
		}
		else if (Size < File.size())
		{
			// The record area is cut: the types are whole, no record is half read.
			EXPECT_EQ(Result, EChunkFileParse::TypesOnly) << Size;
			EXPECT_EQ(Out.VoxelData, Types) << Size;
			EXPECT_TRUE(Out.VoxelStatesMap.empty()) << Size;
		}
		else
		{
			EXPECT_EQ(Result, EChunkFileParse::WithRecords);
			EXPECT_EQ(Out.VoxelData, Types);
			// Stops here on a wrong count, before the at() lookups below could throw for a missing
			// voxel.
			ASSERT_EQ(Out.VoxelStatesMap.size(), 3u);
			EXPECT_EQ(Out.VoxelStatesMap.at(FVoxelCoordinate{1, 2, 2, 2}).VoxelState.AtlasOverride, 77);
			// The last record claims 500 state bytes the file does not have: its state is the default.
			EXPECT_EQ(Out.VoxelStatesMap.at(FVoxelCoordinate{1, 3, 3, 3}).VoxelState.Rotation, 0);
		}
	}
}
} // namespace

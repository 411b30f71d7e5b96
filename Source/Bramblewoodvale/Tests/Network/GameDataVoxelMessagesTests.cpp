/*
 * Checks the binary voxel messages byte by byte against payloads laid out by hand. The common
 * layout is three little-endian 64-bit chunk coordinates, three voxel index bytes at 24 to 26 and
 * the type at 27, with an optional state from 28 on. Requests are encoded and compared with that
 * layout; responses and notifications are decoded from it at many lengths. The expected bytes are
 * built without the encoder, so a mistake in it cannot hide in both sides of a comparison.
 */
#include "Network/Services/GameData/VoxelMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Lowest byte first, whatever the host's byte order. -2 becomes FE followed by seven FF; the
// unsigned cast makes the shift bring in zeros.
void PutInt64(std::vector<uint8>& Out, int64 Value)
{
	for (int32 B = 0; B < 8; ++B)
	{
		Out.push_back(static_cast<uint8>(static_cast<uint64>(Value) >> (8 * B)));
	}
}

// Server payload by hand: chunk coordinates, three voxel bytes, the type, then Extra.
std::vector<uint8> ServerPayload(int64 X, int64 Y, int64 Z, uint8 Vx, uint8 Vy, uint8 Vz, uint8 Type, const std::vector<uint8>& Extra)
{
	std::vector<uint8> Payload;
	PutInt64(Payload, X);
	PutInt64(Payload, Y);
	PutInt64(Payload, Z);
	Payload.insert(Payload.end(), {Vx, Vy, Vz, Type});
	Payload.insert(Payload.end(), Extra.begin(), Extra.end());
	return Payload;
}

// Decoding through an exact-size copy, so reading past the payload shows under the address sanitizer.
template <typename TMessage, typename TDecode>
bool DecodeExact(const std::vector<uint8>& Payload, size_t Size, TMessage& Out, TDecode Decode)
{
	// Size 0 still allocates one byte, so the decoder gets a real pointer and must refuse by
	// length alone. Size must not exceed the payload's length, because the copy reads that many
	// bytes from it.
	std::unique_ptr<uint8[]> Exact(new uint8[Size ? Size : 1]);
	if (Size)
	{
		std::memcpy(Exact.get(), Payload.data(), Size);
	}
	return Decode(Exact.get(), Size, Out);
}

TEST(GameDataVoxelMessages, RequestLayoutWithAndWithoutState)
{
	FVoxelState State;
	State.FaceOneDirection = 4;
	State.Rotation = 3;
	State.AtlasOverride = 0x0102030405060708;
	State.bIsVLO = true;
	// Voxel indices are clamped to 0..15: -3 becomes 0, 7 stays and 99 becomes 15. The state is
	// passed but switched off, so the message ends after 24 + 3 + 1 = 28 bytes. The chunk
	// coordinate 2^40 would be lost if cut to 32 bits.
	const std::vector<uint8> Bare = FVoxelMessages::EncodeUpdateRequest(-2, 3, int64(1) << 40, -3, 7, 99, 42, State, false);
	ASSERT_EQ(Bare.size(), 28u);
	const std::vector<uint8> Expected = ServerPayload(-2, 3, int64(1) << 40, 0, 7, 15, 42, {});
	EXPECT_EQ(Bare, Expected);

	const std::vector<uint8> Full = FVoxelMessages::EncodeUpdateRequest(1, 1, 1, 1, 14, 15, 9, State, true);
	// The 28 bare bytes plus a 24-byte state image.
	ASSERT_EQ(Full.size(), 52u);
	EXPECT_EQ(Full[24], 1);
	EXPECT_EQ(Full[25], 14);
	EXPECT_EQ(Full[26], 15);
	EXPECT_EQ(Full[28], 1);
	EXPECT_EQ(Full[29], 4);
	EXPECT_EQ(Full[30], 3);
	// Padding must be zero rather than leftover memory.
	for (size_t Pad = 31; Pad < 36; ++Pad)
	{
		EXPECT_EQ(Full[Pad], 0) << Pad;
	}
	// The lowest byte of 0x0102030405060708 comes first.
	const uint8 Atlas[8] = {8, 7, 6, 5, 4, 3, 2, 1};
	EXPECT_EQ(std::memcmp(&Full[36], Atlas, 8), 0);
	EXPECT_EQ(Full[44], 1);
	for (size_t Pad = 45; Pad < 52; ++Pad)
	{
		EXPECT_EQ(Full[Pad], 0) << Pad;
	}
}

TEST(GameDataVoxelMessages, ResponseNeedsTwentySevenBytesAndIndicesInTheChunk)
{
	const std::vector<uint8> Payload = ServerPayload(-5, 6, -7, 1, 2, 3, 0, {});
	FVoxelUpdateResponseMessage Out;
	const auto Decode = [](const uint8* P, size_t N, FVoxelUpdateResponseMessage& M) {
		return FVoxelMessages::DecodeUpdateResponse(P, N, M);
	};
	// 27 bytes end with the last voxel index, so a response is complete without the type byte.
	for (size_t Size = 0; Size < 27; ++Size)
	{
		EXPECT_FALSE(DecodeExact(Payload, Size, Out, Decode)) << Size;
	}
	ASSERT_TRUE(DecodeExact(Payload, 27, Out, Decode));
	EXPECT_EQ(Out.ChunkX, -5);
	EXPECT_EQ(Out.ChunkY, 6);
	EXPECT_EQ(Out.ChunkZ, -7);
	EXPECT_EQ(Out.Vx, 1);
	EXPECT_EQ(Out.Vy, 2);
	EXPECT_EQ(Out.Vz, 3);
	// Index 16 is the first outside the chunk. Decoding refuses it, whereas encoding clamps.
	EXPECT_FALSE(DecodeExact(ServerPayload(0, 0, 0, 16, 0, 0, 0, {}), 27, Out, Decode));
}

// One notification and its outcome. bHasState and bDefaultState are separate because a state can
// be reported as present and still hold default values.
struct FNotificationCase
{
	const char* Name;
	std::vector<uint8> Extra;
	bool bDecodes;
	bool bHasState;
	bool bDefaultState;
};

TEST(GameDataVoxelMessagesTable, NotificationLengthsDecideTheState)
{
	std::vector<uint8> Image(24, 0);
	Image[0] = 1;
	Image[1] = 5;
	Image[8] = 3;
	// The flag byte is 2 and is still expected to read as true, so it need not be exactly 1.
	Image[16] = 2;
	std::vector<uint8> WithTrailer = Image;
	// Eight filler bytes bring the message to 28 + 32 = 60, the first length in the table whose
	// state is used.
	WithTrailer.resize(32, 0xCC);
	std::vector<uint8> NotVersion1 = WithTrailer;
	NotVersion1[0] = 0;
	const FNotificationCase Cases[] = {
		{"bare change (28 bytes)", {}, true, false, true},
		{"state without the trailer (52 bytes)", Image, true, false, true},
		{"59 bytes", std::vector<uint8>(WithTrailer.begin(), WithTrailer.begin() + 31), true, false, true},
		{"60 bytes with a state", WithTrailer, true, true, false},
		{"60 bytes, version byte 0", NotVersion1, true, true, true},
	};
	const auto Decode = [](const uint8* P, size_t N, FVoxelUpdateNotificationMessage& M) {
		return FVoxelMessages::DecodeUpdateNotification(P, N, M);
	};
	for (const FNotificationCase& Case : Cases)
	{
		const std::vector<uint8> Payload = ServerPayload(11, -12, 13, 15, 0, 7, 200, Case.Extra);
		FVoxelUpdateNotificationMessage Out;
		// Checked first, since the fields mean nothing if decoding went wrong.
		ASSERT_EQ(DecodeExact(Payload, Payload.size(), Out, Decode), Case.bDecodes) << Case.Name;
		EXPECT_EQ(Out.Cx, 11);
		EXPECT_EQ(Out.Cy, -12);
		EXPECT_EQ(Out.Cz, 13);
		EXPECT_EQ(Out.Vx, 15);
		EXPECT_EQ(Out.Vz, 7);
		EXPECT_EQ(Out.VoxelType, 200);
		EXPECT_EQ(Out.bHasState, Case.bHasState) << Case.Name;
		if (Case.bDefaultState)
		{
			EXPECT_EQ(Out.VoxelState, FVoxelState()) << Case.Name;
		}
		else
		{
			EXPECT_EQ(Out.VoxelState.FaceOneDirection, 5);
			EXPECT_EQ(Out.VoxelState.AtlasOverride, 3);
			EXPECT_TRUE(Out.VoxelState.bIsVLO);
		}
	}
	const std::vector<uint8> Bare = ServerPayload(1, 2, 3, 4, 5, 6, 7, {});
	// Unlike a response, a notification needs its type byte, so 27 bytes are still too few.
	for (size_t Size = 0; Size < 28; ++Size)
	{
		FVoxelUpdateNotificationMessage Out;
		EXPECT_FALSE(DecodeExact(Bare, Size, Out, Decode)) << Size;
	}
	FVoxelUpdateNotificationMessage Out;
	EXPECT_FALSE(DecodeExact(ServerPayload(1, 2, 3, 0, 0, 255, 7, {}), 28, Out, Decode));
}
} // namespace

/*
 * Pins the byte layout of an actor update and follows such updates from the datagram to the
 * recorded remote player. The payload tests write or change bytes at fixed offsets through small
 * little-endian helpers, then compare them with what the builder writes or check what the decoder
 * makes of them. A 60-byte front part holds three chunk coordinates, the id and the state length,
 * and the 104-byte state follows it. The delivery test frames built payloads in pooled buffers and
 * hands them to the parser, so builder, parser and decoder have to agree on the format.
 */
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/MessageType.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/NetworkTestFixtures.h"
#include "Network/Services/GameData/ActorServiceSubsystem.h"
#include "Player/PlayersTestWorld.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Exactly 32 characters, so the id fills its field with no zero byte to end it. The mixed case
// shows that the bytes are carried over unchanged.
const std::string Id = "0123456789abcdef0123456789ABCDEF";

// Writes the lowest byte first whatever the byte order of the machine. The cast to unsigned keeps
// the bit pattern of negative values, so -3 becomes FD followed by seven FF bytes. The vector must
// already reach past Offset + 7, as nothing here grows it.
void PutInt64(std::vector<uint8>& Out, size_t Offset, int64 Value)
{
	for (int32 Index = 0; Index < 8; ++Index)
	{
		Out[Offset + Index] = static_cast<uint8>(static_cast<uint64>(Value) >> (8 * Index));
	}
}

// Stores the bit pattern of the double, not its value converted to an integer.
void PutDouble(std::vector<uint8>& Out, size_t Offset, double Value)
{
	PutInt64(Out, Offset, std::bit_cast<int64>(Value));
}

void PutFloat(std::vector<uint8>& Out, size_t Offset, float Value)
{
	const uint32 Bits = std::bit_cast<uint32>(Value);
	for (int32 Index = 0; Index < 4; ++Index)
	{
		Out[Offset + Index] = static_cast<uint8>(Bits >> (8 * Index));
	}
}

// Differs from a default state in many fields, so a skipped field shows up. The numbers all have
// an exact binary form, which lets the tests compare them with plain equality.
FActorState SampleState()
{
	FActorState State;
	State.Position = FVector(10.0, -20.0, 30.5);
	State.Rotation = FRotator(1.5, -90.0, 180.0);
	State.Velocity = FVector(600.0, 0.25, -981.0);
	State.bIsNPC = false;
	State.bIsJumping = true;
	State.bTraversal = true;
	State.ObstacleDepth = 12.5f;
	State.ObstacleHeight = -3.0f;
	State.ActionType = EActionType::Mantle;
	State.bCrouch = true;
	State.Gait = EGait::Sprint;
	State.CharacterType = ECharacterType::QuinnCharacter;
	return State;
}
} // namespace

// Every offset comes from the payload and state tables, not from the writer.
TEST(ActorServicePayload, GoldenPayloadBuiltByHand)
{
	// The size is 24 bytes of chunk coordinates, 32 of id, 4 of state length and 104 of state.
	// Starting from zeros also fixes the padding, which the lines below never write.
	std::vector<uint8> Expected(164, 0);
	PutInt64(Expected, 0, 1);
	PutInt64(Expected, 8, 2);
	PutInt64(Expected, 16, -3);
	std::memcpy(Expected.data() + 24, Id.data(), 32);
	// The low byte of the four-byte state length; the upper three stay zero.
	Expected[56] = 104;
	// Start of the state: offsets after S are relative to it, while other tests use absolute ones,
	// so S + 80 here is byte 140 there.
	const size_t S = 60;
	Expected[S + 0] = 1;
	// The doubles start at 8 rather than 1, which leaves seven padding bytes after the first byte
	// of the state.
	PutDouble(Expected, S + 8, 10.0);
	PutDouble(Expected, S + 16, -20.0);
	PutDouble(Expected, S + 24, 30.5);
	PutDouble(Expected, S + 32, 1.5);
	PutDouble(Expected, S + 40, -90.0);
	PutDouble(Expected, S + 48, 180.0);
	PutDouble(Expected, S + 56, 600.0);
	PutDouble(Expected, S + 64, 0.25);
	PutDouble(Expected, S + 72, -981.0);
	Expected[S + 80] = 0;
	Expected[S + 81] = 0;
	Expected[S + 82] = 1;
	Expected[S + 83] = 0;
	Expected[S + 84] = 0;
	Expected[S + 85] = 1;
	// The six flags end at S + 85, so two padding bytes come before this float.
	PutFloat(Expected, S + 88, 12.5f);
	PutFloat(Expected, S + 92, -3.0f);
	// The last four bytes in use are the action type, the crouch flag, the gait and the character
	// type. Four more padding bytes bring the state to 104.
	Expected[S + 96] = 3;
	Expected[S + 97] = 1;
	Expected[S + 98] = 2;
	Expected[S + 99] = 2;

	EXPECT_EQ(UActorServiceSubsystem::BuildActorUpdatePayload(1, 2, -3, Id, SampleState()), Expected);
}

TEST(ActorServicePayload, DefaultStateBytes)
{
	const std::vector<uint8> Payload = UActorServiceSubsystem::BuildActorUpdatePayload(0, 0, 0, Id, FActorState());
	ASSERT_EQ(Payload.size(), 164u);
	EXPECT_EQ(Payload[60], 1);
	// An actor is an NPC unless the state says otherwise.
	EXPECT_EQ(Payload[140], 1);
	// The default gait is Run, stored as 1.
	EXPECT_EQ(Payload[158], 1);
	// These are the padding bytes, at the front, before the floats and at the end, apart from 64
	// to 67, which also belong to the front gap. Stray memory there would make equal states encode
	// differently.
	for (size_t Offset : {61, 62, 63, 64, 65, 66, 67, 146, 147, 160, 161, 162, 163})
	{
		EXPECT_EQ(Payload[Offset], 0) << Offset;
	}
}

// An id of another length must not shift the state: the field is always 32 bytes.
TEST(ActorServicePayload, IdFieldIsAlwaysThirtyTwoBytes)
{
	// Too short, empty and too long: the first two are filled up with zeros, the last is cut after
	// 32 characters.
	for (const std::string& OddId : {std::string("short"), std::string(), std::string(40, 'x')})
	{
		const std::vector<uint8> Payload = UActorServiceSubsystem::BuildActorUpdatePayload(5, 6, 7, OddId, SampleState());
		ASSERT_EQ(Payload.size(), 164u);
		// The state length sits right behind the id, so an id field of any other size would move
		// it away from byte 56.
		EXPECT_EQ(UFL_Serialization::ReadLittleEndian(Payload.data() + 56, 4), 104u);
		EXPECT_EQ(Payload[60], 1);
		const std::optional<FActorUpdateStruct> Decoded = UActorServiceSubsystem::DecodeActorUpdatePayload(Payload);
		ASSERT_TRUE(Decoded.has_value());
		EXPECT_EQ(Decoded->UUID, OddId.substr(0, 32));
		EXPECT_EQ(Decoded->State.Position.Z, 30.5);
	}
}

TEST(ActorServicePayload, DecodeRoundTripAndShortPayloads)
{
	const std::vector<uint8> Full = UActorServiceSubsystem::BuildActorUpdatePayload(-1, 2, 3, Id, SampleState());
	const std::optional<FActorUpdateStruct> Decoded = UActorServiceSubsystem::DecodeActorUpdatePayload(Full);
	ASSERT_TRUE(Decoded.has_value());
	EXPECT_EQ(Decoded->Version, 1);
	EXPECT_EQ(Decoded->ChunkX, -1);
	EXPECT_EQ(Decoded->ChunkY, 2);
	EXPECT_EQ(Decoded->ChunkZ, 3);
	EXPECT_EQ(Decoded->UUID, Id);
	EXPECT_EQ(Decoded->State.Velocity.Z, -981.0);
	EXPECT_EQ(Decoded->State.Gait, EGait::Sprint);
	EXPECT_TRUE(Decoded->State.bCrouch);

	// One byte less than the 60 of the front part, so there is no complete update to read.
	EXPECT_FALSE(UActorServiceSubsystem::DecodeActorUpdatePayload(std::vector<uint8>(Full.begin(), Full.begin() + 59)));
	// The front part is whole but only 40 of the 104 state bytes are there. The update is still
	// accepted with its id and chunk, and the state falls back to defaults as a whole: X stays 0
	// although its eight bytes, 68 to 75, did arrive.
	const std::optional<FActorUpdateStruct> Partial =
		UActorServiceSubsystem::DecodeActorUpdatePayload(std::vector<uint8>(Full.begin(), Full.begin() + 100));
	ASSERT_TRUE(Partial.has_value());
	EXPECT_EQ(Partial->UUID, Id);
	EXPECT_EQ(Partial->ChunkX, -1);
	EXPECT_EQ(Partial->State.Position.X, 0.0);
	EXPECT_TRUE(Partial->State.bIsNPC);
	EXPECT_EQ(Partial->State.Gait, EGait::Run);

	std::vector<uint8> ShortId = Full;
	// The first zero byte ends the id, even with more characters behind it.
	ShortId[24 + 10] = 0;
	EXPECT_EQ(UActorServiceSubsystem::DecodeActorUpdatePayload(ShortId)->UUID, Id.substr(0, 10));
}

// Received flag bytes other than 0 and 1 mean true; padding is ignored.
TEST(ActorServicePayload, FlagsAreAnyNonZeroByteAndPaddingIsIgnored)
{
	std::vector<uint8> Payload = UActorServiceSubsystem::BuildActorUpdatePayload(0, 0, 0, Id, FActorState());
	// The six flags in a row and the crouch flag at 60 + 97 = 157. The values written run from 142
	// to 159, so none is a plain 0 or 1.
	for (size_t Offset : {140, 141, 142, 143, 144, 145, 157})
	{
		Payload[Offset] = static_cast<uint8>(2 + Offset);
	}
	for (size_t Offset : {61, 67, 146, 147, 160, 163})
	{
		Payload[Offset] = 0xAB;
	}
	const FActorState State = UActorServiceSubsystem::DecodeActorUpdatePayload(Payload)->State;
	EXPECT_TRUE(State.bIsNPC);
	EXPECT_TRUE(State.bIsFlying);
	EXPECT_TRUE(State.bIsJumping);
	EXPECT_TRUE(State.bIsFalling);
	EXPECT_TRUE(State.bJustLanded);
	EXPECT_TRUE(State.bTraversal);
	EXPECT_TRUE(State.bCrouch);
	// A bool read back as exactly true, so comparisons and branches behave.
	EXPECT_EQ(State.bIsFlying, true);
	// Re-encoding writes 1 and clean padding.
	const std::vector<uint8> Clean = UActorServiceSubsystem::BuildActorUpdatePayload(0, 0, 0, Id, State);
	EXPECT_EQ(Clean[141], 1);
	EXPECT_EQ(Clean[146], 0);
}

TEST(ActorServicePayload, NonFiniteUpdatesAreDropped)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	// The nine doubles of position, rotation and velocity, 8 bytes apart from 60 + 8 = 68 on. One
	// bad component is enough to lose the whole update.
	for (size_t Offset : {68u, 76u, 84u, 92u, 100u, 108u, 116u, 124u, 132u})
	{
		for (double Bad : {NaN, Inf, -Inf})
		{
			std::vector<uint8> Payload = UActorServiceSubsystem::BuildActorUpdatePayload(0, 0, 0, Id, FActorState());
			PutDouble(Payload, Offset, Bad);
			EXPECT_FALSE(UActorServiceSubsystem::DecodeActorUpdatePayload(Payload)) << Offset;
		}
	}
	std::vector<uint8> Payload = UActorServiceSubsystem::BuildActorUpdatePayload(0, 0, 0, Id, FActorState());
	// Byte 148 is the obstacle depth, 60 + 88: the floats are checked as well as the doubles.
	PutFloat(Payload, 148, std::numeric_limits<float>::quiet_NaN());
	EXPECT_FALSE(UActorServiceSubsystem::DecodeActorUpdatePayload(Payload));
}

// A received datagram of type 45 goes through the message parser to the actor service, which decodes it and hands
// it to the remote actor manager: the id, the chunk and the state the manager records are the ones sent.
TEST(ActorServiceDelivery, Message45ReachesTheRemoteActorManagerThroughTheParser)
{
	NetworkTest::FTestGameInstance Game(
		{UMessageBufferPoolSubsystem::StaticClass(), UNetworkMessageParser::StaticClass(), UActorServiceSubsystem::StaticClass()}, false);
	Game.PostSubsystemInitAll();
	UMessageBufferPoolSubsystem* Pool = Game.Get<UMessageBufferPoolSubsystem>();
	UNetworkMessageParser* Parser = Game.Get<UNetworkMessageParser>();
	UActorServiceSubsystem* Actors = Game.Get<UActorServiceSubsystem>();
	FPlayersTestWorld Players;
	Actors->SetNPCManager(Players.Remote);
	// Both events feed one list, so the wait below works the same for a first appearance and for a
	// later update.
	std::vector<std::pair<std::string, FVector>> Heard;
	Players.Remote->SpawnNPC.AddLambda([&Heard](const std::string& Id, const FVector& Location) { Heard.emplace_back(Id, Location); });
	Players.Remote->UpdateNPC.AddLambda([&Heard](const std::string& Id, const FVector& Location) { Heard.emplace_back(Id, Location); });

	struct FCase
	{
		const char* Name;
		std::string Id;
		int64 ChunkX, ChunkY, ChunkZ;
		// Bytes after the 164 of the update that still count as payload, and bytes after the payload.
		size_t ExtraPayload;
		size_t Trailing;
	};
	// Each case has its own id, so its first message meets a player the manager does not know yet.
	const std::vector<FCase> Cases = {
		{"exact payload", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1, -2, 3, 0, 0},
		{"longer payload and trailing bytes", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", -4, 0, 2, 36, 32},
	};
	FActorState State;
	State.Position = FVector(10.0, -20.0, 30.5);
	State.Rotation = FRotator(0.0, 135.0, 0.0);
	State.Velocity = FVector(600.0, 0.25, 0.0);
	State.bIsNPC = false;
	State.bCrouch = true;
	State.Gait = EGait::Walk;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::vector<uint8> Payload = UActorServiceSubsystem::BuildActorUpdatePayload(Case.ChunkX, Case.ChunkY, Case.ChunkZ, Case.Id, State);
		// These bytes are counted in the length field, so the decoder sees a payload of 200 bytes
		// and must ignore what follows the first 164.
		Payload.insert(Payload.end(), Case.ExtraPayload, 0x11);
		// The first message makes the player appear, the second updates its recorded state.
		for (int32 Message = 0; Message < 2; ++Message)
		{
			std::vector<uint8>* Buffer = Pool->AcquireBuffer();
			ASSERT_NE(Buffer, nullptr);
			*Buffer = {static_cast<uint8>(EMessageType::ACTOR_UPDATE_NOTIFICATION_UDP)};
			// The length covers the payload only. The trailing bytes are left out of it, so the
			// parser has to go by this field and not by the size of the datagram.
			UFL_Serialization::AppendLittleEndian(*Buffer, static_cast<uint32>(Payload.size()), 4);
			Buffer->insert(Buffer->end(), Payload.begin(), Payload.end());
			Buffer->insert(Buffer->end(), Case.Trailing, 0xEE);
			const size_t Before = Heard.size();
			Parser->ParseMessage(*Buffer);
			// Pumps until a new event is heard, since the result may not be there yet when
			// ParseMessage returns.
			ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return Heard.size() > Before; }));
		}

		EXPECT_EQ(Heard.back().first, Case.Id);
		// A chunk is 1600 units wide and the sent position is relative to it. Chunk (1, -2, 3)
		// with (10, -20, 30.5) gives (1610, -3220, 4830.5).
		const FVector Expected(Case.ChunkX * 1600.0 + 10.0, Case.ChunkY * 1600.0 - 20.0, Case.ChunkZ * 1600.0 + 30.5);
		EXPECT_EQ(Heard.back().second, Expected);
		const FRemoteInstanceData* Record = Players.Instances->FindRemoteInstance(Case.Id);
		ASSERT_NE(Record, nullptr);
		EXPECT_EQ(Record->RemoteActorState.Velocity, State.Velocity);
		EXPECT_TRUE(Record->RemoteActorState.bCrouch);
		// The record keeps the yaw turned back by 90 degrees: 135 is sent and 45 is stored.
		EXPECT_DOUBLE_EQ(Record->RemoteActorState.LastKnownRotation.Yaw, 135.0 - 90.0);
		EXPECT_DOUBLE_EQ(Record->RemoteActorState.LastKnownLocation.X, Expected.X);
		EXPECT_DOUBLE_EQ(Record->RemoteActorState.LastKnownLocation.Y, Expected.Y);
	}
	// The test itself gives none of its four buffers back, so this count depends on the delivery
	// path releasing them.
	EXPECT_EQ(Pool->GetNumFreeBuffers(), 200);
	EXPECT_EQ(Actors->GetNumUpdatesDropped(), 0);
}

// Message 50: the record images against hand-written fixtures, the payload layout, the table of malformed
// payloads the reader refuses, and delivery of received events to the level's manager on the game thread.
#include "GameObjects/GameObjectRecords.h"
#include "GameObjectsTestWorld.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Expected image of an active state at version 1. Bytes 0 to 7 are the header word, byte 8 holds
// the version, byte 9 the active flag, and the six bytes after them are zero padding. The record
// tests compare it directly, and the payload test expects the same 16 bytes at offset 70.
const uint8 GoldenActiveState[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Location (1.5, -2, 100), rotation (0, 90, 0), scale 1, timestamp 1700000000123, version 1, velocity (1, 0, 0),
// initial speed 1500.
const uint8 GoldenBall[128] = {
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // header word
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, // 8
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, // 16
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x40, // 24
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 32 pitch
	0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x56, 0x40, // 40 yaw
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 48 roll
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // 56 scale
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // 64
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // 72
	0x7B, 0x68, 0xE5, 0xCF, 0x8B, 0x01, 0x00, 0x00, // 80 timestamp
	0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 88 version, padding
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // 96 velocity
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 104
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 112
	0x00, 0x80, 0xBB, 0x44, 0x00, 0x00, 0x00, 0x00, // 120 initial speed, padding
};

// The same ball as the byte fixture, as a struct. Scale and version are not set here, so the
// fixture's scale of 1 and version of 1 also pin the defaults of FBallState: changing a default
// breaks the image comparison.
FBallState GoldenBallState()
{
	FBallState Ball;
	Ball.Location = FVector(1.5, -2.0, 100.0);
	Ball.Rotation = FRotator(0.0, 90.0, 0.0);
	Ball.Timestamp = 1700000000123;
	Ball.Velocity = FVector(1.0, 0.0, 0.0);
	Ball.InitialSpeed = 1500.0f;
	return Ball;
}

// Exactly 32 characters, so it fills the id field at payload bytes 32 to 63 with no zero after it.
// Code that reads it back has to stop by length, not by a terminator.
const std::string HexId = "0123456789ABCDEF0123456789ABCDEF";

// Copies the raw bits, which keeps NaN and infinity intact. Record fields start at payload offset
// 70, so a double at record offset 8 sits at 78, which is not a multiple of 8; memcpy avoids an
// unaligned store. The caller must keep Offset + 8 within the payload.
void WriteDoubleAt(std::vector<uint8>& Payload, size_t Offset, double Value)
{
	std::memcpy(Payload.data() + Offset, &Value, sizeof(Value));
}
} // namespace

// Checks writer and reader separately against fixed bytes. A round trip alone would still pass if
// both sides moved a field to the same wrong offset.
TEST(GameObjectRecords, ImagesMatchTheHandWrittenFixtures)
{
	FGameObjectState Active;
	Active.bIsActive = true;
	uint8 State[16];
	// The buffer starts as 0xAB so that a header or padding byte the writer leaves untouched shows
	// up as a mismatch instead of passing as a zero by luck.
	std::memset(State, 0xAB, sizeof(State));
	FGameObjectRecords::WriteGameObjectState(Active, State);
	EXPECT_EQ(0, std::memcmp(State, GoldenActiveState, 16));

	uint8 Ball[128];
	std::memset(Ball, 0xAB, sizeof(Ball));
	FGameObjectRecords::WriteBallState(GoldenBallState(), Ball);
	for (int32 Index = 0; Index < 128; ++Index)
	{
		// Comparing byte by byte names the offset that differs, which leads straight to the field
		// in the fixture's offset comments.
		EXPECT_EQ(Ball[Index], GoldenBall[Index]) << "ball image byte " << Index;
	}

	// Reading skips the header word and padding, whatever they hold; any non-zero byte is true.
	uint8 Noisy[128];
	std::memcpy(Noisy, GoldenBall, 128);
	std::memset(Noisy, 0xEE, 8);
	// Bytes 89 to 95 follow the one-byte version at 88. If the version were read as a wider
	// integer, this noise would get into it and the expected 1 would fail.
	std::memset(Noisy + 89, 0xEE, 7);
	std::memset(Noisy + 124, 0xEE, 4);
	const std::optional<FBallState> Read = FGameObjectRecords::ReadBallState(Noisy);
	ASSERT_TRUE(Read.has_value());
	EXPECT_EQ(Read->Location, FVector(1.5, -2.0, 100.0));
	EXPECT_EQ(Read->Rotation, FRotator(0.0, 90.0, 0.0));
	EXPECT_EQ(Read->Scale, FVector(1.0, 1.0, 1.0));
	EXPECT_EQ(Read->Timestamp, 1700000000123);
	EXPECT_EQ(Read->Version, 1);
	EXPECT_EQ(Read->Velocity, FVector(1.0, 0.0, 0.0));
	EXPECT_EQ(Read->InitialSpeed, 1500.0f);

	uint8 Flags[16];
	std::memset(Flags, 0x5A, 16);
	Flags[8] = 3;
	// 0x80 has its lowest bit clear and is not 1, so a reader that tested for 1 or for bit 0 would
	// wrongly report an inactive state.
	Flags[9] = 0x80;
	const FGameObjectState FromFlags = FGameObjectRecords::ReadGameObjectState(Flags);
	EXPECT_EQ(FromFlags.Version, 3);
	EXPECT_TRUE(FromFlags.bIsActive);
	Flags[9] = 0;
	EXPECT_FALSE(FGameObjectRecords::ReadGameObjectState(Flags).bIsActive);
}

// Pins the offsets shared by both kinds of event: map id at 0, chunk coordinates at 8, 16 and 24,
// id at 32, event type at 64, record size at 66 and the record itself at 70.
TEST(GameObjectsPayload, ActivationAndBallLayout)
{
	FGameObjectState On;
	On.bIsActive = true;
	const std::vector<uint8> Light =
		UGameObjectsServiceSubsystem::BuildActivationPayload(7, 2, 0, -1, HexId, static_cast<int16>(EEventType::Light), On);
	// 70 bytes before the record plus the 16-byte state record make 86; with the 128-byte ball
	// record the total is 198.
	ASSERT_EQ(Light.size(), 86u);
	EXPECT_EQ(Light[0], 7);
	EXPECT_EQ(Light[8], 2);
	// -1 as a little-endian int64.
	for (int32 Index = 24; Index < 32; ++Index)
	{
		EXPECT_EQ(Light[Index], 0xFF);
	}
	EXPECT_EQ(std::string(Light.begin() + 32, Light.begin() + 64), HexId);
	// The event type takes two bytes, low byte first, so Light is 2 followed by 0. The four bytes
	// after it hold the record's length, 16 here and 128 for a ball.
	EXPECT_EQ(Light[64], 2);
	EXPECT_EQ(Light[65], 0);
	EXPECT_EQ((std::vector<uint8>(Light.begin() + 66, Light.begin() + 70)), (std::vector<uint8>{16, 0, 0, 0}));
	EXPECT_EQ(0, std::memcmp(Light.data() + 70, GoldenActiveState, 16));

	const std::vector<uint8> Ball = UGameObjectsServiceSubsystem::BuildBallPayload(7, 0, 0, 0, "BALL_THROW", GoldenBallState());
	ASSERT_EQ(Ball.size(), 198u);
	EXPECT_EQ(Ball[64], 0);
	EXPECT_EQ((std::vector<uint8>(Ball.begin() + 66, Ball.begin() + 70)), (std::vector<uint8>{128, 0, 0, 0}));
	EXPECT_EQ(0, std::memcmp(Ball.data() + 70, GoldenBall, 128));
	// A short name is zero-padded to 32 bytes, so the event type stays at 64.
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(Ball.data() + 32)), "BALL_THROW");
	// Last byte of the id field. The name fills bytes 32 to 41, so 42 to 63 are padding; the
	// string built above ends at the first of these zeros.
	EXPECT_EQ(Ball[63], 0);

	const std::optional<UGameObjectsServiceSubsystem::FEventNotification> Decoded =
		UGameObjectsServiceSubsystem::DecodeEventNotification(Ball);
	ASSERT_TRUE(Decoded.has_value());
	EXPECT_EQ(Decoded->Type, EEventType::Ball);
	// The decoded id has no padding left: std::string equality counts embedded zeros, so a
	// 32-character result would not match these ten characters.
	EXPECT_EQ(Decoded->Id, "BALL_THROW");
	EXPECT_EQ(Decoded->Ball.Timestamp, 1700000000123);
}

// An id of the wrong length must not move the fields behind it. The 36-character case loses its
// last four characters, while the empty one leaves 32 zeros and still decodes as an empty id.
TEST(GameObjectsPayload, IdsOfOtherLengthsKeepTheLayout)
{
	FGameObjectState On;
	On.bIsActive = true;
	const struct
	{
		const char* Name;
		std::string Id;
		std::string Expected;
	} Cases[] = {
		{"32 hex digits", HexId, HexId},
		{"empty", "", ""},
		{"short", "door-1", "door-1"},
		{"long is cut at 32", HexId + "FFFF", HexId},
	};
	for (const auto& Case : Cases)
	{
		const std::vector<uint8> Payload =
			UGameObjectsServiceSubsystem::BuildActivationPayload(1, 0, 0, 0, Case.Id, static_cast<int16>(EEventType::Door), On);
		ASSERT_EQ(Payload.size(), 86u) << Case.Name;
		EXPECT_EQ(Payload[64], 1) << Case.Name;
		// Record offset 9, the active flag: 70 + 9 = 79. Finding it here shows that the record did
		// not shift with the length of the id.
		EXPECT_EQ(Payload[79], 1) << Case.Name;
		const auto Decoded = UGameObjectsServiceSubsystem::DecodeEventNotification(Payload);
		ASSERT_TRUE(Decoded.has_value()) << Case.Name;
		EXPECT_EQ(Decoded->Id, Case.Expected) << Case.Name;
		EXPECT_TRUE(Decoded->State.bIsActive) << Case.Name;
	}
}

// Starts from two valid payloads and spoils one property per case, so a refusal points to that
// property. The full payloads are in the table as well, to show that the starting points are
// accepted.
TEST(GameObjectsPayload, MalformedPayloadsAreRefused)
{
	FGameObjectState On;
	On.bIsActive = true;
	const std::vector<uint8> Activation =
		UGameObjectsServiceSubsystem::BuildActivationPayload(1, 0, 0, 0, HexId, static_cast<int16>(EEventType::Checkpoint), On);
	const std::vector<uint8> Ball = UGameObjectsServiceSubsystem::BuildBallPayload(1, 0, 0, 0, "BALL", GoldenBallState());
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	// The helpers take the bytes by value, so each case gets its own copy and the two base
	// payloads stay intact. Cutting leaves the size field at 66 unchanged: the 80-byte activation
	// still announces 16 record bytes but carries 10. It is accepted because those ten reach
	// through the version at 78 and the flag at 79.
	auto Cut = [](std::vector<uint8> Bytes, size_t Size) {
		Bytes.resize(Size);
		return Bytes;
	};
	auto WithType = [](std::vector<uint8> Bytes, uint8 Type) {
		Bytes[64] = Type;
		return Bytes;
	};
	auto WithDouble = [](std::vector<uint8> Bytes, size_t RecordOffset, double Value) {
		WriteDoubleAt(Bytes, 70 + RecordOffset, Value);
		return Bytes;
	};
	auto WithSpeed = [](std::vector<uint8> Bytes, float Value) {
		// The speed is a four-byte float at record offset 120, so it needs its own helper: writing
		// a double there would also overwrite the padding at 124.
		std::memcpy(Bytes.data() + 70 + 120, &Value, sizeof(Value));
		return Bytes;
	};
	const struct
	{
		const char* Name;
		std::vector<uint8> Payload;
		bool bAccepted;
	} Cases[] = {
		{"empty", {}, false},
		{"65 bytes", Cut(Activation, 65), false},
		{"66 bytes, no record", Cut(Activation, 66), false},
		{"activation of 79 bytes", Cut(Activation, 79), false},
		{"activation of 80 bytes", Cut(Activation, 80), true},
		{"activation in full", Activation, true},
		{"ball of 197 bytes", Cut(Ball, 197), false},
		{"ball of 198 bytes", Ball, true},
		{"event type 7", WithType(Activation, 7), false},
		{"event type 4", WithType(Activation, 4), false},
		{"ball type on an activation's 86 bytes", WithType(Activation, 0), false},
		{"NaN location", WithDouble(Ball, 8, NaN), false},
		{"infinite yaw", WithDouble(Ball, 40, Inf), false},
		{"NaN scale", WithDouble(Ball, 64, NaN), false},
		{"infinite velocity", WithDouble(Ball, 104, -Inf), false},
		{"NaN speed", WithSpeed(Ball, std::numeric_limits<float>::quiet_NaN()), false},
		{"velocity too large to measure", WithDouble(Ball, 96, 1e308), false},
	};
	for (const auto& Case : Cases)
	{
		// For 1e308 the value itself is finite, but its square overflows a double to infinity, so
		// the vector has no usable length to scale down. That is why it is refused, while the 1e6
		// used below is clamped.
		EXPECT_EQ(UGameObjectsServiceSubsystem::DecodeEventNotification(Case.Payload).has_value(), Case.bAccepted) << Case.Name;
	}

	// Huge but finite speeds and scales are brought down to what a ball may do.
	std::vector<uint8> Fast = WithSpeed(WithDouble(Ball, 96, 1e6), 1e9f);
	WriteDoubleAt(Fast, 70 + 56, 1e12);
	const auto Clamped = UGameObjectsServiceSubsystem::DecodeEventNotification(Fast);
	ASSERT_TRUE(Clamped.has_value());
	EXPECT_FLOAT_EQ(Clamped->Ball.InitialSpeed, FGameObjectRecords::MaxBallSpeed);
	// The limit applies to the length of the velocity vector, so the check measures Size() and not
	// the single component that was changed.
	EXPECT_NEAR(Clamped->Ball.Velocity.Size(), FGameObjectRecords::MaxBallSpeed, 1e-6);
	EXPECT_EQ(Clamped->Ball.Scale.X, FGameObjectRecords::MaxBallScale);
	const auto Backwards = UGameObjectsServiceSubsystem::DecodeEventNotification(WithSpeed(Ball, -50.0f));
	ASSERT_TRUE(Backwards.has_value());
	// A negative speed is finite, so the payload is accepted and the speed is raised to 0 instead
	// of the event being lost.
	EXPECT_EQ(Backwards->Ball.InitialSpeed, 0.0f);
}

TEST(GameObjectsService, ReceivedEventsReachTheManagerOnTheGameThread)
{
	FGameObjectsTestWorld Test(false);
	FGameObjectState On;
	On.bIsActive = true;
	const std::vector<uint8> Activation =
		UGameObjectsServiceSubsystem::BuildActivationPayload(1, 0, 0, 0, HexId, static_cast<int16>(EEventType::Door), On);
	// Without a manager the event is dropped.
	Test.Service->HandleEventNotification(Activation);
	// Read straight after the call with no pumping in between, so a drop for lack of a manager is
	// counted within the call itself.
	EXPECT_EQ(Test.Service->GetNumEventsDropped(), 1);

	AGameObjectsManager* Manager = Test.SpawnManager();
	ASSERT_EQ(Test.Service->GetGameObjectsManager(), Manager) << "the manager registers itself when it begins play";
	std::vector<std::pair<std::string, bool>> Activations;
	std::vector<std::string> Balls;
	Manager->OnGameObjectActivationNotificationReceived.AddLambda(
		[&Activations](std::string Id, const FGameObjectState& State) { Activations.emplace_back(Id, State.bIsActive); });
	Manager->OnBallEventReceived.AddLambda([&Balls](const std::string& Name, const FBallState&) { Balls.push_back(Name); });

	// Decoded on a worker, as the parser's task does; delivered only once the game thread runs its tasks.
	std::thread Worker([&]() {
		Test.Service->HandleEventNotification(Activation);
		Test.Service->HandleEventNotification(UGameObjectsServiceSubsystem::BuildBallPayload(1, 0, 0, 0, "ball-far", GoldenBallState()));
		std::vector<uint8> Bad = Activation;
		Bad[64] = 9;
		Test.Service->HandleEventNotification(Bad);
	});
	// Joining first means the worker has finished with all three events, so the empty list below
	// shows that nothing was delivered from that thread. It also lets the test read the lists
	// without a race.
	Worker.join();
	EXPECT_TRUE(Activations.empty());
	ASSERT_TRUE(NetworkTest::PumpUntil([&]() { return !Activations.empty() && !Balls.empty(); }));
	EXPECT_EQ(Activations.front(), std::make_pair(HexId, true));
	EXPECT_EQ(Balls.front(), "ball-far");
	EXPECT_EQ(Test.Service->GetNumActivationsReceived(), 1);
	EXPECT_EQ(Test.Service->GetNumBallsReceived(), 1);
	// One drop from the call made before the manager existed and one from the payload whose type
	// byte was set to 9.
	EXPECT_EQ(Test.Service->GetNumEventsDropped(), 2);
	// The manager's own binding ran too: "ball-far" starts with the fixed name "BALL" (any case), so a ball flies.
	EXPECT_EQ(Manager->GetNumBallsSpawned(), 1);
}

TEST(GameObjectsService, SendingWritesTheSessionMapAndNeedsATransport)
{
	{
		// Built without a transport, so the request returns false and the sent counter stays at 0.
		// The inner scope destroys this world before the connected one is created.
		FGameObjectsTestWorld Offline(false);
		EXPECT_FALSE(Offline.Service->SendActivationEventRequest(99, 1, 2, 3, HexId, 1, FGameObjectState()));
		EXPECT_EQ(Offline.Service->GetNumEventsSent(), 0);
	}
	FGameObjectsTestWorld Test;
	FGameObjectState On;
	On.bIsActive = true;
	ASSERT_TRUE(Test.Service->SendActivationEventRequest(99, 1, 2, 3, HexId, static_cast<int16>(EEventType::Light), On));
	ASSERT_TRUE(Test.Service->SendTriggerBallEventRequest(4, 5, 6, "BALL", GoldenBallState()));
	const std::vector<std::vector<uint8>> Sent = Test.TakeSentPayloads();
	ASSERT_EQ(Sent.size(), 2u);
	// The session's map id (7), not the argument (99).
	EXPECT_EQ(Sent[0], UGameObjectsServiceSubsystem::BuildActivationPayload(7, 1, 2, 3, HexId, 2, On));
	// The ball request has no map argument at all; 4, 5 and 6 are the chunk coordinates, and the 7
	// again comes from the session. Payloads are taken in sending order, so the activation is at
	// index 0.
	EXPECT_EQ(Sent[1], UGameObjectsServiceSubsystem::BuildBallPayload(7, 4, 5, 6, "BALL", GoldenBallState()));
	EXPECT_EQ(Test.Service->GetNumEventsSent(), 2);
}

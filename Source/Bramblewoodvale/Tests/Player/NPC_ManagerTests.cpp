/*
 * Checks how position updates about other players become drawn instances, and how players that
 * fall silent are removed again. ProcessUpdates may be called from any thread: it filters,
 * converts the position with the published origin offset and posts a task, and nothing is spawned
 * or broadcast until the test world is pumped. Several tests use that gap to move the origin or
 * destroy the actors between the two steps. A recorder collects the broadcasts, while the
 * manager's last-update times decide what the sweep reports.
 */
#include "PlayersTestWorld.h"

#include "Network/NetworkTestFixtures.h"
#include "Network/Services/GameData/ActorServiceSubsystem.h"
#include "Voxels/Core/ChunkSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace
{
// Kept in lower case, so that the filter test can send the same id in upper case and show that the
// comparison ignores case.
const std::string Owner = "0123456789abcdef0123456789abcdef";
const std::string Other = "fedcba9876543210fedcba9876543210";

struct FRecorded
{
	std::vector<std::pair<std::string, FVector>> Spawns;
	std::vector<std::pair<std::string, FVector>> Updates;
	std::vector<std::string> Timeouts;
	// Instances left when each timeout was broadcast.
	std::vector<int32> InstancesAtTimeout;
};

void Record(FPlayersTestWorld& W, FRecorded& Out)
{
	W.Remote->SpawnNPC.AddLambda([&Out](const std::string& Id, const FVector& Location) { Out.Spawns.emplace_back(Id, Location); });
	W.Remote->UpdateNPC.AddLambda([&Out](const std::string& Id, const FVector& Location) { Out.Updates.emplace_back(Id, Location); });
	ATroupeInstanceManager* Instances = W.Instances;
	// The instance count is taken inside the broadcast, since the order of broadcast and removal
	// can no longer be seen once both are done.
	W.Remote->ActorTimeout.AddLambda([&Out, Instances](const std::string& Id) {
		Out.Timeouts.push_back(Id);
		Out.InstancesAtTimeout.push_back(Instances->GetNumRemoteInstances());
	});
}
} // namespace

TEST(NPCManagerTests, FilterTable)
{
	struct FCase
	{
		const char* Name;
		std::string Id;
		bool bGhost;
		bool bLocal;
		bool bAccepted;
	};
	// The player's own id is dropped unless ghosting is on, and so is the echo of a character this
	// client drives. The third row has no id yet, because it is known only after the local
	// instance has been added.
	const FCase Cases[] = {
		{"owner in another letter case", "0123456789ABCDEF0123456789ABCDEF", false, false, false},
		{"owner while ghosting", Owner, true, false, true},
		{"echo of a local character", "", false, true, false},
		{"another player", Other, false, false, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A fresh world for each row, so ids and instances of earlier rows cannot count towards
		// this one.
		FPlayersTestWorld W;
		FRecorded Recorded;
		Record(W, Recorded);
		W.Remote->SetOwnerUUID(Owner);
		W.Remote->SetPlayerGhostEnabled(Case.bGhost);
		std::string Id = Case.Id;
		if (Case.bLocal)
		{
			W.Instances->AddLocalInstance(FTransform(FVector(0.0, 0.0, 0.0)));
			// The relay echoes it in lower case.
			Id = FStringUtils::ToLower(W.Instances->GetLocalInstances().front().UUID);
		}
		W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Id, FVector(1.0, 2.0, 3.0)));
		W.Pump();
		EXPECT_EQ(Recorded.Spawns.size(), Case.bAccepted ? 1u : 0u);
		EXPECT_EQ(W.Instances->GetNumRemoteInstances(), Case.bAccepted ? 1 : 0);
		// A dropped update leaves no time entry, so the sweep never reports it.
		EXPECT_EQ(W.Remote->GetLastUpdateTime(Id) >= 0.0, Case.bAccepted);
	}
}

TEST(NPCManagerTests, SpawnThenUpdateAddsTheChunkOrigin)
{
	FPlayersTestWorld W;
	FRecorded Recorded;
	Record(W, Recorded);
	const FVector Received(10.0, 20.0, 130.0);
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Other, Received, 2, 0, -1));
	W.Pump();
	ASSERT_EQ(Recorded.Spawns.size(), 1u);
	// A chunk is 1600 wide, so chunk (2, 0, -1) adds (3200, 0, -1600) and the result is (3210, 20,
	// -1470).
	const FVector World = Received + FVector(3200.0, 0.0, -1600.0);
	EXPECT_EQ(Recorded.Spawns[0].second, World);
	// The instance is drawn 89 below the reported position, here at Z = -1470 - 89 = -1559.
	EXPECT_EQ(W.DrawnLocation(Other), World - FVector(0.0, 0.0, 89.0));

	// The origin moved one chunk along +X: positions land one chunk nearer the local origin.
	W.Voxels->OriginOffset = FInt64Vector(1, 0, 0);
	// Conversion uses the published snapshot, so assigning OriginOffset has no effect on updates
	// until this call.
	W.Voxels->PublishOriginOffset();
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Other, Received, 2, 0, -1));
	W.Pump();
	ASSERT_EQ(Recorded.Updates.size(), 1u);
	// The same update now lands at X = 3210 - 1600 = 1610. The id is already known, so it counts
	// as an update and the number of spawns stays at one.
	EXPECT_EQ(Recorded.Updates[0].second, World - FVector(1600.0, 0.0, 0.0));
	EXPECT_EQ(Recorded.Spawns.size(), 1u);
}

TEST(NPCManagerTests, EightThreadsSpawnEachIdExactlyOnce)
{
	FPlayersTestWorld W;
	FRecorded Recorded;
	Record(W, Recorded);
	constexpr int32 Threads = 8;
	constexpr int32 Ids = 40;
	constexpr int32 Rounds = 25;
	std::vector<std::thread> Workers;
	for (int32 Thread = 0; Thread < Threads; ++Thread)
	{
		// Thread is captured by value because the loop goes on changing it while the worker runs.
		Workers.emplace_back([&W, Thread]() {
			for (int32 Round = 0; Round < Rounds; ++Round)
			{
				for (int32 Id = 0; Id < Ids; ++Id)
				{
					char Text[33];
					// Each thread starts at its own offset, thread 7 at id 7, so the threads race
					// for the first sight of an id from different places. The 32 digits and the
					// terminator fill the 33 bytes exactly.
					std::snprintf(Text, sizeof(Text), "%032d", (Id + Thread) % Ids);
					W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Text, FVector(Round, Id, 0.0)));
				}
			}
		});
	}
	for (std::thread& Worker : Workers)
	{
		Worker.join();
	}
	// Runs after all joins, so every task has been posted and the totals below are final.
	W.Pump();
	std::map<std::string, int32> SpawnsPerId;
	for (const auto& [Id, Location] : Recorded.Spawns)
	{
		++SpawnsPerId[Id];
	}
	EXPECT_EQ(SpawnsPerId.size(), static_cast<size_t>(Ids));
	for (const auto& [Id, Count] : SpawnsPerId)
	{
		EXPECT_EQ(Count, 1) << Id;
	}
	// 8 threads, 40 ids and 25 rounds make 8000 calls. The first for each id is a spawn, which
	// leaves 7960 updates, so none may be lost or counted twice.
	EXPECT_EQ(Recorded.Updates.size(), static_cast<size_t>(Threads * Ids * Rounds - Ids));
	EXPECT_EQ(W.Remote->GetKnownPlayers().size(), static_cast<size_t>(Ids));
	EXPECT_EQ(W.Instances->GetNumRemoteInstances(), Ids);
}

TEST(NPCManagerTests, SweepRemovesSilentIdsByDoubleSeconds)
{
	FPlayersTestWorld W;
	FRecorded Recorded;
	Record(W, Recorded);
	// 16777216 s plus 1000.3 s: a float holds this only to 2 s, which made ids that kept sending time out.
	W.Clock->AdvanceNanoseconds(300000000ull);
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Other, FVector(0.0, 0.0, 0.0)));
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Owner, FVector(0.0, 0.0, 0.0)));
	W.Pump();
	const double Heard = W.Remote->GetLastUpdateTime(Other);
	EXPECT_DOUBLE_EQ(Heard, FPlatformTime::SecondsOffset + 1000.3);

	// A silence of 1.9 seconds is still within the limit; the sweep below shows that 2.0 is
	// enough.
	W.Remote->RemoveTimedOutActors(Heard + 1.9);
	W.Pump();
	EXPECT_TRUE(Recorded.Timeouts.empty());

	// Owner keeps sending, Other fell silent.
	W.Clock->Advance(1.5);
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Owner, FVector(0.0, 0.0, 0.0)));
	// At this moment Other has been silent for 2.0 seconds but Owner for only 0.5, so a single
	// sweep must tell them apart.
	W.Remote->RemoveTimedOutActors(Heard + 2.0);
	W.Pump();
	ASSERT_EQ(Recorded.Timeouts, std::vector<std::string>{Other});
	// Broadcast before the instance goes.
	EXPECT_EQ(Recorded.InstancesAtTimeout, std::vector<int32>{2});
	EXPECT_EQ(W.Instances->GetNumRemoteInstances(), 1);
	EXPECT_EQ(W.Instances->FindRemoteInstance(Other), nullptr);
	EXPECT_EQ(W.Remote->GetKnownPlayers(), std::vector<std::string>{Owner});

	// A removed id that speaks again is new.
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Other, FVector(0.0, 0.0, 0.0)));
	W.Pump();
	// Two spawns from the start and a third for the return: the sweep must also forget the id, or
	// this would arrive as an update to an instance that no longer exists.
	EXPECT_EQ(Recorded.Spawns.size(), 3u);
}

TEST(NPCManagerTests, EndPlayStopsTheSweepAndLaterTasksFindNothing)
{
	FPlayersTestWorld W;
	FRecorded Recorded;
	Record(W, Recorded);
	EXPECT_TRUE(W.Remote->IsSweepRunning());
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Other, FVector(0.0, 0.0, 0.0)));
	// The tasks are queued; the manager and the instance manager go before they run.
	W.Instances->Destroy();
	W.Remote->Destroy();
	// The sweep stops with Destroy itself and does not wait for the next pump.
	EXPECT_FALSE(W.Remote->IsSweepRunning());
	W.Pump();
	EXPECT_TRUE(Recorded.Spawns.empty());
	// An update arriving now pins nothing and is dropped.
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Other, FVector(0.0, 0.0, 0.0)));
	W.Pump();
	EXPECT_TRUE(Recorded.Spawns.empty());
}

TEST(NPCManagerTests, NonFiniteStatesNeverBecomeInstances)
{
	FPlayersTestWorld W;
	FRecorded Recorded;
	Record(W, Recorded);
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	// One bad value each in position, velocity and rotation, so that every part of the state is
	// checked.
	FActorState States[3];
	States[0].Position.X = NaN;
	States[1].Velocity.Y = Inf;
	States[2].Rotation.Yaw = NaN;
	for (const FActorState& State : States)
	{
		FActorUpdateStruct Update = FPlayersTestWorld::Update(Other, FVector(0.0, 0.0, 0.0));
		Update.State = State;
		// Refused at decode, and again by the manager for a caller that skips the decode.
		EXPECT_FALSE(
			UActorServiceSubsystem::DecodeActorUpdatePayload(UActorServiceSubsystem::BuildActorUpdatePayload(0, 0, 0, Other, State))
				.has_value());
		W.Remote->ProcessUpdates(Update);
	}
	W.Pump();
	EXPECT_TRUE(Recorded.Spawns.empty());
	EXPECT_EQ(W.Instances->GetNumRemoteInstances(), 0);
	// Enum bytes are taken as they arrive.
	std::vector<uint8> Payload = UActorServiceSubsystem::BuildActorUpdatePayload(0, 0, 0, Other, FActorState());
	Payload[60 + 98] = 200;
	const std::optional<FActorUpdateStruct> Decoded = UActorServiceSubsystem::DecodeActorUpdatePayload(Payload);
	// With finite numbers the payload decodes whatever the enum byte holds, and the manager goes
	// on to spawn from it.
	ASSERT_TRUE(Decoded.has_value());
	W.Remote->ProcessUpdates(*Decoded);
	W.Pump();
	EXPECT_EQ(Recorded.Spawns.size(), 1u);
}

TEST(NPCManagerTests, UpdatesBeforeTheManagersAreWiredAreDropped)
{
	FPlayersTestWorld W;
	// This manager does not get the two setter calls that the test world makes for its own.
	ANPC_Manager* Unwired = W.World->SpawnActor<ANPC_Manager>();
	Unwired->ProcessUpdates(FPlayersTestWorld::Update(Other, FVector(0.0, 0.0, 0.0)));
	W.Pump();
	EXPECT_EQ(Unwired->GetNumUpdatesDropped(), 1);
	// The dropped update must leave no time behind, or the later one would not pass as the first
	// for this id.
	EXPECT_LT(Unwired->GetLastUpdateTime(Other), 0.0);
	// Once wired, the same id spawns as new.
	Unwired->SetTroupeInstanceManager(W.Instances);
	Unwired->SetVoxelWorldController(W.Voxels);
	Unwired->ProcessUpdates(FPlayersTestWorld::Update(Other, FVector(0.0, 0.0, 0.0)));
	W.Pump();
	EXPECT_EQ(W.Instances->GetNumRemoteInstances(), 1);
}

TEST(NPCManagerTests, AnUpdateConvertedBeforeATeleportLandsInTheDrawnFrame)
{
	FPlayersTestWorld W;
	W.Instances->Tick(0.016f);
	// Converted under origin (0, 0, 0) on the worker; the teleport and the instances' next frame happen before
	// the game-thread task runs.
	W.Remote->ProcessUpdates(FPlayersTestWorld::Update(Other, FVector(100.0, 0.0, 89.0), 1, 0, 0));
	W.Voxels->OriginOffset = FInt64Vector(1000, 0, 0);
	W.Voxels->PublishOriginOffset();
	// Ticking before the pump puts the instances in the new frame already, so the waiting task
	// must itself correct a position that was converted for the old one.
	W.Instances->Tick(0.016f);
	W.Pump();
	// Global x = 1600 + 100; local under the new origin = 1700 - 1000 * 1600.
	EXPECT_NEAR(W.DrawnLocation(Other).X, 1700.0 - 1600000.0, 1e-6);
}

TEST(NPCManagerTests, OriginSnapshotIsNeverTorn)
{
	FPlayersTestWorld W;
	std::atomic<bool> bStop{false};
	std::atomic<int64> Torn{0};
	std::thread Reader([&]() {
		while (!bStop.load())
		{
			// Each published offset has three equal components, so a snapshot whose components
			// differ must mix two of them.
			const FInt64Vector Offset = W.Voxels->GetOriginOffsetSnapshot();
			Torn += (Offset.X != Offset.Y || Offset.Y != Offset.Z) ? 1 : 0;
		}
	});
	for (int64 Round = 0; Round < 200000; ++Round)
	{
		// The sign flips each round, 3 giving -3 and 4 giving 4, so neighbouring values differ in
		// their high bytes as well and a half-written component would show.
		const int64 Value = (Round & 1) ? -Round : Round;
		W.Voxels->OriginOffset = FInt64Vector(Value, Value, Value);
		W.Voxels->PublishOriginOffset();
	}
	bStop = true;
	Reader.join();
	EXPECT_EQ(Torn.load(), 0);
}

TEST(NPCManagerTests, TheActorServiceHandsMessage45ToTheManagerHeldWeakly)
{
	FPlayersTestWorld W;
	FRecorded Recorded;
	Record(W, Recorded);
	UActorServiceSubsystem* Actors = NewObject<UActorServiceSubsystem>(W.GameInstance);
	FActorState State;
	State.Position = FVector(1.0, 2.0, 3.0);
	const std::vector<uint8> Payload = UActorServiceSubsystem::BuildActorUpdatePayload(2, 0, -1, Other, State);

	Actors->HandleActorUpdateNotification(Payload);
	// Without a manager the update is counted as dropped and is not kept for one that is set
	// later: just one spawn follows below.
	EXPECT_EQ(Actors->GetNumUpdatesDropped(), 1);

	Actors->SetNPCManager(W.Remote);
	Actors->HandleActorUpdateNotification(Payload);
	ASSERT_TRUE(NetworkTest::PumpUntil([&Recorded]() { return !Recorded.Spawns.empty(); }));
	ASSERT_EQ(Recorded.Spawns.size(), 1u);
	// Chunk (2, 0, -1) turns (1, 2, 3) into 3200 + 1, 2 and 3 - 1600.
	EXPECT_EQ(Recorded.Spawns[0].second, FVector(3201.0, 2.0, -1597.0));

	// Gone: the service's weak reference no longer resolves, and the update is dropped.
	W.Remote->Destroy();
	Actors->HandleActorUpdateNotification(Payload);
	EXPECT_EQ(Actors->GetNumUpdatesDropped(), 2);
	// The service was made by hand with NewObject, so the test also ends it by hand.
	Actors->ConditionalBeginDestroy();
}

/*
 * Checks how the manager turns received player states into drawn instances and how it moves
 * wandering local characters. The arithmetic (animation choice, extrapolation, wandering,
 * announced state) is static, so those tests pass plain structs and need no world. The others
 * build an FPlayersTestWorld, drive its manager by adding, updating, removing or ticking, and then
 * read its records or the slots of the troupe's SOA arrays. A record reaches its slot through its
 * InstanceHandle, so the handle has to be live before its index may be written through.
 */
#include "PlayersTestWorld.h"

#include "Voxels/Core/ChunkSpace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A remote player's id, 32 characters long like the ids that local characters get.
const std::string Other = "fedcba9876543210fedcba9876543210";

FActorState Moving(double Vx, double Vy, double Yaw = 0.0, bool bCrouch = false)
{
	FActorState State;
	State.Velocity = FVector(Vx, Vy, 0.0);
	State.Rotation = FRotator(0.0, Yaw, 0.0);
	State.bCrouch = bCrouch;
	return State;
}

// The angle runs from +X toward +Y, the same way as yaw, so adding a facing to it turns the
// velocity along with the actor.
FVector AtAngle(double Degrees, double Speed)
{
	const double Radians = Degrees * 3.14159265358979323846 / 180.0;
	return FVector(std::cos(Radians) * Speed, std::sin(Radians) * Speed, 0.0);
}
} // namespace

TEST(TroupeInstanceManagerTests, AnimationStateTable)
{
	struct FCase
	{
		const char* Name;
		FActorState State;
		ERemoteAnimState Expected;
	};
	// Below 150 the actor stands, from 150 to 280 inclusive it walks, and above 280 it runs.
	// Crouching shares the 150 limit but has no faster variant, so 500 still gives
	// CrouchingForward. The direction is taken relative to the yaw, which is 0 in these rows.
	const FCase Cases[] = {
		{"149 stands", Moving(149.0, 0.0), ERemoteAnimState::Idle},
		{"149 crouched stands", Moving(0.0, 149.0, 0.0, true), ERemoteAnimState::CrouchingIdle},
		{"150 walks", Moving(150.0, 0.0), ERemoteAnimState::Walking},
		{"280 walks", Moving(280.0, 0.0), ERemoteAnimState::Walking},
		{"280.01 runs", Moving(280.01, 0.0), ERemoteAnimState::Running},
		{"281 runs", Moving(281.0, 0.0), ERemoteAnimState::Running},
		{"crouched at 500", Moving(500.0, 0.0, 0.0, true), ERemoteAnimState::CrouchingForward},
		{"+Y facing +X is right", Moving(0.0, 200.0), ERemoteAnimState::WalkingRight},
		{"-Y facing +X is left", Moving(0.0, -200.0), ERemoteAnimState::WalkingLeft},
		{"backward", Moving(-300.0, 0.0), ERemoteAnimState::RunningBackward},
		{"vertical speed does not count", FActorState(), ERemoteAnimState::Idle},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(ATroupeInstanceManager::ChooseAnimState(Case.State), Case.Expected);
	}

	// The eight sectors, at their centres and at the edges (22.5 belongs to ForwardRight, 337.5 to Forward),
	// seen from a facing that is not +X.
	struct FSector
	{
		double Angle;
		EMovementDirection Expected;
	};
	const FSector Sectors[] = {
		{0.0, EMovementDirection::Forward},
		{22.5, EMovementDirection::ForwardRight},
		{45.0, EMovementDirection::ForwardRight},
		{90.0, EMovementDirection::Right},
		{135.0, EMovementDirection::BackwardRight},
		{180.0, EMovementDirection::Backward},
		{225.0, EMovementDirection::BackwardLeft},
		{270.0, EMovementDirection::Left},
		{315.0, EMovementDirection::ForwardLeft},
		{337.5, EMovementDirection::Forward},
		{337.4, EMovementDirection::ForwardLeft},
		{22.4, EMovementDirection::Forward},
	};
	// With this facing the 337.5 row moves at 367.5 degrees in the world, so the yaw has to be
	// subtracted and the result wrapped into one turn before a sector is picked.
	const double Facing = 30.0;
	for (const FSector& Sector : Sectors)
	{
		SCOPED_TRACE(Sector.Angle);
		EXPECT_EQ(ATroupeInstanceManager::DirectionOf(AtAngle(Facing + Sector.Angle, 200.0), FRotator(0.0, Facing, 0.0)), Sector.Expected);
	}
}

TEST(TroupeInstanceManagerTests, ExtrapolationStepClampsAndTurnsTheShortWay)
{
	FRemoteActorState State;
	State.LastKnownLocation = FVector(100.0, 0.0, 0.0);
	State.Velocity = FVector(10.0, 0.0, 0.0);
	State.LastKnownRotation = FRotator(0.0, 350.0, 0.0);
	FVector Location(0.0, 0.0, 0.0);
	FQuat4f Rotation(FRotator(0.0, 0.0, 0.0).Quaternion());

	// dt 0.05: k = 0.5 toward 100 + 10 * 0.05; the 350-degree gap is -10 degrees.
	ATroupeInstanceManager::ExtrapolateStep(State, 0.05f, Location, Rotation);
	EXPECT_NEAR(Location.X, 50.25, 1e-4);
	EXPECT_NEAR(FQuat(Rotation).Rotator().Yaw, -5.0, 1e-3);
	EXPECT_NEAR(State.TimeSinceLastUpdate, 0.05f, 1e-6);

	// dt 0.2 and 0.5 gave k = 2 and 5 (overshoot, then divergence); clamped, the step lands on the target.
	for (float Step : {0.2f, 0.5f})
	{
		FRemoteActorState Still;
		Still.LastKnownLocation = FVector(100.0, 0.0, 0.0);
		FVector At(0.0, 0.0, 0.0);
		FQuat4f Turn(FRotator(0.0, 0.0, 0.0).Quaternion());
		// Several frames are needed to show divergence. Unclamped, k = 2 would bounce between 200
		// and 0, and k = 5 would multiply the remaining error by -4 each frame: 500, then -1500.
		for (int32 Frame = 0; Frame < 4; ++Frame)
		{
			ATroupeInstanceManager::ExtrapolateStep(Still, Step, At, Turn);
			EXPECT_NEAR(At.X, 100.0, 1e-9) << Step;
		}
	}
}

TEST(TroupeInstanceManagerTests, InstancesStandBelowTheReceivedPosition)
{
	FPlayersTestWorld W;
	FActorState State;
	State.Position = FVector(10.0, 20.0, 300.0);
	State.Rotation = FRotator(0.0, 90.0, 0.0);
	W.Instances->AddInstance(Other, State);
	// A standing actor is drawn 89 units below its received position: 300 - 89 = 211.
	EXPECT_EQ(W.DrawnLocation(Other), FVector(10.0, 20.0, 211.0));
	// The drawn yaw is the received yaw minus 90 degrees, so 90 becomes 0. MakeAnnouncedState
	// applies the opposite turn and height when it sends a local character out.
	EXPECT_NEAR(FQuat(W.Troupe()->SOA.Rotations[static_cast<size_t>(W.Instances->FindRemoteInstance(Other)->InstanceHandle.InstanceIndex)])
					.Rotator()
					.Yaw,
		0.0, 1e-3);

	// Crouching lowers the drawn position by 45 instead of 89, giving 300 - 45 = 255. Standing up
	// again must restore 211, so the drop is taken from the received position each time and does
	// not accumulate.
	State.bCrouch = true;
	W.Instances->UpdateInstance(Other, State);
	// The pointer is read again after the second update, which relies on UpdateInstance changing
	// the existing record in place.
	const FRemoteInstanceData* Record = W.Instances->FindRemoteInstance(Other);
	EXPECT_EQ(Record->RemoteActorState.LastKnownLocation, FVector(10.0, 20.0, 255.0));
	EXPECT_EQ(Record->RemoteActorState.CurrentAnimState, ERemoteAnimState::CrouchingIdle);
	State.bCrouch = false;
	W.Instances->UpdateInstance(Other, State);
	EXPECT_EQ(Record->RemoteActorState.LastKnownLocation, FVector(10.0, 20.0, 211.0));
	EXPECT_EQ(Record->RemoteActorState.CurrentAnimState, ERemoteAnimState::Idle);
}

TEST(TroupeInstanceManagerTests, NoAppearanceMakesNoRecordAndWritesNoSlot)
{
	FPlayersTestWorld W(false);
	FTroupeHumanoidAssets Assets = FTroupeHumanoid::Build(W.Instances);
	// Another instance owns slot 0, the slot the zero handle names.
	const FTroupeInstanceHandle Owner = W.Troupe()->CreateInstance(FTransform(FVector(5.0, 6.0, 7.0)), Assets.RenderParams);
	// The rest of the test proves nothing unless the bystander really sits in slot 0, where a
	// write through a default handle would land.
	ASSERT_EQ(Owner.InstanceIndex, 0);
	FActorState State;
	State.Position = FVector(1000.0, 0.0, 0.0);
	State.Velocity = FVector(300.0, 0.0, 0.0);
	W.Instances->AddInstance(Other, State);
	W.Instances->AddLocalInstance(FTransform(FVector(0.0, 0.0, 0.0)));
	EXPECT_EQ(W.Instances->FindRemoteInstance(Other), nullptr);
	EXPECT_TRUE(W.Instances->GetLocalInstances().empty());
	// Neither an update for an id without a record nor a tick may create one or touch the
	// bystander, although the state carries a velocity that would move it.
	W.Instances->UpdateInstance(Other, State);
	W.Tick(0.1f);
	EXPECT_EQ(W.Troupe()->SOA.Locations[0], FVector(5.0, 6.0, 7.0));

	// A record whose instance was destroyed under it stops writing too.
	W.Instances->RenderParams = {Assets.RenderParams};
	W.Instances->AddInstance(Other, State);
	const FTroupeInstanceHandle Handle = W.Instances->FindRemoteInstance(Other)->InstanceHandle;
	W.Troupe()->DestroyInstance(Handle);
	// The freed slot goes to the next instance created, so the record's old handle now has the
	// same index as a stranger. An index check alone would let the tick drag the newcomer to the
	// removed player's position.
	const FTroupeInstanceHandle Reused = W.Troupe()->CreateInstance(FTransform(FVector(-1.0, -2.0, -3.0)), Assets.RenderParams);
	ASSERT_EQ(Reused.InstanceIndex, Handle.InstanceIndex);
	W.Tick(0.1f);
	EXPECT_EQ(W.Troupe()->SOA.Locations[static_cast<size_t>(Reused.InstanceIndex)], FVector(-1.0, -2.0, -3.0));
}

TEST(TroupeInstanceManagerTests, WanderingHeadingChangesFromTheSeededSource)
{
	// Replay starts from the same seed and repeats the draws expected of Random. The two stay in
	// step only if WanderStep draws nothing on frames that keep their heading.
	FRand15 Random(1234);
	FRand15 Replay(1234);
	FLocalActorState State;
	State.Velocity = FVector(400.0, 0.0, 0.0);
	State.MovementSpeed = 400.0f;
	// Lies between the elapsed time after two frames (0.2) and after three (0.3), so only the
	// third step turns.
	State.DirectionChangeInterval = 0.25f;
	ATroupeInstanceManager::WanderStep(State, 0.1f, Random);
	EXPECT_NEAR(State.Location.X, 40.0, 1e-4);
	ATroupeInstanceManager::WanderStep(State, 0.1f, Random);
	ATroupeInstanceManager::WanderStep(State, 0.1f, Random);
	// The third frame passed the interval: a new interval, then a new heading, in this order.
	const float Interval = 1.5f + Replay.FRand() * 1.5f;
	// The draws scale to an interval between 1.5 and 3 seconds and a yaw within one turn. Swapping
	// them would give both values from the wrong random numbers.
	const float Yaw = Replay.FRand() * 360.0f;
	EXPECT_FLOAT_EQ(State.DirectionChangeInterval, Interval);
	EXPECT_FLOAT_EQ(State.TimeSinceLastDirectionChange, 0.0f);
	const FVector Expected = FRotator(0.0, Yaw, 0.0).Vector() * 400.0;
	EXPECT_NEAR(State.Velocity.X, Expected.X, 1e-6);
	EXPECT_NEAR(State.Velocity.Y, Expected.Y, 1e-6);
	// The new velocity is rebuilt from MovementSpeed along the new heading, so turning does not
	// change the speed.
	EXPECT_NEAR(State.Velocity.Size(), 400.0, 1e-6);
}

TEST(TroupeInstanceManagerTests, WanderersAreAnnouncedRelativeToTheirChunk)
{
	FInt64Vector Chunk;
	// With chunks of 1600 units, X = 3250 is chunk 2 with 50 left over, and Z = -1590 rounds down
	// to chunk -1 with 10 left over. The announced Z then adds the standing height: 10 + 89 = 99.
	const FVector Location(3200.0 + 50.0, 70.0, -1600.0 + 10.0);
	const FActorState State = ATroupeInstanceManager::MakeAnnouncedState(Location, FVector(300.0, 0.0, 0.0), FRotator(0.0, -90.0, 0.0),
		FInt64Vector(0, 0, 0), Chunk);
	EXPECT_EQ(Chunk, FInt64Vector(2, 0, -1));
	EXPECT_EQ(State.Position, FVector(50.0, 70.0, 99.0));
	EXPECT_DOUBLE_EQ(State.Rotation.Yaw, 0.0);
	EXPECT_TRUE(State.bIsNPC);
	// The speed of 300 lies above the walking limit of 280.
	EXPECT_EQ(State.Gait, EGait::Run);
}

TEST(TroupeInstanceManagerTests, LocalCharactersAndTheirIds)
{
	FPlayersTestWorld W;
	for (int32 Index = 0; Index < 3; ++Index)
	{
		W.Instances->AddLocalInstance(FTransform(FVector(100.0 * Index, 0.0, 0.0)));
	}
	ASSERT_EQ(W.Instances->LocalInstanceCounter, 3);
	// The ids are copied out because the removals below discard the records that hold them.
	std::vector<std::string> Ids;
	for (const FLocalInstanceData& Character : W.Instances->GetLocalInstances())
	{
		Ids.push_back(Character.UUID);
		EXPECT_EQ(Character.UUID.size(), 32u);
		EXPECT_GE(Character.LocalActorState.MovementSpeed, 300.0f);
		EXPECT_LE(Character.LocalActorState.MovementSpeed, 500.0f);
		EXPECT_GE(Character.LocalActorState.DirectionChangeInterval, 1.5f);
		EXPECT_LE(Character.LocalActorState.DirectionChangeInterval, 3.0f);
	}
	// Removal takes the oldest character, the front of the list, and forgets its id.
	W.Instances->RemoveLocalInstance();
	EXPECT_FALSE(W.Instances->IsLocalInstance(Ids[0]));
	EXPECT_TRUE(W.Instances->IsLocalInstance(Ids[1]));
	EXPECT_EQ(W.Instances->GetLocalInstances().front().UUID, Ids[1]);
	W.Instances->RemoveAllLocalInstances();
	EXPECT_EQ(W.Instances->LocalInstanceCounter, 0);
	// Unlike the single removal, removing all still leaves the ids recognised, and a lower-case
	// spelling matches as well.
	EXPECT_TRUE(W.Instances->IsLocalInstance(FStringUtils::ToLower(Ids[2])));
}

TEST(TroupeInstanceManagerTests, StartingTwiceKeepsOneTimer)
{
	FPlayersTestWorld W;
	W.Instances->SetVoxelControllerReference(W.Voxels);
	W.Instances->AddLocalInstance(FTransform(FVector(0.0, 0.0, 0.0)));
	W.Instances->StartActorUpdates();
	W.Instances->StartActorUpdates();
	EXPECT_TRUE(W.Instances->IsSendingActorUpdates());
	// One stop has to be enough after two starts.
	W.Instances->StopActorUpdates();
	EXPECT_FALSE(W.Instances->IsSendingActorUpdates());
}

TEST(TroupeInstanceManagerTests, InstancesFollowAnOriginShift)
{
	FPlayersTestWorld W;
	FActorState State;
	State.Position = FVector(100.0, 0.0, 89.0);
	W.Instances->AddInstance(Other, State);
	W.Tick(0.016f);
	// The offset counts chunks, so 2 means 3200 units. The manager learns of it through
	// PublishOriginOffset, and no new update from the player arrives in between: the existing
	// instance itself has to move.
	W.Voxels->OriginOffset = FInt64Vector(2, 0, 0);
	W.Voxels->PublishOriginOffset();
	W.Tick(0.016f);
	EXPECT_NEAR(W.DrawnLocation(Other).X, 100.0 - 3200.0, 1e-6);
	// The published origin comes back, not the zero passed in.
	EXPECT_EQ(W.Instances->GetDrawnOrigin(FInt64Vector(0, 0, 0)), FInt64Vector(2, 0, 0));
}

TEST(TroupeInstanceManagerTests, ParallelFramesMatchSerialFrames)
{
	// Two worlds with the same players, one ticked serially and one in parallel (with wandering characters
	// drawing from the shared source at the same time): every remote instance ends where the serial one does.
	FPlayersTestWorld Serial;
	FPlayersTestWorld Parallel;
	Serial.Instances->bParallelTick = false;
	for (FPlayersTestWorld* W : {&Serial, &Parallel})
	{
		for (int32 Index = 0; Index < 200; ++Index)
		{
			FActorState State;
			State.Position = FVector(Index * 10.0, 0.0, 89.0);
			// Speeds from 100 to 299 mix standing, walking and running players in the same frame.
			State.Velocity = FVector(0.0, 100.0 + Index, 0.0);
			State.Rotation = FRotator(0.0, Index * 7.0, 0.0);
			const std::string Id = std::to_string(1000000 + Index);
			W->Instances->AddInstance(Id, State);
			W->Instances->UpdateInstance(Id, State);
		}
		for (int32 Index = 0; Index < 64; ++Index)
		{
			W->Instances->AddLocalInstance(FTransform(FVector(0.0, Index * 50.0, 0.0)));
		}
		for (int32 Frame = 0; Frame < 30; ++Frame)
		{
			W->Instances->Tick(0.05f);
		}
	}
	for (int32 Index = 0; Index < 200; ++Index)
	{
		const std::string Id = std::to_string(1000000 + Index);
		// Compared exactly, without tolerance: a remote instance's result may depend only on its
		// own record, not on which thread handles it or in what order.
		EXPECT_EQ(Serial.DrawnLocation(Id), Parallel.DrawnLocation(Id)) << Id;
	}
	// Wandering characters are only counted, because their headings depend on the order in which
	// they draw from the shared source.
	EXPECT_EQ(Parallel.Instances->GetLocalInstances().size(), 64u);
}

/*
 * Draws remote players and locally simulated wandering characters as instances of one
 * ATroupeWorld, whose location and rotation arrays it writes through handles. For remote players,
 * updates only set a target and an animation, and Tick glides the drawn instance towards the
 * extrapolated target. Wandering characters are moved by Tick itself, and a repeating timer copies
 * their states and announces them from a pool thread. Positions are relative to the voxel world's
 * origin, so Tick first shifts what is stored when that origin has moved. Only the list of local
 * ids has a lock, as other threads query it.
 */
#include "Player/NonAuthClients/TroupeInstanceManager.h"

#include "Async/Async.h"
#include "Async/ParallelFor.h"
#include "Engine/World.h"
#include "HAL/PlatformTime.h"
#include "Math/Quat.h"
#include "Math/Transform.h"
#include "Misc/Guid.h"
#include "Network/Services/GameData/ActorServiceSubsystem.h"
#include "TimerManager.h"
#include "TroupeAnimPlayParams.h"
#include "TroupeWorld.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include <algorithm>
#include <chrono>
#include <cmath>

IMPLEMENT_CLASS(ATroupeInstanceManager);

namespace
{
// First member of each moving group; members follow in the order Forward, Left, Right, ForwardLeft,
// ForwardRight, Backward, BackwardLeft, BackwardRight.
constexpr uint8 CrouchingGroup = static_cast<uint8>(ERemoteAnimState::CrouchingForward);
constexpr uint8 WalkingGroup = static_cast<uint8>(ERemoteAnimState::Walking);
constexpr uint8 RunningGroup = static_cast<uint8>(ERemoteAnimState::Running);

// Offset of a direction within a moving group, in the order given above; ChooseAnimState adds it
// to the group's first member, so Walking plus 2 is WalkingRight. A value outside the enumerators
// falls through to 0, Forward.
uint8 GroupMemberOf(EMovementDirection Direction)
{
	switch (Direction)
	{
	case EMovementDirection::Forward: return 0;
	case EMovementDirection::Left: return 1;
	case EMovementDirection::Right: return 2;
	case EMovementDirection::ForwardLeft: return 3;
	case EMovementDirection::ForwardRight: return 4;
	case EMovementDirection::Backward: return 5;
	case EMovementDirection::BackwardLeft: return 6;
	case EMovementDirection::BackwardRight: return 7;
	}
	return 0;
}

// Unit vector of X and Y, or zero for a length below 0.0001, where the division would blow up. (3,
// 4) has squared length 25 and scale 0.2, giving (0.6, 0.8).
FVector2D Normal2D(double X, double Y)
{
	const double SquaredLength = X * X + Y * Y;
	if (SquaredLength < 1e-8)
	{
		return FVector2D(0.0, 0.0);
	}
	const double Scale = 1.0 / std::sqrt(SquaredLength);
	return FVector2D(X * Scale, Y * Scale);
}

// Into (-180, 180].
double NormaliseDelta(double Delta)
{
	// Drops whole turns, then folds the rest so that rotations take the shorter way: 350 becomes
	// -10 and -190 becomes 170.
	Delta -= 360.0 * std::trunc(Delta / 360.0);
	if (Delta < 0.0)
	{
		Delta += 360.0;
	}
	if (Delta > 180.0)
	{
		Delta -= 360.0;
	}
	return Delta;
}

} // namespace

const char* LexToString(ERemoteAnimState State)
{
	// Indexed by the numeric value of the state, so the names must stay in the order of the enum;
	// a value past the end gives Unknown.
	static constexpr const char* Names[] = {"None", "Idle", "CrouchingIdle", "CrouchingForward", "CrouchingLeft", "CrouchingRight",
		"CrouchingForwardLeft", "CrouchingForwardRight", "CrouchingBackward", "CrouchingBackwardLeft", "CrouchingBackwardRight", "Walking",
		"WalkingLeft", "WalkingRight", "WalkingForwardLeft", "WalkingForwardRight", "WalkingBackward", "WalkingBackwardLeft",
		"WalkingBackwardRight", "Running", "RunningLeft", "RunningRight", "RunningForwardLeft", "RunningForwardRight", "RunningBackward",
		"RunningBackwardLeft", "RunningBackwardRight"};
	const size_t Index = static_cast<size_t>(State);
	return Index < std::size(Names) ? Names[Index] : "Unknown";
}

ATroupeInstanceManager::ATroupeInstanceManager()
{
	PrimaryActorTick.bCanEverTick = true;
}

// ---- Rules ----

EMovementDirection ATroupeInstanceManager::DirectionOf(const FVector& Velocity, const FRotator& Facing)
{
	// Signed angle from facing to velocity, seen from above, cut into eight sectors of 45 degrees.
	// Facing (1, 0) and moving (0, 1) gives dot 0 and cross 1, so 90 and Right; moving (0, -1)
	// gives cross -1, so -90, wrapped to 270, and Left. A zero velocity also gives dot 0 and would
	// read as Right, which is why ChooseAnimState tests the speed first.
	const FVector2D Dir = Normal2D(Velocity.X, Velocity.Y);
	const FVector FacingVector = Facing.Vector();
	const FVector2D Face = Normal2D(FacingVector.X, FacingVector.Y);
	// Rounding can push the dot of two unit vectors just past 1, and acos would then return NaN.
	const float Dot = std::clamp(static_cast<float>(Face.X * Dir.X + Face.Y * Dir.Y), -1.0f, 1.0f);
	const double Cross = Face.X * Dir.Y - Face.Y * Dir.X;
	float Angle = std::acos(Dot) * 57.295776f;
	if (Cross < 0.0)
	{
		Angle = -Angle;
	}
	const float A = std::fmod(Angle + 360.0f, 360.0f);
	// The forward sector straddles 0, so it is the one that needs two tests; the others follow in
	// rising order and rely on the earlier returns.
	if (A >= 337.5f || A < 22.5f)
	{
		return EMovementDirection::Forward;
	}
	if (A < 67.5f)
	{
		return EMovementDirection::ForwardRight;
	}
	if (A < 112.5f)
	{
		return EMovementDirection::Right;
	}
	if (A < 157.5f)
	{
		return EMovementDirection::BackwardRight;
	}
	if (A < 202.5f)
	{
		return EMovementDirection::Backward;
	}
	if (A < 247.5f)
	{
		return EMovementDirection::BackwardLeft;
	}
	if (A < 292.5f)
	{
		return EMovementDirection::Left;
	}
	return EMovementDirection::ForwardLeft;
}

ERemoteAnimState ATroupeInstanceManager::ChooseAnimState(const FActorState& State)
{
	// Vertical speed is left out, so a falling or jumping actor does not count as moving by that
	// alone.
	const float Speed = static_cast<float>(std::sqrt(State.Velocity.X * State.Velocity.X + State.Velocity.Y * State.Velocity.Y));
	// Written as a negation so that a NaN speed also ends up idle.
	if (!(Speed >= MovingSpeed))
	{
		return State.bCrouch ? ERemoteAnimState::CrouchingIdle : ERemoteAnimState::Idle;
	}
	// Crouching wins over speed, so a fast crouched actor still gets a crouching state. A speed of
	// exactly RunningSpeed is still walking.
	const uint8 Group = State.bCrouch ? CrouchingGroup : (Speed <= RunningSpeed ? WalkingGroup : RunningGroup);
	return static_cast<ERemoteAnimState>(Group + GroupMemberOf(DirectionOf(State.Velocity, State.Rotation)));
}

// One frame of dead reckoning. The target is the last reported location carried on at the last
// velocity: from X 0 at 100 per second, 0.5 s after the update it is at 50. The drawn location
// then closes the fraction K of the gap, so at K 0.25 an instance at 10 moves to 20. Small errors
// between updates are thus smoothed out instead of showing as jumps.
void ATroupeInstanceManager::ExtrapolateStep(FRemoteActorState& State, float DeltaSeconds, FVector& InOutLocation, FQuat4f& InOutRotation)
{
	State.TimeSinceLastUpdate += DeltaSeconds;
	const FVector Target = State.LastKnownLocation + State.Velocity * static_cast<double>(State.TimeSinceLastUpdate);
	// Clamped: beyond 1 the step overshoots and, above 0.2 s frames, diverges.
	const double K = std::min(DeltaSeconds * SmoothingRate, 1.0f);
	InOutLocation = InOutLocation + (Target - InOutLocation) * K;
	const FRotator Current = FQuat(InOutRotation).Rotator();
	const FRotator& Last = State.LastKnownRotation;
	// Each angle goes through NormaliseDelta, so a yaw of 350 heading for 10 turns by 20 and not
	// back by 340.
	const FRotator Next(Current.Pitch + NormaliseDelta(Last.Pitch - Current.Pitch) * K,
		Current.Yaw + NormaliseDelta(Last.Yaw - Current.Yaw) * K, Current.Roll + NormaliseDelta(Last.Roll - Current.Roll) * K);
	InOutRotation = FQuat4f(Next.Quaternion());
}

// Moves a character straight ahead and picks a new random heading whenever its interval has run
// out. The next interval is 1.5 s plus up to 1.5 s more, so characters do not keep turning in
// step. Speed stays at MovementSpeed; only the direction changes.
void ATroupeInstanceManager::WanderStep(FLocalActorState& State, float DeltaSeconds, FRand15& Source)
{
	State.TimeSinceLastDirectionChange += DeltaSeconds;
	if (State.DirectionChangeInterval <= State.TimeSinceLastDirectionChange)
	{
		State.TimeSinceLastDirectionChange = 0.0f;
		State.DirectionChangeInterval = 1.5f + Source.FRand() * 1.5f;
		const float Yaw = Source.FRand() * 360.0f;
		State.Velocity = FRotator(0.0, Yaw, 0.0).Vector() * static_cast<double>(State.MovementSpeed);
	}
	State.Location = State.Location + State.Velocity * static_cast<double>(DeltaSeconds);
	// A velocity near zero has no heading, so the character then keeps the rotation it has.
	if (std::abs(State.Velocity.X) > 0.0001 || std::abs(State.Velocity.Y) > 0.0001)
	{
		FRotator Target = FVector(State.Velocity.X, State.Velocity.Y, 0.0).Rotation();
		// Stored rotations are those of the mesh, which is turned by MeshYawOffset against the
		// direction of travel.
		Target.Yaw -= MeshYawOffset;
		State.Rotation = FMath::RInterpTo(State.Rotation, Target, DeltaSeconds, 10.0);
	}
}

// Turns a drawn location into a chunk and a position relative to it, the form ProcessUpdates
// receives. The height and yaw offsets added here are the ones AddInstance takes off again, so a
// character drawn at yaw 0 is announced at MeshYawOffset and drawn at 0 by the receiver.
FActorState ATroupeInstanceManager::MakeAnnouncedState(const FVector& Location, const FVector& Velocity, const FRotator& Rotation,
	const FInt64Vector& OriginOffset, FInt64Vector& OutChunk)
{
	FActorState State;
	// The chunk lookup and the subtraction must use the same origin, or the position would not be
	// relative to the chunk sent with it.
	OutChunk = FChunkSpace::ChunkAtWorldLocation(Location, OriginOffset);
	State.Position = Location - FChunkSpace::ChunkWorldOrigin(OutChunk.X, OutChunk.Y, OutChunk.Z, OriginOffset);
	State.Position.Z += StandingOffset;
	State.Rotation = FRotator(Rotation.Pitch, Rotation.Yaw + MeshYawOffset, Rotation.Roll);
	State.Velocity = Velocity;
	return State;
}

// ---- Engine overrides ----

void ATroupeInstanceManager::BeginPlay()
{
	Super::BeginPlay();
	// Adding, moving and removing instances does nothing while this pointer is null.
	TroupeWorld = ATroupeWorld::Get(GetWorld(), true);
}

void ATroupeInstanceManager::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	StopActorUpdates();
	Super::EndPlay(EndPlayReason);
}

ATroupeWorld* ATroupeInstanceManager::GetTroupeWorld() const
{
	return TroupeWorld.Get();
}

bool ATroupeInstanceManager::CanWrite(const ATroupeWorld& Troupe, const FTroupeInstanceHandle& Handle) const
{
	// An invalid or stale handle would write another live instance's slot, or past the arrays.
	return Handle.InstanceIndex >= 0 && static_cast<size_t>(Handle.InstanceIndex) < Troupe.SOA.Locations.size() &&
		static_cast<size_t>(Handle.InstanceIndex) < Troupe.SOA.Rotations.size() && Troupe.IsValidHandle(Handle);
}

void ATroupeInstanceManager::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
	ATroupeWorld* Troupe = TroupeWorld.Get();
	if (Troupe == nullptr)
	{
		return;
	}
	FTroupeInstancesSOA& SOA = Troupe->SOA;
	// Must come before the steps below: they would otherwise mix locations of the old frame with
	// targets of the new one.
	FollowOriginShift(*Troupe);
	// Each record has its own handle and so its own slot. The arrays hold the current drawn
	// transform, which the step reads and overwrites in place.
	auto RemoteBody = [this, Troupe, &SOA, DeltaSeconds](int32 Index) {
		FRemoteInstanceData& Record = *RemoteInstanceList[static_cast<size_t>(Index)];
		if (!CanWrite(*Troupe, Record.InstanceHandle))
		{
			return;
		}
		const size_t Slot = static_cast<size_t>(Record.InstanceHandle.InstanceIndex);
		ExtrapolateStep(Record.RemoteActorState, DeltaSeconds, SOA.Locations[Slot], SOA.Rotations[Slot]);
	};
	auto LocalBody = [this, Troupe, &SOA, DeltaSeconds](int32 Index) {
		FLocalInstanceData& Character = LocalInstancesData[static_cast<size_t>(Index)];
		// Steps the character even when its slot cannot be written, so its own state, which is
		// also what gets announced, keeps advancing.
		WanderStep(Character.LocalActorState, DeltaSeconds, Random);
		if (!CanWrite(*Troupe, Character.InstanceHandle))
		{
			return;
		}
		const size_t Slot = static_cast<size_t>(Character.InstanceHandle.InstanceIndex);
		SOA.Locations[Slot] = Character.LocalActorState.Location;
		SOA.Rotations[Slot] = FQuat4f(Character.LocalActorState.Rotation.Quaternion());
	};
	const int32 NumRemote = static_cast<int32>(RemoteInstanceList.size());
	// The smaller of counter and vector size, so the index cannot run past the vector if the two
	// differ.
	const int32 NumLocal = std::min(LocalInstanceCounter, static_cast<int32>(LocalInstancesData.size()));
	// The last argument forces a single thread, hence the negation.
	ParallelFor(NumRemote, RemoteBody, !bParallelTick);
	ParallelFor(NumLocal, LocalBody, !bParallelTick);
	LastTickSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ATroupeInstanceManager::FollowOriginShift(ATroupeWorld& Troupe)
{
	const UVoxelWorldSubsystem* Voxels = VoxelWorldControllerReference.Get();
	if (Voxels == nullptr)
	{
		return;
	}
	const FInt64Vector Origin = Voxels->GetOriginOffsetSnapshot();
	// The first call has nothing to compare with and only records the origin.
	if (bHaveOrigin && Origin != LastOrigin)
	{
		// Positions are local to the origin: without this, every instance would glide across the world to
		// where the next update puts it.
		const FVector Shift = FChunkSpace::ChunkWorldOrigin(0, 0, 0, Origin) - FChunkSpace::ChunkWorldOrigin(0, 0, 0, LastOrigin);
		// A remote instance needs both its target and its drawn slot shifted. If the world origin
		// of chunk 0 goes from X 0 to -1000, Shift is -1000 and an instance at 1200 goes to 200,
		// the same place in the world. Shifting only one of them would start a glide between the
		// two frames.
		for (const std::shared_ptr<FRemoteInstanceData>& Record : RemoteInstanceList)
		{
			Record->RemoteActorState.LastKnownLocation = Record->RemoteActorState.LastKnownLocation + Shift;
			if (CanWrite(Troupe, Record->InstanceHandle))
			{
				FVector& Location = Troupe.SOA.Locations[static_cast<size_t>(Record->InstanceHandle.InstanceIndex)];
				Location = Location + Shift;
			}
		}
		// No slot is written here, because LocalBody copies this location into the arrays later in
		// the same tick.
		for (FLocalInstanceData& Character : LocalInstancesData)
		{
			Character.LocalActorState.Location = Character.LocalActorState.Location + Shift;
		}
	}
	LastOrigin = Origin;
	bHaveOrigin = true;
}

// ---- Remote players ----

UTroupeRenderParams* ATroupeInstanceManager::PickRenderParams()
{
	const int32 Count = static_cast<int32>(RenderParams.size());
	if (Count == 0)
	{
		return nullptr;
	}
	// Three entries and a draw of 0.7 give 2.1 and so index 2. The clamp covers a draw of exactly
	// 1, which would give 3, one past the end.
	const int32 Pick = std::min(static_cast<int32>(Random.FRand() * static_cast<float>(Count)), Count - 1);
	return RenderParams[static_cast<size_t>(Pick)];
}

void ATroupeInstanceManager::PlayState(const FTroupeInstanceHandle& Handle, ERemoteAnimState State)
{
	ATroupeWorld* Troupe = TroupeWorld.Get();
	const auto Found = AnimationMap.find(State);
	// A state without a sequence in the map is ignored, and the instance keeps playing what it
	// had.
	if (Troupe == nullptr || Found == AnimationMap.end() || Found->second == nullptr || !Troupe->IsValidHandle(Handle))
	{
		return;
	}
	FTroupeAnimPlayParams Params;
	Params.Animation = Found->second;
	Params.StartAt = 0.0f;
	Params.PlayScale = 1.0f;
	Params.TransitionDuration = 0.2f;
	Params.BlendOption = EAlphaBlendOption::Linear;
	Params.bIgnoreTransitionGeneration = false;
	Params.bLoop = true;
	Params.bUnique = false;
	Troupe->PlayAnimation(Handle.InstanceIndex, Params);
}

// Creates the drawn instance and its record for a new id; a known id is left as it is. The remote
// containers have no lock, so call this, UpdateInstance and RemoveInstance from the game thread,
// as the tasks posted by ANPC_Manager do.
void ATroupeInstanceManager::AddInstance(const std::string& UUID, const FActorState& State)
{
	ATroupeWorld* Troupe = TroupeWorld.Get();
	if (Troupe == nullptr || RemoteInstances.contains(UUID))
	{
		return;
	}
	// Reported positions lie StandingOffset above the point where the mesh is drawn, and reported
	// yaw faces the direction of the actor, not of the mesh.
	const FVector Location(State.Position.X, State.Position.Y, State.Position.Z - StandingOffset);
	const FRotator Rotation(State.Rotation.Pitch, State.Rotation.Yaw - MeshYawOffset, State.Rotation.Roll);
	const FQuat Quaternion = Rotation.Quaternion();
	const FTroupeInstanceHandle Handle = Troupe->CreateInstance(FTransform(Quaternion, Location), PickRenderParams());
	if (!Troupe->IsValidHandle(Handle))
	{
		// No appearance (or a full store): a record would write the zero handle's slot, another instance.
		return;
	}
	auto Record = std::make_shared<FRemoteInstanceData>();
	Record->UUID = UUID;
	Record->InstanceHandle = Handle;
	Record->RemoteActorState.LastKnownLocation = Location;
	Record->RemoteActorState.LastKnownRotation = Quaternion.Rotator();
	Record->RemoteActorState.LastUpdateTime = FPlatformTime::Seconds();
	// The map serves lookup by id and the list serves indexing in Tick. Both share the same
	// record, so an entry must be added to or removed from both together.
	RemoteInstances.emplace(UUID, Record);
	RemoteInstanceList.push_back(Record);
	// CurrentAnimState stays None, so the first update starts its own sequence even when it is Idle again.
	PlayState(Handle, ERemoteAnimState::Idle);
}

// Stores a new target without touching the drawn transform, which Tick then moves there step by
// step. An id without an instance is ignored.
void ATroupeInstanceManager::UpdateInstance(const std::string& UUID, const FActorState& State)
{
	const auto Found = RemoteInstances.find(UUID);
	if (TroupeWorld.Get() == nullptr || Found == RemoteInstances.end())
	{
		return;
	}
	FRemoteInstanceData& Record = *Found->second;
	FRemoteActorState& Remote = Record.RemoteActorState;
	// The offset depends on the stance, since a crouched actor's position lies at another height
	// above the ground than a standing one's.
	Remote.LastKnownLocation =
		FVector(State.Position.X, State.Position.Y, State.Position.Z - (State.bCrouch ? CrouchingOffset : StandingOffset));
	Remote.LastKnownRotation = FRotator(State.Rotation.Pitch, State.Rotation.Yaw - MeshYawOffset, State.Rotation.Roll);
	Remote.Velocity = State.Velocity;
	// Extrapolation starts afresh from the new location; a time left running would carry the
	// target too far ahead.
	Remote.TimeSinceLastUpdate = 0.0f;
	Remote.LastUpdateTime = FPlatformTime::Seconds();
	Remote.bCrouch = State.bCrouch;
	const ERemoteAnimState Chosen = ChooseAnimState(State);
	// Played only on a change: PlayState starts at 0, so repeating it for every update would keep
	// restarting the sequence.
	if (Chosen != Remote.CurrentAnimState)
	{
		Remote.CurrentAnimState = Chosen;
		PlayState(Record.InstanceHandle, Chosen);
	}
}

void ATroupeInstanceManager::RemoveInstance(const std::string& UUID)
{
	ATroupeWorld* Troupe = TroupeWorld.Get();
	const auto Found = RemoteInstances.find(UUID);
	if (Troupe == nullptr || Found == RemoteInstances.end())
	{
		return;
	}
	const std::shared_ptr<FRemoteInstanceData> Record = Found->second;
	// Compared by pointer, so the list loses the very record that the map holds.
	std::erase(RemoteInstanceList, Record);
	Troupe->DestroyInstance(Record->InstanceHandle);
	RemoteInstances.erase(Found);
}

// The pointer is owned by the map's record and is valid only until RemoveInstance drops that id;
// null when the id is unknown.
const FRemoteInstanceData* ATroupeInstanceManager::FindRemoteInstance(const std::string& UUID) const
{
	const auto Found = RemoteInstances.find(UUID);
	return Found != RemoteInstances.end() ? Found->second.get() : nullptr;
}

// Out is emptied first, so it comes back empty when there is no troupe world. The location is the
// smoothed one on screen, not the last one reported.
void ATroupeInstanceManager::GetRemoteInstanceViews(std::vector<FRemoteInstanceView>& Out) const
{
	Out.clear();
	const ATroupeWorld* Troupe = TroupeWorld.Get();
	if (Troupe == nullptr)
	{
		return;
	}
	for (const std::shared_ptr<FRemoteInstanceData>& Record : RemoteInstanceList)
	{
		if (!CanWrite(*Troupe, Record->InstanceHandle))
		{
			continue;
		}
		FRemoteInstanceView View;
		View.UUID = Record->UUID;
		View.DrawnLocation = Troupe->SOA.Locations[static_cast<size_t>(Record->InstanceHandle.InstanceIndex)];
		View.AnimState = Record->RemoteActorState.CurrentAnimState;
		View.bCrouch = Record->RemoteActorState.bCrouch;
		Out.push_back(std::move(View));
	}
}

// Called by ProcessUpdates, possibly off the game thread, to keep announced characters from coming
// back as remote players. Hence the lock, which the code that changes the list takes too.
bool ATroupeInstanceManager::IsLocalInstance(const std::string& UUID) const
{
	std::lock_guard<std::mutex> Lock(LocalInstancesLock);
	return std::any_of(LocalInstancesUUIDTracking.begin(), LocalInstancesUUIDTracking.end(),
		[&UUID](const std::string& Known) { return FStringUtils::EqualsIgnoreCase(Known, UUID); });
}

// ---- Wandering characters ----

void ATroupeInstanceManager::AddLocalInstance(const FTransform& SpawnTransform)
{
	ATroupeWorld* Troupe = TroupeWorld.Get();
	if (Troupe == nullptr)
	{
		return;
	}
	// Speeds start between 300 and 500 and intervals between 1.5 and 3 s, so characters added
	// together soon drift apart.
	const float Speed = 300.0f + Random.FRand() * 200.0f;
	const float Interval = 1.5f + Random.FRand() * 1.5f;
	const float Yaw = Random.FRand() * 360.0f;
	const FVector Velocity = FRotator(0.0, Yaw, 0.0).Vector() * static_cast<double>(Speed);
	// The character faces the way it first moves; only the location is taken over from
	// SpawnTransform into its state.
	FRotator Rotation = Velocity.Rotation();
	Rotation.Pitch = 0.0;
	Rotation.Roll = 0.0;
	Rotation.Yaw -= MeshYawOffset;
	const FTroupeInstanceHandle Handle = Troupe->CreateInstance(SpawnTransform, PickRenderParams());
	// Checked before the id is tracked or a record stored, so a failed creation leaves nothing
	// behind.
	if (!Troupe->IsValidHandle(Handle))
	{
		return;
	}
	PlayState(Handle, ERemoteAnimState::Running);
	const std::string UUID = FGuid::NewGuid().ToString();
	{
		// Tracked before the record is stored, so the id is already known as local when the first
		// announcement goes out.
		std::lock_guard<std::mutex> Lock(LocalInstancesLock);
		LocalInstancesUUIDTracking.push_back(UUID);
	}
	FLocalInstanceData Character;
	Character.InstanceHandle = Handle;
	Character.LocalActorState.Location = SpawnTransform.GetTranslation();
	Character.LocalActorState.Velocity = Velocity;
	Character.LocalActorState.Rotation = Rotation;
	Character.LocalActorState.TimeSinceLastDirectionChange = 0.0f;
	Character.LocalActorState.DirectionChangeInterval = Interval;
	Character.LocalActorState.MovementSpeed = Speed;
	Character.UUID = UUID;
	LocalInstancesData.push_back(std::move(Character));
	// Raised together with the vector; Tick and SendLocalActorStates handle only as many
	// characters as this says.
	++LocalInstanceCounter;
}

// Removes the character added first. Instance, counter, tracked id and record go together, and the
// erase moves the remaining characters one index down, so indices must not be kept across this
// call.
void ATroupeInstanceManager::RemoveLocalInstance()
{
	ATroupeWorld* Troupe = TroupeWorld.Get();
	if (Troupe == nullptr || LocalInstancesData.empty())
	{
		return;
	}
	const FLocalInstanceData Oldest = LocalInstancesData.front();
	Troupe->DestroyInstance(Oldest.InstanceHandle);
	--LocalInstanceCounter;
	{
		std::lock_guard<std::mutex> Lock(LocalInstancesLock);
		std::erase_if(LocalInstancesUUIDTracking,
			[&Oldest](const std::string& Known) { return FStringUtils::EqualsIgnoreCase(Known, Oldest.UUID); });
	}
	LocalInstancesData.erase(LocalInstancesData.begin());
}

void ATroupeInstanceManager::RemoveAllLocalInstances()
{
	ATroupeWorld* Troupe = TroupeWorld.Get();
	if (Troupe == nullptr || LocalInstancesData.empty())
	{
		return;
	}
	for (const FLocalInstanceData& Character : LocalInstancesData)
	{
		Troupe->DestroyInstance(Character.InstanceHandle);
	}
	// The ids stay tracked, so echoes of these characters are still not drawn as remote players.
	std::vector<FLocalInstanceData>().swap(LocalInstancesData);
	// The swap above also releases the vector's memory, and the counter must follow it down to 0.
	LocalInstanceCounter = 0;
}

void ATroupeInstanceManager::SetActorServiceReference(UActorServiceSubsystem* InActorService)
{
	ActorServiceReference = InActorService;
}

void ATroupeInstanceManager::SetVoxelControllerReference(UVoxelWorldSubsystem* InVoxelController)
{
	VoxelWorldControllerReference = InVoxelController;
}

void ATroupeInstanceManager::StartActorUpdates()
{
	UWorld* World = GetWorld();
	if (World == nullptr)
	{
		return;
	}
	// A second start replaces the running timer, so the states are not sent twice per interval.
	if (ActorUpdateTimerHandle.IsValid())
	{
		World->GetTimerManager().ClearTimer(ActorUpdateTimerHandle);
		ActorUpdateTimerHandle.Invalidate();
	}
	World->GetTimerManager().SetTimer(ActorUpdateTimerHandle, this, &ATroupeInstanceManager::SendLocalActorStates, ActorUpdateInterval,
		true);
}

// Can be called repeatedly or without a timer running. The handle is invalidated even when the
// world is gone.
void ATroupeInstanceManager::StopActorUpdates()
{
	UWorld* World = GetWorld();
	if (ActorUpdateTimerHandle.IsValid())
	{
		if (World != nullptr)
		{
			World->GetTimerManager().ClearTimer(ActorUpdateTimerHandle);
		}
		ActorUpdateTimerHandle.Invalidate();
	}
}

bool ATroupeInstanceManager::IsSendingActorUpdates() const
{
	const UWorld* World = GetWorld();
	return World != nullptr && ActorUpdateTimerHandle.IsValid() && World->GetTimerManager().IsTimerActive(ActorUpdateTimerHandle);
}

// Announces the wandering characters in two steps: their states are copied on the calling thread,
// then converted and sent from the pool. The copy is needed because Tick goes on changing
// LocalInstancesData while the task runs.
void ATroupeInstanceManager::SendLocalActorStates()
{
	struct FCopied
	{
		std::string UUID;
		FVector Location;
		FVector Velocity;
		FRotator Rotation;
	};
	const int32 Count = std::min(LocalInstanceCounter, static_cast<int32>(LocalInstancesData.size()));
	if (Count == 0)
	{
		return;
	}
	std::vector<FCopied> Copies;
	Copies.reserve(static_cast<size_t>(Count));
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FLocalInstanceData& Character = LocalInstancesData[static_cast<size_t>(Index)];
		Copies.push_back(
			{Character.UUID, Character.LocalActorState.Location, Character.LocalActorState.Velocity, Character.LocalActorState.Rotation});
	}
	// Captures copies and weak pointers, not this, so the task does not depend on the manager
	// still being there when it runs.
	Async(EAsyncExecution::ThreadPool,
		[Copies = std::move(Copies), WeakService = ActorServiceReference, WeakVoxels = VoxelWorldControllerReference,
			Announced = NumLocalStatesAnnounced]() {
			const TStrongObjectPtr<UActorServiceSubsystem> Service = WeakService.Pin();
			const TStrongObjectPtr<UVoxelWorldSubsystem> Voxels = WeakVoxels.Pin();
			// With either subsystem gone the whole batch is dropped; the timer's next round starts
			// from newer states anyway.
			if (!Service || !Voxels)
			{
				return;
			}
			const FInt64Vector Origin = Voxels->GetOriginOffsetSnapshot();
			for (const FCopied& Character : Copies)
			{
				FInt64Vector Chunk;
				const FActorState State = MakeAnnouncedState(Character.Location, Character.Velocity, Character.Rotation, Origin, Chunk);
				Service->SendActorUpdate(Chunk.X, Chunk.Y, Chunk.Z, Character.UUID, State);
				// Counts the sends made, one for each character, not whether they arrived.
				Announced->fetch_add(1);
			}
		});
}

// Draws other players and this client's wandering characters as Troupe instances. ANPC_Manager tells it (on the
// game thread) of new, moving and vanished remote players; every frame Tick extrapolates each remote instance
// toward its last known position and velocity and walks each wandering character, in two parallel loops that write
// the Troupe store's Locations and Rotations in place. While StartActorUpdates runs, the wandering characters are
// announced to the relay five times a second. Game thread, except IsLocalInstance (any thread) and the loop bodies.
#pragma once

#include "CoreMinimal.h"
#include "Engine/TimerHandle.h"
#include "Math/Quat.h"
#include "GameFramework/Actor.h"
#include "Misc/StringUtils.h"
#include "Network/Services/GameData/ActorServiceTypes.h"
#include "Player/NonAuthClients/Rand15.h"
#include "TroupeInstanceHandle.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class ATroupeWorld;
class UActorServiceSubsystem;
class UAnimSequenceBase;
class UTroupeRenderParams;
class UVoxelWorldSubsystem;

enum class ERemoteAnimState : uint8
{
	None = 0,
	Idle = 1,
	CrouchingIdle = 2,
	CrouchingForward = 3,
	CrouchingLeft = 4,
	CrouchingRight = 5,
	CrouchingForwardLeft = 6,
	CrouchingForwardRight = 7,
	CrouchingBackward = 8,
	CrouchingBackwardLeft = 9,
	CrouchingBackwardRight = 10,
	Walking = 11,
	WalkingLeft = 12,
	WalkingRight = 13,
	WalkingForwardLeft = 14,
	WalkingForwardRight = 15,
	WalkingBackward = 16,
	WalkingBackwardLeft = 17,
	WalkingBackwardRight = 18,
	Running = 19,
	RunningLeft = 20,
	RunningRight = 21,
	RunningForwardLeft = 22,
	RunningForwardRight = 23,
	RunningBackward = 24,
	RunningBackwardLeft = 25,
	RunningBackwardRight = 26,
};
const char* LexToString(ERemoteAnimState State);

// Clockwise 45-degree sectors seen from above.
enum class EMovementDirection : uint8
{
	Forward = 0,
	ForwardRight = 1,
	Right = 2,
	BackwardRight = 3,
	Backward = 4,
	BackwardLeft = 5,
	Left = 6,
	ForwardLeft = 7,
};

struct FRemoteActorState
{
	// Received world position with the vertical offset applied.
	FVector LastKnownLocation = FVector(0.0, 0.0, 0.0);
	// Received rotation with 90 degrees taken off the yaw.
	FRotator LastKnownRotation = FRotator(0.0, 0.0, 0.0);
	FVector Velocity = FVector(0.0, 0.0, 0.0);
	// FPlatformTime::Seconds when the state arrived, in double: a float at that clock's magnitude resolves 2 s.
	double LastUpdateTime = 0.0;
	float TimeSinceLastUpdate = 0.0f;
	ERemoteAnimState CurrentAnimState = ERemoteAnimState::None;
	// The last state's crouch flag (which vertical offset LastKnownLocation carries).
	bool bCrouch = false;
};

struct FRemoteInstanceData
{
	FTroupeInstanceHandle InstanceHandle;
	FRemoteActorState RemoteActorState;
	std::string UUID;
};

struct FLocalActorState
{
	FVector Location = FVector(0.0, 0.0, 0.0);
	// Always horizontal.
	FVector Velocity = FVector(0.0, 0.0, 0.0);
	// The instance's rotation (mesh yaw = heading - 90).
	FRotator Rotation = FRotator(0.0, 0.0, 0.0);
	float TimeSinceLastDirectionChange = 0.0f;
	float DirectionChangeInterval = 2.0f;
	float MovementSpeed = 300.0f;
};

struct FLocalInstanceData
{
	FTroupeInstanceHandle InstanceHandle;
	FLocalActorState LocalActorState;
	std::string UUID;
};

// One remote player as the last frame drew it.
struct FRemoteInstanceView
{
	std::string UUID;
	// The instance's location in the store (the received position less the vertical offset).
	FVector DrawnLocation = FVector(0.0, 0.0, 0.0);
	ERemoteAnimState AnimState = ERemoteAnimState::None;
	bool bCrouch = false;
};

class ATroupeInstanceManager : public AActor
{
	GENERATED_CLASS(ATroupeInstanceManager, AActor)

public:
	// Between a received state and its instance: lower by these, and turn by -90 degrees of yaw.
	static constexpr double StandingOffset = 89.0;
	static constexpr double CrouchingOffset = 45.0;
	static constexpr double MeshYawOffset = 90.0;
	static constexpr float MovingSpeed = 150.0f;
	static constexpr float RunningSpeed = 280.0f;
	static constexpr float SmoothingRate = 10.0f;
	static constexpr float ActorUpdateInterval = 0.2f;

	ATroupeInstanceManager();

	// Appearances; one is picked at random per instance. Set by the content before play.
	std::vector<UTroupeRenderParams*> RenderParams;
	std::unordered_map<ERemoteAnimState, UAnimSequenceBase*> AnimationMap;
	// Number of wandering characters (entries of LocalInstancesData).
	int32 LocalInstanceCounter = 0;
	// Both loops of Tick run in parallel; false runs them serially on the game thread (benchmarks compare).
	bool bParallelTick = true;

	// ---- Remote players (called by ANPC_Manager's game-thread tasks) ----
	void AddInstance(const std::string& UUID, const FActorState& State);
	void UpdateInstance(const std::string& UUID, const FActorState& State);
	void RemoveInstance(const std::string& UUID);
	// Any thread: the id is one of this client's wandering characters (added since the start, less those removed
	// one by one).
	bool IsLocalInstance(const std::string& UUID) const;

	// ---- Wandering characters ----
	void AddLocalInstance(const FTransform& SpawnTransform);
	void RemoveLocalInstance();
	void RemoveAllLocalInstances();
	void StartActorUpdates();
	void StopActorUpdates();
	void SetActorServiceReference(UActorServiceSubsystem* InActorService);
	void SetVoxelControllerReference(UVoxelWorldSubsystem* InVoxelController);

	// ---- Engine overrides ----
	void BeginPlay() override;
	void EndPlay(const EEndPlayReason::Type EndPlayReason) override;
	void Tick(float DeltaSeconds) override;

	// ---- Rules, exposed for tests and benchmarks ----
	static ERemoteAnimState ChooseAnimState(const FActorState& State);
	static EMovementDirection DirectionOf(const FVector& Velocity, const FRotator& Facing);
	// One frame of a remote instance: moves InOutLocation and InOutRotation (the store's values) toward the
	// extrapolated target with k = min(dt * 10, 1).
	static void ExtrapolateStep(FRemoteActorState& State, float DeltaSeconds, FVector& InOutLocation, FQuat4f& InOutRotation);
	// One frame of a wandering character; may draw a new heading from Random.
	static void WanderStep(FLocalActorState& State, float DeltaSeconds, FRand15& Random);
	// The state a wandering character is announced with, its chunk coordinates from OriginOffset.
	static FActorState MakeAnnouncedState(const FVector& Location, const FVector& Velocity, const FRotator& Rotation,
		const FInt64Vector& OriginOffset, FInt64Vector& OutChunk);

	// ---- What the content and the summary read (game thread) ----
	ATroupeWorld* GetTroupeWorld() const;
	// The origin offset the instances are drawn under (the one the last Tick followed), or Fallback before any.
	FInt64Vector GetDrawnOrigin(const FInt64Vector& Fallback) const { return bHaveOrigin ? LastOrigin : Fallback; }
	void GetRemoteInstanceViews(std::vector<FRemoteInstanceView>& Out) const;
	int32 GetNumRemoteInstances() const { return static_cast<int32>(RemoteInstanceList.size()); }
	const std::vector<FLocalInstanceData>& GetLocalInstances() const { return LocalInstancesData; }
	const FRemoteInstanceData* FindRemoteInstance(const std::string& UUID) const;
	// States handed to the actor service since the start (every character of every 0.2-second round).
	int64 GetNumLocalStatesAnnounced() const { return NumLocalStatesAnnounced->load(); }
	bool IsSendingActorUpdates() const;
	// When the last Tick wrote the instances (steady clock seconds): the moment the drawn locations stand for.
	double GetLastTickSeconds() const { return LastTickSeconds; }
	FRand15& GetRandom() { return Random; }

private:
	void PlayState(const FTroupeInstanceHandle& Handle, ERemoteAnimState State);
	UTroupeRenderParams* PickRenderParams();
	void SendLocalActorStates();
	bool CanWrite(const ATroupeWorld& Troupe, const FTroupeInstanceHandle& Handle) const;
	// Moves every instance by the change of the voxel world's origin offset since the last frame.
	void FollowOriginShift(ATroupeWorld& Troupe);

	TWeakObjectPtr<ATroupeWorld> TroupeWorld;
	std::unordered_map<std::string, std::shared_ptr<FRemoteInstanceData>, FCaseInsensitiveHash, FCaseInsensitiveEqual> RemoteInstances;
	std::vector<std::shared_ptr<FRemoteInstanceData>> RemoteInstanceList;
	std::vector<FLocalInstanceData> LocalInstancesData;
	mutable std::mutex LocalInstancesLock;
	std::vector<std::string> LocalInstancesUUIDTracking; // guarded by LocalInstancesLock
	TWeakObjectPtr<UVoxelWorldSubsystem> VoxelWorldControllerReference;
	TWeakObjectPtr<UActorServiceSubsystem> ActorServiceReference;
	FTimerHandle ActorUpdateTimerHandle;
	FRand15 Random;
	double LastTickSeconds = 0.0;
	FInt64Vector LastOrigin = FInt64Vector(0, 0, 0);
	bool bHaveOrigin = false;
	// Shared with the send tasks, which may finish after the manager is gone.
	std::shared_ptr<std::atomic<int64>> NumLocalStatesAnnounced = std::make_shared<std::atomic<int64>>(0);
};

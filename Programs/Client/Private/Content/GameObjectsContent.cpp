/*
 * Builds a small course of interactive objects in the world and keeps references to it for later
 * calls. PlaceCourse comes first: it stores the world, player and services, then spawns the
 * objects, their activators, the manager and the minimap. ThrowBall and AnnouncePlayer both send
 * ball events through the same service, and OnBallEvent picks the player announcements out of the
 * events that arrive. Course positions are written in global coordinates and shifted by the voxel
 * world's origin offset before anything is spawned. Tick keeps the lamp's colour and the player's
 * own minimap dot current.
 */
#include "Content/GameObjectsContent.h"

#include "Content/MinimapWidget.h"

#include "Components/BoxComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Components/PointLightComponent.h"
#include "Curves/CurveFloat.h"
#include "Engine/GameInstance.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "GameFramework/Pawn.h"
#include "GameObjects/CheckpointActivator.h"
#include "GameObjects/GameObjectsManager.h"
#include "GameObjects/GO_Checkpoint.h"
#include "GameObjects/GO_Door.h"
#include "GameObjects/GO_Light.h"
#include "GameObjects/GO_RotatingRod.h"
#include "GameObjects/PressurePlate.h"
#include "HUD/HUD_Base.h"
#include "Minimap/MinimapManager.h"
#include "Misc/DateTime.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/GameObjectsServiceSubsystem.h"
#include "PerformanceMetrics/PerformanceMetrics.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Rendering/VoxelChunk.h"

namespace
{
// 100-unit blocks standing on their base, one colour each.
constexpr const char* PlateMeshPath = "/Game/Assets/Meshes/GameObjects/SM_GO_Plate.SM_GO_Plate";
constexpr const char* DoorMeshPath = "/Game/Assets/Meshes/GameObjects/SM_GO_Door.SM_GO_Door";
constexpr const char* LampMeshPath = "/Game/Assets/Meshes/GameObjects/SM_GO_Lamp.SM_GO_Lamp";
constexpr const char* PillarMeshPath = "/Game/Assets/Meshes/GameObjects/SM_GO_Pillar.SM_GO_Pillar";
// The ball is thrown from above open ground beside the course, downwards and away from both players.
const FVector BallThrowPlace(2600.0, 2200.0, 0.0);
constexpr double BallThrowHeight = 500.0;
// Pitch -40 and yaw 90 turn the ball's forward axis to about (0, 0.77, -0.64), so it flies towards
// +Y and down.
const FRotator BallThrowRotation(-40.0, 90.0, 0.0);
constexpr float BallThrowSpeed = 900.0f;

// The origin offset counts whole chunks, so it is multiplied by the chunk's size to get world
// units. Without a voxel world it is zero, and local and global coordinates are then the same.
FVector Offset(const UVoxelWorldSubsystem* Voxels)
{
	if (Voxels == nullptr)
	{
		return FVector::ZeroVector;
	}
	return FVector(static_cast<double>(Voxels->OriginOffset.X), static_cast<double>(Voxels->OriginOffset.Y),
			   static_cast<double>(Voxels->OriginOffset.Z)) *
		FChunkSpace::ChunkWorldSize;
}

// Leaves the actor unfinished so the caller can set its properties first; each caller must then
// call FinishSpawning.
template <typename T>
T* SpawnDeferred(UWorld* World, const FVector& Location, const FRotator& Rotation = FRotator::ZeroRotator)
{
	return World->SpawnActorDeferred<T>(T::StaticClass(), FTransform(Rotation, Location));
}
} // namespace

FGameObjectsContent& FGameObjectsContent::Get()
{
	static FGameObjectsContent Content;
	return Content;
}

std::string FGameObjectsContent::PeerKey(const std::string& PlayerId)
{
	// Shortens the id so that prefix and key together fit the service's id field; a shorter id
	// stays whole. Whoever compares a received id with the own player must use this form, as
	// OnBallEvent does.
	return PlayerId.substr(0, UGameObjectsServiceSubsystem::IdFieldSize - std::string_view(PeerEventPrefix).size());
}

FVector FGameObjectsContent::ToLocal(const FVector& Global) const
{
	return Global - Offset(Voxels.Get());
}

FVector FGameObjectsContent::ToGlobal(const FVector& Local) const
{
	return Local + Offset(Voxels.Get());
}

// Searches the column from the top down and returns the global height of the upper face of the
// first voxel that is not 0. Chunks that are not there are skipped, so the answer depends on what
// is loaded. Nullopt means no voxel world or no filled voxel in chunk layers 3 to -3.
std::optional<double> FGameObjectsContent::GroundHeightAt(double GlobalX, double GlobalY) const
{
	const UVoxelWorldSubsystem* World = Voxels.Get();
	if (World == nullptr)
	{
		return std::nullopt;
	}
	const FVector Local = ToLocal(FVector(GlobalX, GlobalY, 0.0));
	const FInt64Vector Column = FChunkSpace::ChunkAtWorldLocation(Local, World->OriginOffset);
	const int32 VoxelX = FChunkSpace::VoxelCoordinateInChunk(Local.X);
	const int32 VoxelY = FChunkSpace::VoxelCoordinateInChunk(Local.Y);
	for (int64 ChunkZ = 3; ChunkZ >= -3; --ChunkZ)
	{
		const AVoxelChunk* Chunk = World->GetChunk(Column.X, Column.Y, ChunkZ);
		if (Chunk == nullptr)
		{
			continue;
		}
		for (int32 VoxelZ = FChunkSpace::ChunkSize - 1; VoxelZ >= 0; --VoxelZ)
		{
			if (Chunk->GetVoxel(VoxelX, VoxelY, VoxelZ) != 0)
			{
				// The + 1 gives the voxel's top rather than its base. The topmost voxel of chunk
				// layer -1 gives (-ChunkSize + ChunkSize - 1 + 1) = 0, the boundary to layer 0.
				return (static_cast<double>(ChunkZ) * FChunkSpace::ChunkSize + VoxelZ + 1) * FChunkSpace::VoxelSize;
			}
		}
	}
	return std::nullopt;
}

// The result is in global coordinates, so it needs ToLocal before it is used as an actor location.
// The height is taken at the door plate, with 0 where no ground is found.
FVector FGameObjectsContent::PlateStandPlace() const
{
	const double Ground = GroundHeightAt(PlateX, DoorPlateY).value_or(0.0);
	// Between the two plates, so the capsule overlaps both boxes.
	return FVector(PlateX, (DoorPlateY + LightPlateY) * 0.5, Ground + 90.0);
}

bool FGameObjectsContent::PlaceCourse(UGameInstance* GameInstance, UWorld* InWorld, APawn* InPlayer, UVoxelWorldSubsystem* InVoxels,
	std::string& OutError)
{
	UGameObjectsServiceSubsystem* GameObjects = UGameInstance::GetSubsystem<UGameObjectsServiceSubsystem>(GameInstance);
	UGameSessionSubsystem* Session = UGameInstance::GetSubsystem<UGameSessionSubsystem>(GameInstance);
	// InVoxels may be null: the offset and the ground height then both fall back to 0. The check
	// comes before any member is assigned, so a refused call leaves the earlier state alone.
	if (InWorld == nullptr || GameObjects == nullptr || Session == nullptr || InPlayer == nullptr)
	{
		OutError = "the world, the player, the session or the game-objects service is missing";
		return false;
	}
	// These must be set before the first spawn, because Place below reads Voxels through
	// GroundHeightAt and ToLocal.
	World = InWorld;
	Player = InPlayer;
	Voxels = InVoxels;
	Service = GameObjects;
	PlayerId = Session->GetUUID();
	UStaticMesh* PlateMesh = LoadObject<UStaticMesh>(nullptr, PlateMeshPath);
	UStaticMesh* DoorMesh = LoadObject<UStaticMesh>(nullptr, DoorMeshPath);
	UStaticMesh* LampMesh = LoadObject<UStaticMesh>(nullptr, LampMeshPath);
	UStaticMesh* PillarMesh = LoadObject<UStaticMesh>(nullptr, PillarMeshPath);
	auto Ground = [this](double X, double Y) { return GroundHeightAt(X, Y).value_or(0.0); };
	// The ground is looked up with global X and Y, and only the finished point is shifted to local
	// space.
	auto Place = [&](double X, double Y, double Up = 0.0) { return ToLocal(FVector(X, Y, Ground(X, Y) + Up)); };

	// The game objects first: activators name them as targets.
	AGO_Door* NewDoor = SpawnDeferred<AGO_Door>(InWorld, Place(1900.0, 500.0));
	UCurveFloat* Opening = NewObject<UCurveFloat>(NewDoor);
	Opening->FloatCurve.AddKey(0.0f, 0.0f);
	Opening->FloatCurve.AddKey(1.5f, 1.0f);
	NewDoor->DoorTimelineCurve = Opening;
	// Takes the timeline's length from the curve's last key, here 1.5 s, so moving that key also
	// changes how long the door takes.
	NewDoor->DoorTimeline.SetTimelineLengthMode(TL_LastKeyFrame);
	NewDoor->DoorStartingRotation = FRotator(0.0, 0.0, 0.0);
	NewDoor->DoorFinalRotation = FRotator(0.0, 95.0, 0.0);
	NewDoor->GetDoorMesh()->SetStaticMesh(DoorMesh);
	// Scales apply to a 100-unit block, so the door is 30 by 300 by 500 units.
	NewDoor->GetDoorMesh()->SetRelativeScale3D(FVector(0.3, 3.0, 5.0));
	NewDoor->FinishSpawning(FTransform(Place(1900.0, 500.0)));
	Door = NewDoor;

	AGO_Light* NewLight = SpawnDeferred<AGO_Light>(InWorld, Place(1900.0, 900.0));
	NewLight->LightMesh->SetStaticMesh(LampMesh);
	NewLight->LightMesh->SetRelativeScale3D(FVector(0.6, 0.6, 2.5));
	// The lamp's body shows the light's colour (the scene itself shades with directional lights only).
	if (LampMesh != nullptr && LampMesh->GetMaterial(0) != nullptr)
	{
		// An instance of its own, so that recolouring this lamp in Tick does not touch the
		// material the mesh shares with other users.
		LampMaterial = UMaterialInstanceDynamic::Create(LampMesh->GetMaterial(0), NewLight);
		NewLight->LightMesh->SetMaterial(0, LampMaterial);
	}
	NewLight->FinishSpawning(FTransform(Place(1900.0, 900.0)));
	Light = NewLight;

	AGO_RotatingRod* NewRod = SpawnDeferred<AGO_RotatingRod>(InWorld, Place(2300.0, 1300.0));
	NewRod->RodLength = 300.0f;
	NewRod->RodHeight = 250.0f;
	NewRod->FinishSpawning(FTransform(Place(2300.0, 1300.0)));
	Rod = NewRod;

	std::vector<AGO_Checkpoint*> Checkpoints;
	for (const double Y : {1500.0, 1900.0})
	{
		AGO_Checkpoint* Checkpoint = SpawnDeferred<AGO_Checkpoint>(InWorld, Place(1500.0, Y));
		Checkpoint->PillarMesh = PillarMesh;
		// Of the two positions only 1900 is above 1600, so the second checkpoint is the final one.
		Checkpoint->bIsFinalCheckpoint = Y > 1600.0;
		Checkpoint->FinishSpawning(FTransform(Place(1500.0, Y)));
		Checkpoints.push_back(Checkpoint);
	}

	// The activators, then the manager (it gives ids to the activators that exist when it begins play).
	auto MakePlate = [&](double Y, AGameObjectBase* Target, EEventType Type) {
		APressurePlate* Plate = SpawnDeferred<APressurePlate>(InWorld, Place(PlateX, Y));
		// Target, event type and map id are set between spawning and FinishSpawning, so they are
		// in place when the plate begins play.
		Plate->TargetObject = Target;
		Plate->EventType = Type;
		Plate->MapID = Session->GetMapID();
		Plate->PlateMesh->SetStaticMesh(PlateMesh);
		Plate->PlateMesh->SetRelativeScale3D(FVector(1.8, 1.8, 0.1));
		Plate->FinishSpawning(FTransform(Place(PlateX, Y)));
		// The handler is stored in the plate's own delegate and looks the plate up through a weak
		// pointer, so it does nothing if the plate is gone.
		TWeakObjectPtr<APressurePlate> WeakPlate = Plate;
		Plate->OnActorBeginOverlap.AddLambda([this, WeakPlate](AActor*, AActor* Other) {
			APressurePlate* Stepped = WeakPlate.Get();
			// Only the local player triggers a request; other actors that touch the plate are
			// ignored here. The counter counts requests, not activations that took effect.
			if (Stepped != nullptr && Other != nullptr && Other == Player.Get())
			{
				++PlateActivationRequests;
				IActivatable::Execute_RequestActivation(Stepped);
			}
		});
		return Plate;
	};
	MakePlate(DoorPlateY, NewDoor, EEventType::Door);
	MakePlate(LightPlateY, NewLight, EEventType::Light);
	for (AGO_Checkpoint* Checkpoint : Checkpoints)
	{
		// The gate stands 300 units before its checkpoint along X. The checkpoint's location is
		// already local, so it must not go through Place again.
		ACheckpointActivator* Gate =
			SpawnDeferred<ACheckpointActivator>(InWorld, Checkpoint->GetActorLocation() - FVector(300.0, 0.0, 0.0));
		Gate->TargetObject = Checkpoint;
		Gate->EventType = EEventType::Checkpoint;
		Gate->MapID = Session->GetMapID();
		Gate->FinishSpawning(FTransform(Checkpoint->GetActorLocation() - FVector(300.0, 0.0, 0.0)));
	}

	AGameObjectsManager* NewManager = SpawnDeferred<AGameObjectsManager>(InWorld, FVector::ZeroVector);
	// Handed over before FinishSpawning so that the manager has its service when it begins play.
	NewManager->SetGameObjectsServiceReference(GameObjects);
	NewManager->FinishSpawning(FTransform());
	NewManager->OnBallEventReceived.AddLambda([this](const std::string& Name, const FBallState& State) { OnBallEvent(Name, State); });
	Manager = NewManager;

	MinimapWidget = NewObject<UClientMinimapWidget>(NewManager);
	AMinimapManager* NewMinimap = InWorld->SpawnActor<AMinimapManager>();
	NewMinimap->WorldRadius = 2500.0f;
	NewMinimap->MinimapSize = FVector2D(120.0, 120.0);
	NewMinimap->SetMinimapWidgetReference(MinimapWidget);
	// The own player is listed under the full id, while peers are listed under the shortened one
	// from their event name.
	NewMinimap->AddPlayerToMinimap(PlayerId, InPlayer->GetActorLocation());
	Minimap = NewMinimap;
	Metrics = InWorld->SpawnActor<APerformanceMetrics>();
	InWorld->SpawnActor<AHUD_Base>();
	return true;
}

void FGameObjectsContent::OnBallEvent(const std::string& EventName, const FBallState& State)
{
	const std::string_view Prefix = PeerEventPrefix;
	// Real balls and player announcements arrive through the same event; only names with the peer
	// prefix are announcements.
	if (!std::string_view(EventName).starts_with(Prefix))
	{
		return;
	}
	const std::string Id = EventName.substr(Prefix.size());
	if (Id.empty())
	{
		return;
	}
	// Each id is recorded once however often it announces itself. The own id is recorded too if
	// its event comes back.
	if (std::find(PeersHeard.begin(), PeersHeard.end(), Id) == PeersHeard.end())
	{
		PeersHeard.push_back(Id);
	}
	// The own player is left out because Tick already moves its dot under the full id; a second
	// entry would show it twice.
	if (AMinimapManager* Map = Minimap.Get(); Map != nullptr && Id != PeerKey(PlayerId))
	{
		// Announcements carry global positions, so they are shifted by this client's own origin.
		const FVector Local = ToLocal(State.Location);
		Map->AddPlayerToMinimap(Id, Local);
		Map->UpdatePlayerLocation(Id, Local);
	}
}

bool FGameObjectsContent::ThrowBall()
{
	UGameObjectsServiceSubsystem* GameObjects = Service.Get();
	if (GameObjects == nullptr)
	{
		return false;
	}
	const double Ground = GroundHeightAt(BallThrowPlace.X, BallThrowPlace.Y).value_or(0.0);
	FBallState Ball;
	Ball.Location = ToLocal(FVector(BallThrowPlace.X, BallThrowPlace.Y, Ground + BallThrowHeight));
	Ball.Rotation = BallThrowRotation;
	// A unit direction in the ball's own frame; InitialSpeed gives the speed.
	Ball.Velocity = FVector(1.0, 0.0, 0.0);
	Ball.InitialSpeed = BallThrowSpeed;
	Ball.Timestamp = FDateTime::UtcNow().ToUnixTimestampMilliseconds();
	// The chunk is derived from the local position plus the origin offset. The zero fallback
	// matches ToLocal, which does not shift either when the voxel world is gone.
	const FInt64Vector Chunk =
		FChunkSpace::ChunkAtWorldLocation(Ball.Location, Voxels.IsValid() ? Voxels->OriginOffset : FInt64Vector(0, 0, 0));
	return GameObjects->SendTriggerBallEventRequest(Chunk.X, Chunk.Y, Chunk.Z, BallEventName, Ball);
}

bool FGameObjectsContent::AnnouncePlayer()
{
	UGameObjectsServiceSubsystem* GameObjects = Service.Get();
	const APawn* Pawn = Player.Get();
	if (GameObjects == nullptr || Pawn == nullptr)
	{
		return false;
	}
	FBallState Place;
	// Global, so a client whose origin lies elsewhere still places the dot right.
	Place.Location = ToGlobal(Pawn->GetActorLocation());
	Place.Timestamp = FDateTime::UtcNow().ToUnixTimestampMilliseconds();
	// The event name carries who is announcing and the ball's location carries where; the chunk is
	// fixed at 0, 0, 0 instead of following the pawn. PeerKey keeps the name within the id field.
	return GameObjects->SendTriggerBallEventRequest(0, 0, 0, std::string(PeerEventPrefix) + PeerKey(PlayerId), Place);
}

void FGameObjectsContent::Tick()
{
	if (const AGO_Light* Lamp = Light.Get(); Lamp != nullptr && LampMaterial != nullptr)
	{
		// Intensity above 0 is taken as switched on; otherwise the body turns a plain grey.
		const bool bLit = Lamp->Light->Intensity > 0.0f;
		LampMaterial->SetVectorParameterValue("BaseColor", bLit ? Lamp->Light->GetLightColor() : FLinearColor(0.35f, 0.35f, 0.35f, 1.0f));
	}
	if (AMinimapManager* Map = Minimap.Get(); Map != nullptr && Player.IsValid())
	{
		// The pawn's location is passed on unshifted, since the minimap works in local
		// coordinates, as it does for the peers.
		Map->UpdatePlayerLocation(PlayerId, Player->GetActorLocation());
	}
}

/*
 * Swings a door mesh between two rotations by playing a timeline forwards to open and backwards to
 * close. The timeline advances only from Tick, so activation and closing both switch ticking on,
 * and the finished callback switches it off again. Its float track drives OpenDoorWithTimeline,
 * which sets the rotation for the current curve value.
 */
#include "GameObjects/GO_Door.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Curves/CurveFloat.h"
#include "TimerManager.h"

IMPLEMENT_CLASS(AGO_Door);

AGO_Door::AGO_Door()
{
	PrimaryActorTick.bCanEverTick = true;
	PrimaryActorTick.bStartWithTickEnabled = false;
	RootSceneComponent = CreateDefaultSubobject<USceneComponent>("RootSceneComponent");
	RootComponent = RootSceneComponent;
	DoorFrameMesh = CreateDefaultSubobject<UInstancedStaticMeshComponent>("DoorFrameMesh");
	DoorFrameMesh->SetupAttachment(RootSceneComponent);
	DoorMesh = CreateDefaultSubobject<UStaticMeshComponent>("DoorMesh");
	DoorMesh->SetupAttachment(RootSceneComponent);
	DoorTimeline.SetLooping(false);
}

void AGO_Door::OnConstruction(const FTransform& Transform)
{
	Super::OnConstruction(Transform);
	DoorMesh->SetRelativeRotation(DoorStartingRotation);
}

void AGO_Door::BeginPlay()
{
	Super::BeginPlay();
	if (DoorTimelineCurve != nullptr)
	{
		// The curve value is the blend between the rotations, 0 for the start and 1 for the end.
		// Without a curve nothing is bound, and the door does not turn.
		DoorTimeline.AddInterpFloat(DoorTimelineCurve, FOnTimelineFloat::CreateDynamic(this, &AGO_Door::OpenDoorWithTimeline));
		DoorTimeline.SetTimelineFinishedFunc(FOnTimelineEvent::CreateDynamic(this, &AGO_Door::DoorOpened));
		DoorTimeline.SetLooping(false);
	}
}

void AGO_Door::ActivateGameObject(const FGameObjectState& NewState)
{
	Super::ActivateGameObject(NewState);
	// Must be on for the timeline to move at all, as the actor starts with ticking disabled.
	SetActorTickEnabled(true);
	DoorTimeline.PlayFromStart();
	if (bResetDoorAfterActivation)
	{
		// A timer of its own per activation: two activations close the door twice, 5 s after each.
		FTimerHandle Handle;
		GetWorldTimerManager().SetTimer(Handle, this, &AGO_Door::CloseDoor, ResetDelaySeconds, false);
	}
}

void AGO_Door::OpenDoorWithTimeline(float Value)
{
	// Each difference is normalized to take the short way round: from yaw 170 to -170 the raw
	// difference is -340, which becomes 20, so a value of 0.5 gives yaw 180.
	const FRotator Delta(FRotator::NormalizeAxis(DoorFinalRotation.Pitch - DoorStartingRotation.Pitch),
		FRotator::NormalizeAxis(DoorFinalRotation.Yaw - DoorStartingRotation.Yaw),
		FRotator::NormalizeAxis(DoorFinalRotation.Roll - DoorStartingRotation.Roll));
	DoorMesh->SetRelativeRotation(FRotator(DoorStartingRotation.Pitch + Value * Delta.Pitch, DoorStartingRotation.Yaw + Value * Delta.Yaw,
		DoorStartingRotation.Roll + Value * Delta.Roll));
}

// The timeline calls this at the end of a run in either direction, so it also stops the ticking
// after the door has closed.
void AGO_Door::DoorOpened()
{
	SetActorTickEnabled(false);
}

void AGO_Door::CloseDoor()
{
	SetActorTickEnabled(true);
	// Runs back from the current position, so a door still opening turns round where it is.
	DoorTimeline.Reverse();
	FGameObjectState Closed;
	Closed.Version = 1;
	Closed.bIsActive = false;
	// Stores the state directly, since going through ActivateGameObject would start the door
	// opening again. Listeners are then told as the closing starts, not when it ends.
	SetGameObjectState(Closed);
	OnDoorClosed.Broadcast();
}

void AGO_Door::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
	if (DoorTimeline.IsPlaying() || DoorTimeline.IsReversing())
	{
		DoorTimeline.TickTimeline(DeltaSeconds);
	}
}

/*
 * Runs a component's life: finding its owner, registering with a world, starting and ending play,
 * activation, render state and destruction. Registration is the hinge: it sets WorldPrivate and
 * bRegistered, UnregisterComponent clears them, and the render marks are ignored without them.
 * Render changes just set a flag and queue the component with the world;
 * DoDeferredRenderUpdates_Concurrent later turns the flags into calls.
 */
#include "Components/ActorComponent.h"

#include "Engine/TickRegistration.h"
#include "Engine/World.h"
#include "EngineLog.h"
#include "GameFramework/Actor.h"

#include <algorithm>

IMPLEMENT_CLASS(UActorComponent);

UActorComponent::UActorComponent()
{
	PrimaryComponentTick.bCanEverTick = false;
}

UActorComponent::~UActorComponent() = default;

void UActorComponent::PostInitProperties()
{
	Super::PostInitProperties();
	// Made inside an actor (CreateDefaultSubobject, or NewObject with the actor or one of its objects as outer):
	// the nearest actor up the outer chain owns it. A cast through the class registry would not work here, since
	// the actor may still be in its constructor.
	for (UObject* Outer = GetOuter(); Outer != nullptr; Outer = Outer->GetOuter())
	{
		if (AActor* OuterActor = dynamic_cast<AActor*>(Outer))
		{
			Owner = OuterActor;
			OuterActor->AddOwnedComponent(this);
			break;
		}
	}
	OnComponentCreated();
}

// The registered world comes first, then the owner's, then whatever the base class finds, so an
// unregistered component can still answer.
UWorld* UActorComponent::GetWorld() const
{
	if (WorldPrivate != nullptr)
	{
		return WorldPrivate;
	}
	if (Owner != nullptr)
	{
		return Owner->GetWorld();
	}
	return Super::GetWorld();
}

bool UActorComponent::ComponentHasTag(const std::string& Tag) const
{
	// An empty tag does not match, even if the list contains an empty entry.
	return !Tag.empty() && std::find(ComponentTags.begin(), ComponentTags.end(), Tag) != ComponentTags.end();
}

void UActorComponent::OnRegister() {}

void UActorComponent::OnUnregister() {}

void UActorComponent::InitializeComponent()
{
	bHasBeenInitialized = true;
}

void UActorComponent::UninitializeComponent()
{
	bHasBeenInitialized = false;
}

void UActorComponent::BeginPlay()
{
	RegisterTickFunction(PrimaryComponentTick, GetWorld());
	bHasBegunPlay = true;
}

void UActorComponent::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	UnregisterTickFunction(PrimaryComponentTick);
	bHasBegunPlay = false;
}

void UActorComponent::RegisterComponent()
{
	UWorld* World = Owner ? Owner->GetWorld() : GetWorld();
	if (World == nullptr)
	{
		UE_LOG(LogEngine, Warning, "RegisterComponent of %s without a world", GetName());
		return;
	}
	RegisterComponentWithWorld(World);
}

void UActorComponent::RegisterComponentWithWorld(UWorld* InWorld)
{
	// Registering twice is harmless, and a component that is being destroyed or a world already
	// cleaned up is turned away without a message.
	if (bRegistered || InWorld == nullptr || bIsBeingDestroyed || !IsValid(this) || InWorld->IsCleanedUp())
	{
		return;
	}
	if (Owner != nullptr && Owner->GetWorld() != InWorld)
	{
		UE_LOG(LogEngine, Warning, "Component %s cannot register with a world other than its owner's", GetName());
		return;
	}
	// Both fields are set before OnRegister, so an override can already use the world or
	// unregister again.
	WorldPrivate = InWorld;
	bRegistered = true;
	InWorld->AddRegisteredComponent(this);
	OnRegister();
	// OnRegister may have unregistered the component. Going on would build render state and begin
	// play for a component that has left its world.
	if (!bRegistered)
	{
		return;
	}
	if (ShouldCreateRenderState())
	{
		CreateRenderState_Concurrent();
	}
	if (bAutoActivate && !bIsActive)
	{
		Activate(true);
	}
	// A component registered late catches up with its owner: it is initialized first and begins
	// play second. The two flags keep either step from running again after a re-registration.
	if (Owner != nullptr)
	{
		if (bWantsInitializeComponent && !bHasBeenInitialized && Owner->IsActorInitialized())
		{
			InitializeComponent();
		}
		if (Owner->HasActorBegunPlay() && !bHasBegunPlay)
		{
			BeginPlay();
		}
	}
	else if (InWorld->HasBegunPlay() && !bHasBegunPlay)
	{
		// With no owner to follow, the world's own state decides.
		BeginPlay();
	}
}

void UActorComponent::UnregisterComponent()
{
	if (!bRegistered)
	{
		return;
	}
	// Undoes the registration from the outside in. The world pointer is cleared last, so
	// DestroyRenderState_Concurrent and OnUnregister can still use it.
	if (bRenderStateCreated)
	{
		DestroyRenderState_Concurrent();
	}
	OnUnregister();
	if (WorldPrivate != nullptr)
	{
		WorldPrivate->RemoveRegisteredComponent(this);
	}
	bRegistered = false;
	WorldPrivate = nullptr;
}

void UActorComponent::ReregisterComponent()
{
	// Fetched first because UnregisterComponent clears WorldPrivate. Play and active flags are not
	// touched by the base code, so the second registration does not repeat BeginPlay or Activate.
	UWorld* World = GetWorld();
	if (!bRegistered || World == nullptr)
	{
		return;
	}
	UnregisterComponent();
	RegisterComponentWithWorld(World);
}

void UActorComponent::DestroyComponent(bool bPromoteChildren)
{
	if (bIsBeingDestroyed || HasAnyFlags(RF_BeginDestroyed))
	{
		return;
	}
	// Set before any hook runs: a nested DestroyComponent then returns at once, and registering
	// again is refused.
	bIsBeingDestroyed = true;
	// Kept for the last step, since after unregistering and leaving the owner GetWorld may no
	// longer find it.
	UWorld* World = GetWorld();
	// Play ends while the component is still registered, so EndPlay can reach its world.
	if (bHasBegunPlay)
	{
		EndPlay(EEndPlayReason::Destroyed);
	}
	UnregisterComponent();
	OnComponentDestroyed(false);
	if (Owner != nullptr)
	{
		Owner->RemoveOwnedComponent(this);
	}
	MarkAsGarbage();
	// Freed with the world's end-of-frame clean-up; without a world it stays with its outer until that goes.
	if (World != nullptr)
	{
		World->AddPendingDestroyComponent(this);
	}
}

void UActorComponent::BeginDestroy()
{
	// Freed without DestroyComponent (its owner or world going): leave the world first.
	if (bRegistered)
	{
		UnregisterComponent();
	}
	Super::BeginDestroy();
}

void UActorComponent::Activate(bool bReset)
{
	// With bReset an already active component broadcasts again; without it a second call does
	// nothing.
	if (bReset || !bIsActive)
	{
		bIsActive = true;
		OnComponentActivated.Broadcast(this);
	}
}

void UActorComponent::Deactivate()
{
	if (bIsActive)
	{
		bIsActive = false;
		OnComponentDeactivated.Broadcast(this);
	}
}

void UActorComponent::SetActive(bool bNewActive, bool bReset)
{
	if (bNewActive)
	{
		Activate(bReset);
	}
	else
	{
		Deactivate();
	}
}

void UActorComponent::SetComponentTickEnabled(bool bEnabled)
{
	// A component that can never tick ignores being switched on, while switching off goes through
	// in any case.
	if (!PrimaryComponentTick.bCanEverTick && bEnabled)
	{
		return;
	}
	PrimaryComponentTick.SetTickFunctionEnable(bEnabled);
}

bool UActorComponent::IsComponentTickEnabled() const
{
	return PrimaryComponentTick.bCanEverTick && PrimaryComponentTick.IsTickFunctionEnabled();
}

void UActorComponent::SetComponentTickInterval(float TickInterval)
{
	PrimaryComponentTick.UpdateTickIntervalAndCoolDown(TickInterval);
}

// ---- Render state ----

void UActorComponent::CreateRenderState_Concurrent()
{
	// New state makes earlier changes moot, so all three marks are cleared.
	bRenderStateCreated = true;
	bRenderStateDirty = false;
	bRenderTransformDirty = false;
	bRenderDynamicDataDirty = false;
}

void UActorComponent::DestroyRenderState_Concurrent()
{
	bRenderStateCreated = false;
}

void UActorComponent::SendRenderTransform_Concurrent()
{
	bRenderTransformDirty = false;
}

void UActorComponent::SendRenderDynamicData_Concurrent()
{
	bRenderDynamicDataDirty = false;
}

void UActorComponent::MarkRenderStateDirty()
{
	if (!bRegistered || WorldPrivate == nullptr)
	{
		return;
	}
	bRenderStateDirty = true;
	WorldPrivate->MarkActorComponentForNeededEndOfFrameUpdate(this);
}

void UActorComponent::MarkRenderDynamicDataDirty()
{
	if (!bRegistered || WorldPrivate == nullptr)
	{
		return;
	}
	bRenderDynamicDataDirty = true;
	WorldPrivate->MarkActorComponentForNeededEndOfFrameUpdate(this);
}

void UActorComponent::MarkRenderTransformDirty()
{
	// Unlike the other two marks, this one also needs existing render state, since there is
	// nothing to move without it.
	if (!bRegistered || WorldPrivate == nullptr || !bRenderStateCreated)
	{
		return;
	}
	bRenderTransformDirty = true;
	WorldPrivate->MarkActorComponentForNeededEndOfFrameUpdate(this);
}

void UActorComponent::RecreateRenderState_Concurrent()
{
	if (bRenderStateCreated)
	{
		DestroyRenderState_Concurrent();
	}
	// Can end with no render state at all, if the component has been unregistered or no longer
	// wants one.
	if (bRegistered && ShouldCreateRenderState())
	{
		CreateRenderState_Concurrent();
	}
}

void UActorComponent::DoDeferredRenderUpdates_Concurrent()
{
	// A rebuild covers the transform and the dynamic data, so the smaller updates are skipped. The
	// marks are cleared here too, because RecreateRenderState_Concurrent may create nothing and
	// would then leave them set.
	if (bRenderStateDirty)
	{
		RecreateRenderState_Concurrent();
		bRenderStateDirty = false;
		bRenderTransformDirty = false;
		bRenderDynamicDataDirty = false;
		return;
	}
	// There is nothing to send to; the marks are dropped so that they do not linger until a state
	// exists.
	if (!bRenderStateCreated)
	{
		bRenderTransformDirty = false;
		bRenderDynamicDataDirty = false;
		return;
	}
	if (bRenderTransformDirty)
	{
		SendRenderTransform_Concurrent();
		bRenderTransformDirty = false;
	}
	if (bRenderDynamicDataDirty)
	{
		SendRenderDynamicData_Concurrent();
		bRenderDynamicDataDirty = false;
	}
}

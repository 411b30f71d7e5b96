/*
 * Gives a component its collision settings, overlap queries, swept movement and presence in the
 * world's overlap set and render scene. The enabled state, object type and per-channel responses
 * decide which pairs may interact, and both sides have to agree. The geometry comes from
 * GetCollisionShape, or from GetCollisionElements where a component consists of many pieces.
 * Overlap and sweep work needs a registered component in a world, because the world's overlap
 * object both updates overlaps and lists the candidates for a sweep.
 */
#include "Components/PrimitiveComponent.h"

#include "Engine/World.h"
#include "Engine/WorldOverlaps.h"
#include "EngineLog.h"
#include "GameFramework/Actor.h"
#include "SceneInterface.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UPrimitiveComponent);

UPrimitiveComponent::UPrimitiveComponent()
{
	// A new component blocks every channel until a profile or a response call says otherwise.
	Responses.fill(ECR_Block);
}

UPrimitiveComponent::~UPrimitiveComponent() = default;

// ---- Collision settings ----

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled::Type NewType)
{
	CollisionEnabled = NewType;
}

ECollisionEnabled::Type UPrimitiveComponent::GetCollisionEnabled() const
{
	// The owner's switch overrides the component's own setting without changing it, so the stored
	// value applies again once the actor's collision is turned back on.
	const AActor* Actor = GetOwner();
	if (Actor != nullptr && !Actor->GetActorEnableCollision())
	{
		return ECollisionEnabled::NoCollision;
	}
	return CollisionEnabled;
}

void UPrimitiveComponent::SetCollisionResponseToAllChannels(ECollisionResponse NewResponse)
{
	Responses.fill(NewResponse);
}

void UPrimitiveComponent::SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse NewResponse)
{
	// The channel indexes the response array directly, so an out-of-range value is dropped here
	// and reads back as ignore in the getter.
	if (Channel < ECC_MAX)
	{
		Responses[Channel] = NewResponse;
	}
}

ECollisionResponse UPrimitiveComponent::GetCollisionResponseToChannel(ECollisionChannel Channel) const
{
	return Channel < ECC_MAX ? Responses[Channel] : ECR_Ignore;
}

void UPrimitiveComponent::SetCollisionProfileName(const std::string& InCollisionProfileName, bool bUpdateOverlaps)
{
	struct FProfile
	{
		const char* Name;
		ECollisionEnabled::Type Enabled;
		ECollisionChannel ObjectType;
		ECollisionResponse Response;
	};
	static const FProfile Profiles[] = {
		{"NoCollision", ECollisionEnabled::NoCollision, ECC_WorldStatic, ECR_Ignore},
		{"BlockAll", ECollisionEnabled::QueryAndPhysics, ECC_WorldStatic, ECR_Block},
		{"BlockAllDynamic", ECollisionEnabled::QueryAndPhysics, ECC_WorldDynamic, ECR_Block},
		{"OverlapAll", ECollisionEnabled::QueryOnly, ECC_WorldStatic, ECR_Overlap},
		{"OverlapAllDynamic", ECollisionEnabled::QueryOnly, ECC_WorldDynamic, ECR_Overlap},
		{"Pawn", ECollisionEnabled::QueryAndPhysics, ECC_Pawn, ECR_Block},
	};
	// The name is stored before the lookup, so it is kept for "Custom" and for an unknown name as
	// well; both leave the enabled state, object type and responses as they were.
	CollisionProfileName = InCollisionProfileName;
	if (InCollisionProfileName == "Custom")
	{
		return;
	}
	for (const FProfile& Profile : Profiles)
	{
		if (InCollisionProfileName == Profile.Name)
		{
			CollisionEnabled = Profile.Enabled;
			ObjectType = Profile.ObjectType;
			Responses.fill(Profile.Response);
			// A table row holds a single response for all channels, so this one exception has to
			// come after the fill, which would otherwise overwrite it.
			if (InCollisionProfileName == "Pawn")
			{
				Responses[ECC_Visibility] = ECR_Ignore;
			}
			if (bUpdateOverlaps && IsRegistered())
			{
				UpdateOverlaps();
			}
			return;
		}
	}
	UE_LOG(LogEngine, Warning, "Unknown collision profile '%s' on %s; settings unchanged", InCollisionProfileName, GetName());
}

void UPrimitiveComponent::SetGenerateOverlapEvents(bool bInGenerateOverlapEvents)
{
	bGenerateOverlapEvents = bInGenerateOverlapEvents;
}

bool UPrimitiveComponent::CanOverlapWith(const UPrimitiveComponent* Other) const
{
	// Both components need query collision, and neither may ignore the other's object type. Block
	// counts as well as overlap here: a blocking A and an overlapping B can overlap, but if B
	// ignores A's type they cannot.
	return Other != nullptr && IsQueryCollisionEnabled() && Other->IsQueryCollisionEnabled() &&
		GetCollisionResponseToChannel(Other->GetCollisionObjectType()) != ECR_Ignore &&
		Other->GetCollisionResponseToChannel(GetCollisionObjectType()) != ECR_Ignore;
}

bool UPrimitiveComponent::ComponentOverlapComponent(const UPrimitiveComponent* Other) const
{
	// A purely geometric test at the current transforms; channels and enabled state play no part,
	// so callers combine it with CanOverlapWith when those matter.
	FCollisionShape MyShape;
	FCollisionShape OtherShape;
	if (Other == nullptr || !GetCollisionShape(MyShape) || !Other->GetCollisionShape(OtherShape))
	{
		return false;
	}
	return CollisionShapes::Overlap(MyShape, GetComponentTransform(), OtherShape, Other->GetComponentTransform());
}

// ---- Overlap state ----

void UPrimitiveComponent::GetOverlappingComponents(std::vector<UPrimitiveComponent*>& OutOverlappingComponents) const
{
	OutOverlappingComponents.clear();
	for (const TWeakObjectPtr<UPrimitiveComponent>& Entry : OverlappingComponents)
	{
		// Entries are weak, so a component that has been destroyed yields null and is skipped.
		if (UPrimitiveComponent* Other = Entry.Get())
		{
			OutOverlappingComponents.push_back(Other);
		}
	}
}

void UPrimitiveComponent::GetOverlappingActors(std::vector<AActor*>& OverlappingActors, UClass* ClassFilter) const
{
	OverlappingActors.clear();
	for (const TWeakObjectPtr<UPrimitiveComponent>& Entry : OverlappingComponents)
	{
		UPrimitiveComponent* Other = Entry.Get();
		AActor* OtherActor = Other ? Other->GetOwner() : nullptr;
		// An actor may overlap through several components but is listed once; the search through
		// the output is what removes the duplicates.
		if (IsValid(OtherActor) && (ClassFilter == nullptr || OtherActor->IsA(ClassFilter)) &&
			std::find(OverlappingActors.begin(), OverlappingActors.end(), OtherActor) == OverlappingActors.end())
		{
			OverlappingActors.push_back(OtherActor);
		}
	}
}

bool UPrimitiveComponent::IsOverlappingComponent(const UPrimitiveComponent* OtherComp) const
{
	// The null check matters: a stale entry also resolves to null and would otherwise match a null
	// argument.
	return OtherComp != nullptr &&
		std::any_of(OverlappingComponents.begin(), OverlappingComponents.end(),
			[OtherComp](const TWeakObjectPtr<UPrimitiveComponent>& Entry) { return Entry.Get() == OtherComp; });
}

bool UPrimitiveComponent::IsOverlappingActor(const AActor* Other) const
{
	if (Other == nullptr)
	{
		return false;
	}
	return std::any_of(OverlappingComponents.begin(), OverlappingComponents.end(),
		[Other](const TWeakObjectPtr<UPrimitiveComponent>& Entry) {
			const UPrimitiveComponent* Component = Entry.Get();
			return Component != nullptr && Component->GetOwner() == Other;
		});
}

void UPrimitiveComponent::UpdateOverlaps()
{
	if (UWorld* World = GetWorld(); World != nullptr && IsRegistered())
	{
		World->GetOverlaps().UpdateComponent(this);
	}
}

// ---- Visibility, materials, bounds ----

void UPrimitiveComponent::SetCastShadow(bool NewCastShadow)
{
	if (CastShadow != NewCastShadow)
	{
		CastShadow = NewCastShadow;
		MarkRenderStateDirty();
	}
}

void UPrimitiveComponent::SetCustomPrimitiveDataFloat(int32 DataIndex, float Value)
{
	// The limit on custom primitive data (36 floats); it also keeps a bad index from growing the array without end.
	constexpr int32 MaxCustomPrimitiveData = 36;
	if (DataIndex < 0 || DataIndex >= MaxCustomPrimitiveData)
	{
		return;
	}
	if (static_cast<size_t>(DataIndex) >= CustomPrimitiveData.size())
	{
		// Gaps are filled with zero: writing index 5 into an empty array leaves six floats, with 0
		// to 4 at zero.
		CustomPrimitiveData.resize(DataIndex + 1, 0.0f);
	}
	CustomPrimitiveData[DataIndex] = Value;
	MarkRenderStateDirty();
}

FBoxSphereBounds UPrimitiveComponent::CalcBounds(const FTransform& LocalToWorld) const
{
	FCollisionShape Shape;
	// A component with a collision shape is bounded by that shape; without one the base class
	// decides.
	if (GetCollisionShape(Shape))
	{
		return CollisionShapes::CalcBounds(Shape, LocalToWorld);
	}
	return Super::CalcBounds(LocalToWorld);
}

void UPrimitiveComponent::OnRegister()
{
	Super::OnRegister();
	if (UWorld* World = GetWorld())
	{
		World->GetOverlaps().Register(this);
	}
}

void UPrimitiveComponent::OnUnregister()
{
	// Runs in the reverse order of OnRegister, leaving the overlap set before the base class tears
	// down.
	if (UWorld* World = GetWorld())
	{
		World->GetOverlaps().Unregister(this);
	}
	Super::OnUnregister();
}

void UPrimitiveComponent::OnVisibilityChanged()
{
	Super::OnVisibilityChanged();
	MarkRenderStateDirty();
}

void UPrimitiveComponent::OnHiddenInGameChanged()
{
	Super::OnHiddenInGameChanged();
	MarkRenderStateDirty();
}

void UPrimitiveComponent::OnComponentTransformChanged(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport)
{
	Super::OnComponentTransformChanged(UpdateTransformFlags, Teleport);
}

// ---- Render state ----

void UPrimitiveComponent::CreateRenderState_Concurrent()
{
	Super::CreateRenderState_Concurrent();
	UWorld* World = GetWorld();
	if (World != nullptr && World->Scene != nullptr)
	{
		World->Scene->AddPrimitive(this);
	}
}

void UPrimitiveComponent::DestroyRenderState_Concurrent()
{
	UWorld* World = GetWorld();
	if (World != nullptr && World->Scene != nullptr)
	{
		World->Scene->RemovePrimitive(this);
	}
	Super::DestroyRenderState_Concurrent();
}

void UPrimitiveComponent::SendRenderTransform_Concurrent()
{
	Super::SendRenderTransform_Concurrent();
	UWorld* World = GetWorld();
	// A transform update needs an existing scene proxy; without one there is nothing to move.
	if (World != nullptr && World->Scene != nullptr && SceneProxy != nullptr)
	{
		World->Scene->UpdatePrimitiveTransform(this);
	}
}

// ---- Sweeps ----

bool UPrimitiveComponent::SweepMove(const FVector& Delta, const FQuat& NewRotation, FHitResult& OutHit)
{
	// Finds how far the shape can travel along Delta. It gathers possible blockers near the path,
	// steps along it until a placement overlaps one, then bisects between the last free and the
	// first blocked fraction. It returns false and leaves OutHit alone if the component cannot
	// sweep or nothing is found in the way. The component itself is not moved.
	FCollisionShape MyShape;
	UWorld* World = GetWorld();
	if (World == nullptr || !IsRegistered() || !IsQueryCollisionEnabled() || !GetCollisionShape(MyShape))
	{
		return false;
	}
	const FTransform Start = GetComponentTransform();
	// The new rotation is not blended in: any fraction above zero has it in full, so the path is
	// tested in the final orientation and only the start keeps the old one.
	auto PlacedAt = [&](double Fraction) {
		FTransform Placed = Start;
		Placed.SetTranslation(Start.GetTranslation() + Delta * Fraction);
		if (Fraction > 0.0)
		{
			Placed.SetRotation(NewRotation);
		}
		return Placed;
	};

	// Blocking shapes we are not already inside (a start inside one may move out freely). Only elements near the
	// swept volume are gathered, so mesh components hand over a handful of boxes rather than all of theirs.
	struct FBlocker
	{
		UPrimitiveComponent* Component;
		FCollisionShape Shape;
		FTransform Transform;
	};
	// The margin makes the box cover the shape and not just its centre: with a bounding radius of
	// 50, a move from X 0 to 100 queries X -51 to 151.
	const double Reach = MyShape.GetBoundingRadius() + 1.0;
	FBox SweptBox(ForceInit);
	SweptBox += Start.GetTranslation();
	SweptBox += Start.GetTranslation() + Delta;
	SweptBox = SweptBox.ExpandBy(Reach);
	std::vector<FBlocker> Blockers;
	std::vector<FCollisionElement> Elements;
	for (UPrimitiveComponent* Other : World->GetOverlaps().GetComponents())
	{
		// Parts of the same actor do not block each other. The owner null check keeps ownerless
		// components from being taken for siblings of one another.
		if (Other == this || !IsValid(Other) || !Other->IsRegistered() || !Other->IsQueryCollisionEnabled() ||
			(GetOwner() != nullptr && Other->GetOwner() == GetOwner()))
		{
			continue;
		}
		// Only a mutual block stops a move; if either side merely overlaps or ignores, the shape
		// passes through.
		if (GetCollisionResponseToChannel(Other->GetCollisionObjectType()) != ECR_Block ||
			Other->GetCollisionResponseToChannel(GetCollisionObjectType()) != ECR_Block)
		{
			continue;
		}
		// GetCollisionElements appends, so the reused list must be emptied or the previous
		// component's pieces would be credited to this one.
		Elements.clear();
		Other->GetCollisionElements(SweptBox, Elements);
		for (const FCollisionElement& Element : Elements)
		{
			// Decided per element, so starting inside one box of a mesh still leaves its other
			// boxes blocking.
			if (CollisionShapes::Overlap(MyShape, Start, Element.Shape, Element.Transform))
			{
				continue;
			}
			Blockers.push_back(FBlocker{Other, Element.Shape, Element.Transform});
		}
	}
	if (Blockers.empty())
	{
		return false;
	}

	// Returns the first match in gathering order, which need not be the nearest one when several
	// overlap at the same fraction.
	auto FirstBlockerAt = [&](double Fraction) -> const FBlocker* {
		const FTransform Placed = PlacedAt(Fraction);
		for (const FBlocker& Blocker : Blockers)
		{
			if (CollisionShapes::Overlap(MyShape, Placed, Blocker.Shape, Blocker.Transform))
			{
				return &Blocker;
			}
		}
		return nullptr;
	};

	const double Length = Delta.Size();
	// Steps are a quarter of the bounding radius but at least one unit: radius 40 and a move of 95
	// give a step of 10 and ten steps. Beyond 512 the steps get longer instead of more numerous. A
	// zero-length move still gets one step, so a pure rotation is tested too.
	const double Step = std::max(1.0, MyShape.GetBoundingRadius() * 0.25);
	const int32 Steps = std::clamp(static_cast<int32>(std::ceil(Length / Step)), 1, 512);
	double Free = 0.0;
	double Blocked = -1.0;
	for (int32 Index = 1; Index <= Steps; ++Index)
	{
		const double Fraction = static_cast<double>(Index) / Steps;
		if (FirstBlockerAt(Fraction) != nullptr)
		{
			Blocked = Fraction;
			break;
		}
		Free = Fraction;
	}
	// Still negative means that no step touched a blocker.
	if (Blocked < 0.0)
	{
		return false;
	}
	// Free stays on a clear placement and Blocked on an overlapping one while the gap halves each
	// time. A hit at step 4 of 10 starts with 0.3 and 0.4 and tests 0.35 next.
	for (int32 Iteration = 0; Iteration < 32; ++Iteration)
	{
		const double Mid = (Free + Blocked) * 0.5;
		if (FirstBlockerAt(Mid) != nullptr)
		{
			Blocked = Mid;
		}
		else
		{
			Free = Mid;
		}
	}
	// Looked up again because bisection may have ended on a different blocker than the stepping
	// found; Blocked is a fraction known to overlap.
	const FBlocker* Blocker = FirstBlockerAt(Blocked);
	// Stop a hair short of contact, so the next move does not start inside the blocker.
	const double Time = std::max(0.0, Free - (Length > 0.0 ? 0.1 / Length : 0.0));
	// The normal is measured where the shapes touch, while the reported location is the backed-off
	// one. With Length 200 and Free 0.5, Time is 0.4995 and the location lies 99.9 units along.
	const FTransform AtContact = PlacedAt(Blocked);
	OutHit = FHitResult(static_cast<float>(Time));
	OutHit.bBlockingHit = true;
	OutHit.TraceStart = Start.GetTranslation();
	OutHit.TraceEnd = Start.GetTranslation() + Delta;
	OutHit.Location = Start.GetTranslation() + Delta * Time;
	OutHit.Distance = static_cast<float>(Length * Time);
	if (Blocker != nullptr)
	{
		OutHit.Normal = CollisionShapes::ContactNormal(MyShape, AtContact, Blocker->Shape, Blocker->Transform);
		OutHit.ImpactNormal = OutHit.Normal;
		OutHit.Component = Blocker->Component;
		OutHit.HitActor = Blocker->Component->GetOwner();
	}
	// An approximation, one bounding radius from the location against the normal, not a computed
	// contact point.
	OutHit.ImpactPoint = OutHit.Location - OutHit.Normal * MyShape.GetBoundingRadius();
	return true;
}

// The default hands over the whole shape without looking at QueryBox; components with many pieces
// override this to filter. Elements are appended, and existing ones stay.
void UPrimitiveComponent::GetCollisionElements(const FBox& QueryBox, std::vector<FCollisionElement>& OutElements) const
{
	FCollisionShape Shape;
	if (GetCollisionShape(Shape))
	{
		OutElements.push_back(FCollisionElement{Shape, GetComponentTransform()});
	}
}

void UPrimitiveComponent::OnBlockingSweep(const FHitResult& Hit)
{
	if (AActor* Actor = GetOwner(); IsValid(Actor))
	{
		DispatchBlockingHit(*Actor, Hit);
	}
}

void UPrimitiveComponent::DispatchBlockingHit(AActor& Owner, const FHitResult& BlockingHit)
{
	AActor* OtherActor = BlockingHit.GetActor();
	UPrimitiveComponent* OtherComp = BlockingHit.GetComponent();
	// Handlers may destroy the actor or this component, so validity is checked again before each
	// later broadcast. The order is the actor's own notification, then its delegate, then the
	// component's.
	Owner.NotifyHit(this, OtherActor, OtherComp, true, BlockingHit.Location, BlockingHit.Normal, FVector::ZeroVector, BlockingHit);
	if (IsValid(&Owner))
	{
		Owner.OnActorHit.Broadcast(&Owner, OtherActor, FVector::ZeroVector, BlockingHit);
	}
	if (IsValid(this))
	{
		OnComponentHit.Broadcast(this, OtherActor, OtherComp, FVector::ZeroVector, BlockingHit);
	}
}

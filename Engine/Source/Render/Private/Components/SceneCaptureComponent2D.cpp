/*
 * Renders the world from a component's position into a render target texture, on demand, each tick
 * or on movement. The base class gathers show-only and hidden components and actors as weak
 * pointers, and FillVisibilityLists turns the ones still alive into view options. CaptureScene
 * builds a view from the component's transform, those lists and the target's size, then hands the
 * view family to the renderer module. Ticking and transform updates are two automatic routes into
 * CaptureScene, arranged so that they don't both capture.
 */
#include "Components/SceneCaptureComponent2D.h"

#include "Components/PrimitiveComponent.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "RenderLog.h"
#include "RendererModule.h"
#include "Scene.h"
#include "TextureResource.h"

#include <algorithm>

IMPLEMENT_CLASS(USceneCaptureComponent);
IMPLEMENT_CLASS(USceneCaptureComponent2D);

namespace
{
template <typename T>
void AddUniqueWeak(std::vector<TWeakObjectPtr<T>>& List, T* Object)
{
	// Null and already listed objects are ignored. An expired entry yields null from Get(), so it
	// can't match a live object; it stays in the list until one of the clear methods runs.
	if (Object && std::none_of(List.begin(), List.end(), [Object](const TWeakObjectPtr<T>& Entry) { return Entry.Get() == Object; }))
	{
		List.emplace_back(Object);
	}
}

// The actor and, when asked, every actor attached below it.
void CollectActors(AActor* Actor, bool bIncludeChildren, std::vector<AActor*>& Out)
{
	// The search through Out keeps the result free of duplicates and also stops the recursion at
	// an actor that was already visited.
	if (Actor == nullptr || std::find(Out.begin(), Out.end(), Actor) != Out.end())
	{
		return;
	}
	Out.push_back(Actor);
	if (!bIncludeChildren || Actor->GetRootComponent() == nullptr)
	{
		return;
	}
	std::vector<USceneComponent*> Children;
	Actor->GetRootComponent()->GetChildrenComponents(true, Children);
	for (USceneComponent* Child : Children)
	{
		// Child components owned by the same actor are skipped, as that actor is already in Out.
		// Only a component with another owner leads to an attached actor.
		if (Child && Child->GetOwner() && Child->GetOwner() != Actor)
		{
			CollectActors(Child->GetOwner(), true, Out);
		}
	}
}
} // namespace

USceneCaptureComponent::USceneCaptureComponent() = default;

void USceneCaptureComponent::ShowOnlyComponent(UPrimitiveComponent* InComponent)
{
	AddUniqueWeak(ShowOnlyComponents, InComponent);
}

void USceneCaptureComponent::ShowOnlyActorComponents(AActor* InActor, bool bIncludeFromChildActors)
{
	std::vector<AActor*> Actors;
	CollectActors(InActor, bIncludeFromChildActors, Actors);
	for (AActor* Actor : Actors)
	{
		// The actor is stored rather than its components, and attached actors are collected at the
		// time of the call. One attached later needs another call.
		AddUniqueWeak(ShowOnlyActors, Actor);
	}
}

void USceneCaptureComponent::HideComponent(UPrimitiveComponent* InComponent)
{
	AddUniqueWeak(HiddenComponents, InComponent);
}

void USceneCaptureComponent::HideActorComponents(AActor* InActor, bool bIncludeFromChildActors)
{
	std::vector<AActor*> Actors;
	CollectActors(InActor, bIncludeFromChildActors, Actors);
	for (AActor* Actor : Actors)
	{
		AddUniqueWeak(HiddenActors, Actor);
	}
}

void USceneCaptureComponent::ClearShowOnlyComponents()
{
	// Both lists go together, since ShowOnlyActorComponents fills the actor list and
	// ShowOnlyComponent the component list.
	ShowOnlyComponents.clear();
	ShowOnlyActors.clear();
}

void USceneCaptureComponent::ClearHiddenComponents()
{
	HiddenComponents.clear();
	HiddenActors.clear();
}

void USceneCaptureComponent::FillVisibilityLists(FSceneViewInitOptions& Options) const
{
	if (PrimitiveRenderMode == ESceneCapturePrimitiveRenderMode::PRM_UseShowOnlyList)
	{
		// Creates the set even if nothing is added to it, so show-only mode with an empty or fully
		// expired list still differs from a view with no show-only set.
		Options.ShowOnlyComponents.emplace();
		for (const TWeakObjectPtr<UPrimitiveComponent>& Component : ShowOnlyComponents)
		{
			if (UPrimitiveComponent* Live = Component.Get())
			{
				Options.ShowOnlyComponents->insert(Live);
			}
		}
		for (const TWeakObjectPtr<AActor>& Actor : ShowOnlyActors)
		{
			if (AActor* Live = Actor.Get())
			{
				Options.ShowOnlyOwners.insert(Live);
			}
		}
	}
	// Hidden entries are passed on in every mode, next to a show-only list if there is one.
	for (const TWeakObjectPtr<UPrimitiveComponent>& Component : HiddenComponents)
	{
		if (UPrimitiveComponent* Live = Component.Get())
		{
			Options.HiddenComponents.insert(Live);
		}
	}
	for (const TWeakObjectPtr<AActor>& Actor : HiddenActors)
	{
		if (AActor* Live = Actor.Get())
		{
			Options.HiddenOwners.insert(Live);
		}
	}
}

USceneCaptureComponent2D::USceneCaptureComponent2D()
{
	PrimaryComponentTick.bCanEverTick = true;
	// Asks the scene component to call OnUpdateTransform, which capture on movement depends on.
	bWantsOnUpdateTransform = true;
}

void USceneCaptureComponent2D::OnRegister()
{
	Super::OnRegister();
	// The tick follows the flag as it stands at registration. Setting bCaptureEveryFrame later
	// doesn't turn the tick on by itself.
	SetComponentTickEnabled(bCaptureEveryFrame);
}

bool USceneCaptureComponent2D::CaptureScene()
{
	FScene* Scene = FScene::FromWorld(GetWorld());
	if (Scene == nullptr || TextureTarget == nullptr)
	{
		return false;
	}
	// May rebuild the resource if the asset's size or format changed, so it must come before the
	// size is read below. It is null for a target with a zero dimension.
	std::shared_ptr<FTextureRenderTargetResource> Target = TextureTarget->GetRenderTargetResourceRef();
	if (!Target)
	{
		return false;
	}
	FSceneViewInitOptions Options;
	Options.ViewLocation = GetComponentLocation();
	Options.ViewRotation = GetComponentRotation();
	Options.ProjectionMode = ProjectionType;
	Options.FOV = FOVAngle;
	Options.OrthoWidth = OrthoWidth;
	// Taken from the resource and not from the asset, so the view matches the texture that is
	// really drawn into.
	Options.SizeX = Target->GetSizeXY().X;
	Options.SizeY = Target->GetSizeXY().Y;
	Options.BackgroundColor = TextureTarget->ClearColor;
	Options.bIsSceneCapture = true;
	FillVisibilityLists(Options);

	auto Family = std::make_unique<FSceneViewFamilyContext>();
	Family->Scene = Scene;
	Family->RenderTarget = Target.get();
	// The shared reference keeps the target alive for as long as the family exists, even if the
	// asset replaces or releases its resource meanwhile. The raw pointer above owns nothing.
	Family->RenderTargetKeepAlive = Target;
	Family->bIsSceneCapture = true;
	if (UWorld* World = GetWorld())
	{
		Family->Time = World->GetTimeSeconds();
	}
	Family->AddView(std::make_unique<FSceneView>(Options));
	FRendererModule::Get().BeginRenderingViewFamily(std::move(Family));
	// Counts captures handed to the renderer; attempts that returned false above are left out.
	++NumCaptures;
	return true;
}

void USceneCaptureComponent2D::TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction)
{
	Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
	// Checked again here so that clearing the flag stops captures even while the tick is still
	// enabled.
	if (bCaptureEveryFrame)
	{
		CaptureScene();
	}
}

void USceneCaptureComponent2D::OnUpdateTransform(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport)
{
	Super::OnUpdateTransform(UpdateTransformFlags, Teleport);
	// With bCaptureEveryFrame set, the tick already captures, and a moving component would
	// otherwise be rendered twice in a frame.
	if (bCaptureOnMovement && !bCaptureEveryFrame && IsRegistered())
	{
		CaptureScene();
	}
}

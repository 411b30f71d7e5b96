/*
 * Copies a component's render state into a scene proxy, and chooses which maker builds the proxy
 * for a component. The copy is taken in the constructor; afterwards transforms and bounds arrive
 * through SetTransform_RenderThread, and the view queries read only the copied values. Makers sit
 * in one mutex-guarded registry, filled by registrar objects and by Register. CreateSceneProxy
 * asks the component first, then the class-bound makers, then those that test the class
 * themselves.
 */
#include "PrimitiveSceneProxy.h"

#include "Components/PrimitiveComponent.h"
#include "GameFramework/Actor.h"
#include "PrimitiveSceneProxyFactory.h"
#include "SceneView.h"

#include <mutex>
#include <vector>

FPrimitiveSceneProxy::FPrimitiveSceneProxy(const UPrimitiveComponent* InComponent, std::string InResourceName)
	: ResourceName(std::move(InResourceName))
{
	if (InComponent == nullptr)
	{
		// Without a component every field keeps its default and only the given resource name is
		// set.
		return;
	}
	ComponentKey = InComponent;
	const AActor* Owner = InComponent->GetOwner();
	OwnerKey = Owner;
	OwnerName = Owner ? Owner->GetName() : std::string();
	if (ResourceName.empty())
	{
		ResourceName = InComponent->GetName();
	}
	bVisible = InComponent->IsVisible();
	bCastDynamicShadow = InComponent->CastShadow && InComponent->bCastDynamicShadow;
	bMovable = InComponent->Mobility == EComponentMobility::Movable;
	bRenderCustomDepth = InComponent->bRenderCustomDepth;
	bRenderInMainPass = InComponent->bRenderInMainPass;
	bRenderInDepthPass = InComponent->bRenderInDepthPass;
	bUseAsOccluder = InComponent->bUseAsOccluder;
	MinDrawDistance = InComponent->MinDrawDistance;
	MaxDrawDistance = InComponent->LDMaxDrawDistance;
	// Each channel owns one bit, so channels 0 and 2 together give 1 | 4 = 5.
	LightingChannelMask = static_cast<uint8>(
		(InComponent->bLightingChannel0 ? 1 : 0) | (InComponent->bLightingChannel1 ? 2 : 0) | (InComponent->bLightingChannel2 ? 4 : 0));
	CustomPrimitiveData = InComponent->CustomPrimitiveData;
	LocalToWorld = InComponent->GetComponentTransform().ToMatrixWithScale();
	Bounds = InComponent->Bounds;
	// With an identity transform the result is in the component's own space, unlike Bounds above.
	LocalBounds = InComponent->CalcBounds(FTransform::Identity);
	// A negative determinant means the transform mirrors: scale (-1, 1, 1) gives -1. Mirroring
	// flips triangle winding, so mesh batches reverse their culling by this flag.
	bIsLocalToWorldDeterminantNegative = LocalToWorld.Determinant() < 0.0;
}

FPrimitiveSceneProxy::~FPrimitiveSceneProxy() = default;

FPrimitiveViewRelevance FPrimitiveSceneProxy::GetViewRelevance(const FSceneView* View) const
{
	FPrimitiveViewRelevance Relevance;
	Relevance.bDrawRelevance = IsShown(View);
	Relevance.bDynamicRelevance = true;
	Relevance.bShadowRelevance = bCastDynamicShadow;
	Relevance.bRenderInMainPass = bRenderInMainPass;
	Relevance.bRenderInDepthPass = bRenderInDepthPass;
	Relevance.bRenderCustomDepth = bRenderCustomDepth;
	Relevance.bUsesLightingChannels = LightingChannelMask != DefaultLightingChannelMask;
	return Relevance;
}

bool FPrimitiveSceneProxy::IsShown(const FSceneView* View) const
{
	// A null view skips the per-view test and leaves only the component's own visibility.
	return bVisible && (View == nullptr || View->IsPrimitiveAllowed(ComponentKey, OwnerKey));
}

void FPrimitiveSceneProxy::SetTransform_RenderThread(const FMatrix& InLocalToWorld, const FBoxSphereBounds& InBounds,
	const FBoxSphereBounds& InLocalBounds)
{
	LocalToWorld = InLocalToWorld;
	Bounds = InBounds;
	LocalBounds = InLocalBounds;
	// The flag is derived from the matrix and must be refreshed with it, or a newly mirrored
	// primitive would be culled on the wrong side.
	bIsLocalToWorldDeterminantNegative = LocalToWorld.Determinant() < 0.0;
}

// ---- Proxy makers ----

namespace
{
struct FMakerEntry
{
	// Null marks a maker added through Register, which checks the class inside Maker.
	UClass* (*GetClass)() = nullptr;
	FPrimitiveSceneProxyFactory::FMaker Maker;
};

struct FMakerRegistry
{
	std::mutex Mutex;
	std::vector<FMakerEntry> Entries; // guarded by Mutex
};

FMakerRegistry& GetMakerRegistry()
{
	// Built on first use, so a registrar running during static initialisation finds it ready
	// whichever source file is initialised first.
	static FMakerRegistry Registry;
	return Registry;
}
} // namespace

BwRenderPrivate::FProxyMakerRegistrar::FProxyMakerRegistrar(UClass* (*GetClass)(), FPrimitiveSceneProxyFactory::FMaker Maker)
{
	FMakerRegistry& Registry = GetMakerRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	// The class getter is stored uncalled; CreateSceneProxy resolves it when a proxy is needed.
	Registry.Entries.push_back({GetClass, std::move(Maker)});
}

void FPrimitiveSceneProxyFactory::Register(UClass* ComponentClass, FMaker Maker)
{
	// Makers registered at run time test their class themselves and are asked after the load-time ones.
	FMakerRegistry& Registry = GetMakerRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	Registry.Entries.push_back(
		{nullptr, [ComponentClass, Maker = std::move(Maker)](UPrimitiveComponent& Component) -> FPrimitiveSceneProxy* {
			 return Component.GetClass()->IsChildOf(ComponentClass) ? Maker(Component) : nullptr;
		 }});
}

FPrimitiveSceneProxy* FPrimitiveSceneProxyFactory::CreateSceneProxy(UPrimitiveComponent& Component)
{
	if (FPrimitiveSceneProxy* Own = Component.CreateSceneProxy())
	{
		return Own;
	}
	// Makers run on a copy, outside the lock. The mutex is not recursive, so a maker that called
	// Register under it would deadlock.
	std::vector<FMakerEntry> Entries;
	{
		FMakerRegistry& Registry = GetMakerRegistry();
		std::lock_guard<std::mutex> Lock(Registry.Mutex);
		Entries = Registry.Entries;
	}
	// The maker of the most derived registered class wins (an instanced mesh is also a static mesh).
	const FMakerEntry* Best = nullptr;
	int32 BestDepth = -1;
	for (const FMakerEntry& Entry : Entries)
	{
		if (Entry.GetClass == nullptr)
		{
			continue;
		}
		UClass* Class = Entry.GetClass();
		if (Class == nullptr || !Component.GetClass()->IsChildOf(Class))
		{
			continue;
		}
		// Depth counts the class and all its ancestors. A class three levels below the root scores
		// 4 and beats its parent's 3.
		int32 Depth = 0;
		for (UClass* Walk = Class; Walk != nullptr; Walk = Walk->GetSuperClass())
		{
			++Depth;
		}
		// The strict comparison keeps the earlier entry when two makers name the same class.
		if (Depth > BestDepth)
		{
			Best = &Entry;
			BestDepth = Depth;
		}
	}
	if (Best)
	{
		// This answer is final: if the chosen maker returns null, neither a parent class's maker
		// nor a run-time one is tried.
		return Best->Maker(Component);
	}
	for (const FMakerEntry& Entry : Entries)
	{
		if (Entry.GetClass == nullptr)
		{
			if (FPrimitiveSceneProxy* Proxy = Entry.Maker(Component))
			{
				return Proxy;
			}
		}
	}
	return nullptr;
}

/*
 * Ties a scene component to one instance in the world's ATroupeWorld actor. Registration allocates
 * the instance from the render parameters, transform updates are pushed to it through the stored
 * handle, and unregistering, end of play or destruction releases it. Socket queries go the other
 * way: they read the render parameters' meshes and cached bones, or ask the actor for the animated
 * transform. The handle is the only link between the two sides, so it is checked before an
 * instance index is used.
 */
#include "TroupeInstanceComponent.h"

#include "Engine/World.h"
#include "SkeletalMesh.h"
#include "SkeletalMeshSocket.h"
#include "Skeleton.h"
#include "TroupeAnimCollection.h"
#include "TroupeNames.h"
#include "TroupeRenderParams.h"
#include "TroupeWorld.h"

#include <algorithm>

IMPLEMENT_CLASS(UTroupeInstanceComponent);

namespace
{
// Linear search that ignores case, since TroupeNames::Equal does the comparing.
bool IsCachedBone(const UTroupeAnimCollection& Collection, const std::string& Name)
{
	return std::any_of(Collection.BonesToCache.begin(), Collection.BonesToCache.end(),
		[&](const std::string& Bone) { return TroupeNames::Equal(Bone, Name); });
}
} // namespace

// Ticking is allowed but starts off. The tick only refreshes children attached at sockets, so it
// must be enabled for them to follow the animation.
UTroupeInstanceComponent::UTroupeInstanceComponent()
{
	PrimaryComponentTick.bCanEverTick = true;
	PrimaryComponentTick.bStartWithTickEnabled = false;
}

ATroupeWorld* UTroupeInstanceComponent::FindTroupeWorld() const
{
	return ATroupeWorld::Get(GetWorld(), false);
}

void UTroupeInstanceComponent::CreateTroupeInstance(bool bGate)
{
	// Released before any check, so a second call cannot leave two instances behind, and a call
	// with bGate false simply removes the current one.
	DestroyTroupeInstance();
	UWorld* World = GetWorld();
	if (!bGate || World == nullptr || !World->IsGameWorld())
	{
		return;
	}
	ATroupeWorld* Troupe = ATroupeWorld::Get(World, true);
	if (Troupe == nullptr || RenderParams == nullptr)
	{
		return;
	}
	Handle = Troupe->AllocateInstance(GetComponentTransform(), Troupe->FindOrAddRenderDesc(RenderParams->Data));
	// Asks the engine to call OnUpdateTransform, which is what keeps the instance's transform in
	// step with the component after this initial placement.
	bWantsOnUpdateTransform = true;
}

void UTroupeInstanceComponent::SetRenderParams(UTroupeRenderParams* Params)
{
	CreateTroupeInstance(Params != nullptr);
}

void UTroupeInstanceComponent::DestroyTroupeInstance()
{
	ATroupeWorld* Troupe = FindTroupeWorld();
	if (Troupe == nullptr)
	{
		return;
	}
	Troupe->DestroyInstance(Handle);
	// Several teardown paths call this method in turn, so the handle is reset to keep a later call
	// from naming an instance that is already gone.
	Handle = FTroupeInstanceHandle();
	bWantsOnUpdateTransform = false;
}

void UTroupeInstanceComponent::OnRegister()
{
	Super::OnRegister();
	CreateTroupeInstance(RenderParams != nullptr);
}

void UTroupeInstanceComponent::OnUnregister()
{
	// Released first, while the component is still registered with its world.
	DestroyTroupeInstance();
	Super::OnUnregister();
}

void UTroupeInstanceComponent::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	DestroyTroupeInstance();
	Super::EndPlay(EndPlayReason);
}

void UTroupeInstanceComponent::OnComponentDestroyed(bool bDestroyingHierarchy)
{
	DestroyTroupeInstance();
	Super::OnComponentDestroyed(bDestroyingHierarchy);
}

void UTroupeInstanceComponent::TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction)
{
	Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
	// Components attached at a socket follow the instance's animation.
	UpdateChildTransforms(EUpdateTransformFlags::OnlyUpdateIfUsingSocket);
}

void UTroupeInstanceComponent::OnUpdateTransform(EUpdateTransformFlags UpdateTransformFlags, ETeleportType Teleport)
{
	ATroupeWorld* Troupe = FindTroupeWorld();
	if (Troupe != nullptr && Troupe->IsValidHandle(Handle))
	{
		Troupe->SetInstanceTransform(Handle.InstanceIndex, GetComponentTransform());
	}
}

FTransform UTroupeInstanceComponent::GetSocketTransform(const std::string& InSocketName, ERelativeTransformSpace TransformSpace) const
{
	ATroupeWorld* Troupe = FindTroupeWorld();
	if (Troupe == nullptr || !Troupe->IsValidHandle(Handle))
	{
		return FTransform::Identity;
	}
	// FTransform products apply the left operand first, so the instance's animated socket
	// transform comes before the base class result.
	return Troupe->GetInstanceSocketTransform(Handle.InstanceIndex, InSocketName, nullptr, false) *
		Super::GetSocketTransform(InSocketName, TransformSpace);
}

// A name counts if it is a cached bone, or a socket whose parent bone is cached, because animated
// transforms rest on the cached bones. A socket on an uncached bone is therefore reported as
// absent.
bool UTroupeInstanceComponent::DoesSocketExist(const std::string& InSocketName) const
{
	const UTroupeAnimCollection* Collection = RenderParams ? RenderParams->Data.AnimCollection : nullptr;
	if (Collection == nullptr)
	{
		return false;
	}
	if (IsCachedBone(*Collection, InSocketName))
	{
		return true;
	}
	const std::vector<FTroupeMeshRenderDesc>& Meshes = RenderParams->Data.Meshes;
	const USkeletalMeshSocket* Socket = nullptr;
	// Only the first mesh is searched. The collection's skeleton is a fallback for when there is
	// no first mesh, not for when that mesh lacks the socket.
	if (!Meshes.empty() && Meshes.front().Mesh != nullptr)
	{
		Socket = Meshes.front().Mesh->FindSocket(InSocketName);
	}
	else if (Collection->Skeleton != nullptr)
	{
		Socket = Collection->Skeleton->FindSocket(InSocketName);
	}
	return Socket != nullptr && IsCachedBone(*Collection, Socket->BoneName);
}

bool UTroupeInstanceComponent::HasAnySockets() const
{
	const UTroupeAnimCollection* Collection = RenderParams ? RenderParams->Data.AnimCollection : nullptr;
	// Cached bones alone decide this, as DoesSocketExist accepts no socket without one.
	return Collection != nullptr && !Collection->BonesToCache.empty();
}

void UTroupeInstanceComponent::QuerySupportedSockets(std::vector<FComponentSocketDescription>& OutSockets) const
{
	if (RenderParams == nullptr)
	{
		return;
	}
	for (const FTroupeMeshRenderDesc& Mesh : RenderParams->Data.Meshes)
	{
		if (Mesh.Mesh == nullptr)
		{
			continue;
		}
		for (const USkeletalMeshSocket* Socket : Mesh.Mesh->GetMeshOnlySocketList())
		{
			if (Socket != nullptr)
			{
				OutSockets.emplace_back(Socket->SocketName, EComponentSocketType::Socket);
			}
		}
	}
	// Appended after the mesh sockets and marked as bones, so the caller can tell the two kinds
	// apart.
	if (const UTroupeAnimCollection* Collection = RenderParams->Data.AnimCollection)
	{
		for (const std::string& Bone : Collection->BonesToCache)
		{
			OutSockets.emplace_back(Bone, EComponentSocketType::Bone);
		}
	}
}

// The static functions content drives Troupe with. Each finds the world of its context object and that world's
// Troupe world (spawning one when missing), validates the handles it is given and calls the store operation; any
// invalid input gives the neutral result. Game thread.

#include "Engine/World.h"
#include "SkeletalMeshComponent.h"
#include "TroupeAnimCollection.h"
#include "TroupeNames.h"
#include "TroupeRenderParams.h"
#include "TroupeWorld.h"
#include "TroupeWorldSubsystem.h"

#include <algorithm>

namespace
{
// Tries the object itself, then its GetWorld, then its outers. The order matters for a world
// passed as its own context, and the outer search helps objects whose GetWorld gives nothing. Null
// gives null.
UWorld* WorldOf(const UObject* Object)
{
	if (Object == nullptr)
	{
		return nullptr;
	}
	if (UWorld* World = Cast<UWorld>(const_cast<UObject*>(Object)))
	{
		return World;
	}
	if (UWorld* World = Object->GetWorld())
	{
		return World;
	}
	return Object->GetTypedOuter<UWorld>();
}

// The true asks for a Troupe world to be spawned when there is none, so even a plain query through
// these functions can create one.
ATroupeWorld* TroupeOf(const UObject* WorldContextObject)
{
	return ATroupeWorld::Get(WorldOf(WorldContextObject), true);
}

// The Troupe world when the handle is valid in it, else null.
ATroupeWorld* TroupeFor(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	ATroupeWorld* Troupe = TroupeOf(WorldContextObject);
	// Functions that go on to index the store by Handle.InstanceIndex rely on this check, as most
	// store operations take a bare index and cannot notice a stale handle.
	return Troupe != nullptr && Troupe->IsValidHandle(Handle) ? Troupe : nullptr;
}
} // namespace

ATroupeWorld* UTroupeWorldSubsystem::GetSingleton(const UObject* WorldContextObject)
{
	return TroupeOf(WorldContextObject);
}

// The two flags are independent, and both are written on each call, so a caller who wants to
// change one must pass the current value of the other. ATroupeWorld::ApplyRootMotion moves only
// instances with the apply flag.
void UTroupeWorldSubsystem::SetRootMotionParams(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, bool bExtractRootMotion,
	bool bApplyRootMotion)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		uint32& Flags = Troupe->SOA.Slots[static_cast<size_t>(Handle.InstanceIndex)].Flags;
		Flags = bExtractRootMotion ? Flags | ETroupeInstanceFlags::ExtractRootMotion : Flags & ~ETroupeInstanceFlags::ExtractRootMotion;
		Flags = bApplyRootMotion ? Flags | ETroupeInstanceFlags::ApplyRootMotion : Flags & ~ETroupeInstanceFlags::ApplyRootMotion;
	}
}

// Attaches one random mesh for each distinct named group: meshes in groups Head, Head, Body and
// one without a group give two picks. Meshes already attached stay, so a second call adds another
// mesh to each group that has one left.
void UTroupeWorldSubsystem::Troupe_AttachAllMeshGroups(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	const FTroupeInstanceRenderDescFinal* Desc = Troupe ? Troupe->GetInstanceRenderDesc(Handle.InstanceIndex) : nullptr;
	if (Desc == nullptr)
	{
		return;
	}
	std::vector<std::string> Groups;
	for (const FTroupeMeshRenderDesc& Mesh : Desc->Meshes)
	{
		// Compared with TroupeNames::Equal, as in the pick itself, so both agree on which names
		// are the same group.
		const bool bSeen =
			std::any_of(Groups.begin(), Groups.end(), [&](const std::string& Group) { return TroupeNames::Equal(Group, Mesh.GroupName); });
		if (!bSeen && !TroupeNames::IsNone(Mesh.GroupName))
		{
			Groups.push_back(Mesh.GroupName);
		}
	}
	for (const std::string& Group : Groups)
	{
		Troupe->InstanceAttachRandomSubmeshByGroup(Handle.InstanceIndex, Group);
	}
}

// Chooses the mesh by pointer, else by name, else by index, and only one of them is used. A name
// that matches nothing gives false and does not fall back to OrIndex.
bool UTroupeWorldSubsystem::Troupe_AttachMesh(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, const USkeletalMesh* Mesh,
	const std::string& OrName, int32 OrIndex, bool bAttach)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	const FTroupeInstanceRenderDescFinal* Desc = Troupe ? Troupe->GetInstanceRenderDesc(Handle.InstanceIndex) : nullptr;
	if (Desc == nullptr)
	{
		return false;
	}
	if (Mesh != nullptr)
	{
		return Troupe->InstanceAttachSubmesh(Handle.InstanceIndex, Mesh, bAttach);
	}
	int32 Chosen = INDEX_NONE;
	if (!TroupeNames::IsNone(OrName))
	{
		// Stops at the first match, so with duplicate names the lowest index is used.
		for (size_t Index = 0; Index < Desc->Meshes.size() && Chosen == INDEX_NONE; ++Index)
		{
			if (TroupeNames::Equal(Desc->Meshes[Index].Name, OrName))
			{
				Chosen = static_cast<int32>(Index);
			}
		}
	}
	else if (OrIndex != INDEX_NONE && OrIndex >= 0 && static_cast<size_t>(OrIndex) < Desc->Meshes.size())
	{
		Chosen = OrIndex;
	}
	// Mesh indices are bytes; the store refuses those it cannot list.
	if (Chosen == INDEX_NONE || Chosen > 255)
	{
		return false;
	}
	// The check above keeps the cast exact: 256 would wrap to 0 and name the first mesh. The value
	// 255 passes it and is refused by the store as the end marker.
	return Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, static_cast<uint8>(Chosen), bAttach);
}

// Each mesh is handled alone: a null entry or a mesh the description lacks is refused by the store
// and the others still go through.
void UTroupeWorldSubsystem::Troupe_AttachMeshes(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	const std::vector<USkeletalMesh*>& Meshes, bool bAttach)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		for (const USkeletalMesh* Mesh : Meshes)
		{
			Troupe->InstanceAttachSubmesh(Handle.InstanceIndex, Mesh, bAttach);
		}
	}
}

void UTroupeWorldSubsystem::Troupe_AttachRandomhMeshByGroup(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	const std::string& GroupName)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		Troupe->InstanceAttachRandomSubmeshByGroup(Handle.InstanceIndex, GroupName);
	}
}

void UTroupeWorldSubsystem::Troupe_ClearTimer(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		Troupe->ClearTimer(Handle);
	}
}

// A missing Troupe world or null RenderParams gives a default handle and creates nothing.
FTroupeInstanceHandle UTroupeWorldSubsystem::Troupe_CreateInstance(const UObject* WorldContextObject, const FTransform& Transform,
	UTroupeRenderParams* RenderParams, UObject* UserObject)
{
	ATroupeWorld* Troupe = TroupeOf(WorldContextObject);
	if (Troupe == nullptr || RenderParams == nullptr)
	{
		return {};
	}
	const FTroupeInstanceHandle Handle = Troupe->CreateInstance(Transform, RenderParams);
	// Creation can fail, and SetUserObject takes a bare index, so the handle is checked before its
	// index is used.
	if (UserObject != nullptr && Troupe->IsValidHandle(Handle))
	{
		Troupe->SetUserObject(Handle.InstanceIndex, UserObject);
	}
	return Handle;
}

// Creates the instance and attaches it in one step. The caller has to check the parent link itself
// if it matters, because the returned handle does not tell whether the attachment succeeded.
FTroupeInstanceHandle UTroupeWorldSubsystem::Troupe_CreateInstanceAttached(const UObject* WorldContextObject,
	UTroupeRenderParams* RenderParams, FTroupeInstanceHandle Parent, const std::string& SocketOrBoneName,
	const FTransform& ReletiveTransform)
{
	ATroupeWorld* Troupe = TroupeOf(WorldContextObject);
	if (Troupe == nullptr || RenderParams == nullptr)
	{
		return {};
	}
	// Identity is enough as a start, since a successful AttachChild places the instance right
	// away. If attaching fails, it stays at the identity transform.
	const FTroupeInstanceHandle Handle = Troupe->CreateInstance(FTransform::Identity, RenderParams);
	// The new instance is returned even when it could not be attached.
	Troupe->AttachChild(Parent, Handle, SocketOrBoneName, ReletiveTransform);
	return Handle;
}

void UTroupeWorldSubsystem::Troupe_DestroyInstance(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	if (ATroupeWorld* Troupe = TroupeOf(WorldContextObject))
	{
		Troupe->DestroyInstance(Handle);
	}
}

void UTroupeWorldSubsystem::Troupe_DestroyInstances(const UObject* WorldContextObject, const std::vector<FTroupeInstanceHandle>& Handles)
{
	if (ATroupeWorld* Troupe = TroupeOf(WorldContextObject))
	{
		// A copy: the caller's array may be the one a destruction callback edits.
		for (const FTroupeInstanceHandle Handle : std::vector<FTroupeInstanceHandle>(Handles))
		{
			// Destroying one instance can make later handles of the list stale, so each is handed
			// over as a handle, not as a bare index.
			Troupe->DestroyInstance(Handle);
		}
	}
}

void UTroupeWorldSubsystem::Troupe_DetachMeshes(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		Troupe->DetachAllSubmeshes(Handle.InstanceIndex);
	}
}

// Appends to Handles without clearing it, in slot order.
void UTroupeWorldSubsystem::Troupe_GetAllHandles(const UObject* WorldContextObject, std::vector<FTroupeInstanceHandle>& Handles)
{
	if (ATroupeWorld* Troupe = TroupeOf(WorldContextObject))
	{
		const int32 HighWaterMark = Troupe->GetHighWaterMark();
		for (int32 Index = 0; Index < HighWaterMark; ++Index)
		{
			const FTroupeInstanceSlot& Slot = Troupe->SOA.Slots[static_cast<size_t>(Index)];
			// Slots below the high water mark can be free again, so the mark alone does not tell
			// which instances exist. Pairing the index with the slot's version makes the handle
			// valid for the present occupant only.
			if (!Slot.HasAnyFlags(ETroupeInstanceFlags::Free))
			{
				Handles.push_back({Index, Slot.Version});
			}
		}
	}
}

UTroupeAnimCollection* UTroupeWorldSubsystem::Troupe_GetAnimCollection(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	const FTroupeInstanceRenderDescFinal* Desc = Troupe ? Troupe->GetInstanceRenderDesc(Handle.InstanceIndex) : nullptr;
	return Desc ? Desc->GetCollection() : nullptr;
}

// Gives 0 for an invalid handle or a float past the stride, which reads the same as a stored 0.
float UTroupeWorldSubsystem::Troupe_GetCustomDataFloat(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, int32 FloatIndex)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	if (Troupe == nullptr || FloatIndex < 0 || FloatIndex >= Troupe->SOA.NumCustomDataFloats)
	{
		return 0.0f;
	}
	// The stride is read on each call because adding a render description can widen it. With a
	// stride of 4, float 2 of instance 3 is at 3 * 4 + 2 = 14.
	const size_t Stride = static_cast<size_t>(Troupe->SOA.NumCustomDataFloats);
	return Troupe->SOA.CustomData[static_cast<size_t>(Handle.InstanceIndex) * Stride + static_cast<size_t>(FloatIndex)];
}

float UTroupeWorldSubsystem::Troupe_PlayAnimation(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	const FTroupeAnimPlayParams& Params)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	// An invalid handle gives -1, so it can be told from a result of 0.
	return Troupe ? Troupe->PlayAnimation(Handle.InstanceIndex, Params) : -1.0f;
}

void UTroupeWorldSubsystem::Troupe_RemoveInvalidHandles(const UObject* WorldContextObject, bool bMaintainOrder,
	std::vector<FTroupeInstanceHandle>& Handles)
{
	if (ATroupeWorld* Troupe = TroupeOf(WorldContextObject))
	{
		Troupe->RemoveInvalidHandles(bMaintainOrder, Handles);
	}
}

void UTroupeWorldSubsystem::Troupe_SetCustomDataFloat4(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, int32 Offset,
	const FVector4f& Value)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		// Copied into an array because the store takes a pointer and a count. Offset is passed on
		// as given.
		const float Values[4] = {Value.X, Value.Y, Value.Z, Value.W};
		Troupe->SetCustomData(Handle.InstanceIndex, Values, Offset, 4);
	}
}

void UTroupeWorldSubsystem::Troupe_SetLifespan(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, float Lifespan)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		Troupe->SetLifespan(Handle, Lifespan);
	}
}

// Looks the description up or adds it, then links the instance by index, so instances given equal
// descriptions share one entry. Adding can widen the custom floats of all instances.
void UTroupeWorldSubsystem::Troupe_SetRenderDesc(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	const FTroupeInstanceRenderDesc& RenderParams)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		Troupe->SetInstanceRenderParams(Handle.InstanceIndex, Troupe->FindOrAddRenderDesc(RenderParams));
	}
}

void UTroupeWorldSubsystem::Troupe_SetRenderParam(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	UTroupeRenderParams* RenderParams)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	if (Troupe != nullptr && RenderParams != nullptr)
	{
		// Goes through the same lookup as Troupe_SetRenderDesc, so an asset and a description with
		// equal data end up on one shared entry.
		Troupe->SetInstanceRenderParams(Handle.InstanceIndex, Troupe->FindOrAddRenderDesc(RenderParams->Data));
	}
}

void UTroupeWorldSubsystem::Troupe_SetTimer(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, float Interval, bool bLoop,
	bool bGameTime, const FTroupeGeneralDynamicDelegate& Delegate, const std::string& PayloadTag, UObject* PayloadObject)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	if (Troupe == nullptr)
	{
		return;
	}
	// The timer exists before its delegate and payload are set, so they are filled in at once
	// through the returned pointer. Null means there is no timer to fill, and the payload is
	// dropped.
	if (FTroupeInstanceGeneralDelegate* Data = Troupe->SetTimer(Handle, Interval, bLoop, bGameTime))
	{
		Data->SetDynamic(Delegate);
		Data->PayloadTag = PayloadTag;
		Data->PayloadObject.Reset(PayloadObject);
	}
}

// Both handles are checked by AttachChild, and its result is not passed on: a refused attachment,
// such as one that would form a cycle, changes nothing and is silent here.
void UTroupeWorldSubsystem::TroupeAttachChild(const UObject* WorldContextObject, FTroupeInstanceHandle Parent, FTroupeInstanceHandle Child,
	const std::string& SocketOrBoneName, const FTransform& ReletiveTransform)
{
	if (ATroupeWorld* Troupe = TroupeOf(WorldContextObject))
	{
		Troupe->AttachChild(Parent, Child, SocketOrBoneName, ReletiveTransform);
	}
}

void UTroupeWorldSubsystem::TroupeBindToComponent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	USkeletalMeshComponent* Component, int32 UserData, bool bCopyTransform)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	// The order counts: the dynamic pose is requested first, and if that is refused no tie is
	// written.
	if (Troupe == nullptr || !Troupe->EnableDynamicPose(Handle.InstanceIndex, true) || !IsValid(Component))
	{
		return;
	}
	// Creates the tie or reuses the one already there, so binding again replaces the component,
	// the user data and the copy setting.
	FTroupeFrag_DynPoseTie& Tie = Troupe->DynamicPosTiedMap[Handle.InstanceIndex];
	Tie.SKMeshComponent = Component;
	Tie.UserData = UserData;
	Tie.bCopyTransform = bCopyTransform;
}

void UTroupeWorldSubsystem::TroupeDetachFromParent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		Troupe->DetachFromParent(Handle.InstanceIndex);
	}
}

void UTroupeWorldSubsystem::TroupeEnableDynamicPose(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, bool bEnable)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		Troupe->EnableDynamicPose(Handle.InstanceIndex, bEnable);
	}
}

USkeletalMeshComponent* UTroupeWorldSubsystem::TroupeGetBoundComponent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	if (Troupe == nullptr)
	{
		return nullptr;
	}
	// Uses find and not the index operator, which would add an empty tie for an instance that was
	// never bound.
	const auto Found = Troupe->DynamicPosTiedMap.find(Handle.InstanceIndex);
	return Found != Troupe->DynamicPosTiedMap.end() ? Found->second.SKMeshComponent.Get() : nullptr;
}

// Appends what CollectSubtree visits below the instance, without the instance itself and without
// clearing Children first.
void UTroupeWorldSubsystem::TroupeGetChildren(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	std::vector<FTroupeInstanceHandle>& Children)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	if (Troupe == nullptr)
	{
		return;
	}
	std::vector<int32> Indices;
	Troupe->CollectSubtree(Handle.InstanceIndex, Indices);
	for (const int32 Index : Indices)
	{
		// The hierarchy stores bare indices, so each is turned into a handle with the current
		// version before it leaves the store.
		Children.push_back(Troupe->GetHandle(Index));
	}
}

// Gives an invalid handle both for an invalid input and for an instance without a parent, so the
// result alone does not tell them apart.
FTroupeInstanceHandle UTroupeWorldSubsystem::TroupeGetParent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	if (Troupe == nullptr)
	{
		return {};
	}
	const FTroupeHierarchyEntry* Entry = Troupe->FindHierarchyEntry(Handle.InstanceIndex);
	if (Entry == nullptr || Entry->Parent == INDEX_NONE)
	{
		return {INDEX_NONE, 0};
	}
	return Troupe->GetHandle(Entry->Parent);
}

FTransform UTroupeWorldSubsystem::TroupeGetSocketTransform(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	const std::string& SocketOrBoneName, USkeletalMesh* InMesh, bool bWorldSpace)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	// A null InMesh makes the lookup use the instance's first mesh or the skeleton. An invalid
	// handle gives identity in either space.
	return Troupe ? Troupe->GetInstanceSocketTransform(Handle.InstanceIndex, SocketOrBoneName, InMesh, bWorldSpace) : FTransform::Identity;
}

FTransform UTroupeWorldSubsystem::TroupeGetTransform(const UObject* WorldContextObject, FTroupeInstanceHandle Handle)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	return Troupe ? Troupe->GetInstanceTransform(Handle.InstanceIndex) : FTransform::Identity;
}

UObject* UTroupeWorldSubsystem::TroupeGetUserObject(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, UClass* Class,
	ETroupeValidity& ExecResult)
{
	// Set first so that each early return reports failure; only the path that returns an object
	// changes it.
	ExecResult = ETroupeValidity::NotValid;
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	// The array of user objects can be empty while instances exist, so a valid handle alone does
	// not make the index below usable.
	if (Troupe == nullptr || Troupe->SOA.UserObjects.empty())
	{
		return nullptr;
	}
	UObject* Object = Troupe->SOA.UserObjects[static_cast<size_t>(Handle.InstanceIndex)].Get();
	// A null Class accepts an object of any type; otherwise one of another class counts as not
	// found.
	if (Object == nullptr || (Class != nullptr && !Object->IsA(Class)))
	{
		return nullptr;
	}
	ExecResult = ETroupeValidity::Valid;
	return Object;
}

// The arguments swap places in the call, since the ancestor comes first there. Grandchildren and
// deeper descendants count as well, while an instance is not a child of itself.
bool UTroupeWorldSubsystem::TroupeIsChildOf(const UObject* WorldContextObject, FTroupeInstanceHandle Child, FTroupeInstanceHandle Parent)
{
	ATroupeWorld* Troupe = TroupeOf(WorldContextObject);
	return Troupe != nullptr && Troupe->IsValidHandle(Child) && Troupe->IsValidHandle(Parent) &&
		Troupe->IsAncestorOf(Parent.InstanceIndex, Child.InstanceIndex);
}

// Tests each live instance's location as a point; the size of its meshes plays no part. Results
// are appended to Instances, and the cost grows with the high water mark, free slots included.
void UTroupeWorldSubsystem::TroupeQueryLocationOverlappingSphere(const UObject* WorldContextObject, const FVector& Center, float Radius,
	std::vector<FTroupeInstanceHandle>& Instances)
{
	ATroupeWorld* Troupe = TroupeOf(WorldContextObject);
	if (Troupe == nullptr)
	{
		return;
	}
	const double RadiusSquared = static_cast<double>(Radius * Radius);
	const int32 HighWaterMark = Troupe->GetHighWaterMark();
	for (int32 Index = 0; Index < HighWaterMark; ++Index)
	{
		const size_t Slot = static_cast<size_t>(Index);
		if (Troupe->SOA.Slots[Slot].HasAnyFlags(ETroupeInstanceFlags::Free))
		{
			continue;
		}
		const FVector D = Troupe->SOA.Locations[Slot] - Center;
		// Comparing squares avoids a square root. The border is outside: with Radius 5, a location
		// at (3, 4, 0) from Center gives 25 < 25 and is left out, and a radius of 0 finds nothing.
		if (D.Y * D.Y + D.X * D.X + D.Z * D.Z < RadiusSquared)
		{
			Instances.push_back({Index, Troupe->SOA.Slots[Slot].Version});
		}
	}
}

// Sets either the instance's own transform or its offset from the parent. The first does not last
// on an attached child, because the next UpdateChildTransforms places it from its parent again.
void UTroupeWorldSubsystem::TroupeSetTransform(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, const FTransform& Transform,
	bool bRelative)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	if (Troupe == nullptr)
	{
		return;
	}
	if (!bRelative)
	{
		Troupe->SetInstanceTransform(Handle.InstanceIndex, Transform);
	}
	else if (FTroupeHierarchyEntry* Entry = Troupe->FindHierarchyEntry(Handle.InstanceIndex))
	{
		// Only stored here; the instance moves when its parent's subtree is walked next. Without a
		// hierarchy entry the call has no effect, and without a parent the stored value is not
		// read and a later AttachChild overwrites it.
		Entry->RelativeTransform = FTransform3f(Transform);
	}
}

void UTroupeWorldSubsystem::TroupeSetUserObject(const UObject* WorldContextObject, FTroupeInstanceHandle Handle, UObject* Object)
{
	if (ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle))
	{
		Troupe->SetUserObject(Handle.InstanceIndex, Object);
	}
}

void UTroupeWorldSubsystem::TroupeUnbindFromComponent(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	bool bKeepDynamicPoseEnabled, USkeletalMeshComponent*& OutComponent, int32& OuUserData)
{
	ATroupeWorld* Troupe = TroupeFor(WorldContextObject, Handle);
	if (Troupe == nullptr)
	{
		return;
	}
	// These stand for an instance with no tie, and are replaced below when one is found.
	OutComponent = nullptr;
	OuUserData = -1;
	const auto Found = Troupe->DynamicPosTiedMap.find(Handle.InstanceIndex);
	if (Found != Troupe->DynamicPosTiedMap.end())
	{
		OutComponent = Found->second.SKMeshComponent.Get();
		OuUserData = Found->second.UserData;
		// Both values are read before this, since erasing ends the life of the tie that Found
		// points to.
		Troupe->DynamicPosTiedMap.erase(Found);
	}
	// Runs whether or not a tie was found, so false switches the dynamic pose off for an unbound
	// instance too.
	Troupe->EnableDynamicPose(Handle.InstanceIndex, bKeepDynamicPoseEnabled);
}

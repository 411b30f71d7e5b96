/*
 * Owns the animated instances of a world as parallel arrays indexed by slot, and hands out handles
 * made of a slot index and a version. CreateInstance finds or adds the render description, takes a
 * slot from the index allocator, grows the arrays if needed and lists the instance as unclustered.
 * Releasing a slot takes the instance out of that list or its cluster, resets part of its state
 * and changes the version, so that earlier handles stop matching. Destroying an instance also
 * destroys what is attached below it. EndPlay destroys the remaining instances first and only then
 * empties the tables that their release reads.
 */
#include "TroupeWorld.h"

#include "Components/PrimitiveComponent.h"
#include "Engine/World.h"
#include "TroupeAnimCollection.h"
#include "TroupeLog.h"
#include "TroupeMath.h"
#include "TroupeWorldSubsystem.h"
#include "UObject/Class.h"

#include <algorithm>
#include <cstring>
#include <limits>

IMPLEMENT_CLASS(ATroupeWorld);

namespace
{
constexpr uint32 VersionSeed = 666;
constexpr uint32 VersionMultiplier = 196314165u;
constexpr uint32 VersionIncrement = 907633515u;
constexpr uint32 MinSubmeshPerInstance = 1;
constexpr uint32 MaxSubmeshListLength = 254;

// A transform whose every byte is zero: what growth puts in RootMotionDelta until the slot is allocated.
const FTransform3f ZeroTransform3f(FQuat4f(0.0f, 0.0f, 0.0f, 0.0f), FVector3f(0.0f, 0.0f, 0.0f), FVector3f(0.0f, 0.0f, 0.0f));

// Falls back to ATroupeWorld when the path is empty or the class is unknown, unrelated or cannot
// be instantiated, so the result can always be spawned as a troupe world. A path without a dot is
// taken as the class name itself.
UClass* ResolveWorldClass(const std::string& ClassPath)
{
	if (ClassPath.empty())
	{
		return ATroupeWorld::StaticClass();
	}
	// "/Script/Module.ClassName" names the class after the last dot.
	const size_t Dot = ClassPath.find_last_of('.');
	const std::string ClassName = Dot == std::string::npos ? ClassPath : ClassPath.substr(Dot + 1);
	UClass* Class = UClass::FindClass(ClassName);
	if (Class == nullptr || !Class->IsChildOf(ATroupeWorld::StaticClass()) || !Class->CanCreateInstances())
	{
		return ATroupeWorld::StaticClass();
	}
	return Class;
}
} // namespace

ATroupeWorld::ATroupeWorld()
{
	PrimaryActorTick.bCanEverTick = true;
	PrimaryActorTick.bStartWithTickEnabled = true;
	PrimaryActorTick.TickGroup = TG_PostUpdateWork;
	// The class default object stops here, so it never allocates an instance store.
	if (IsTemplate())
	{
		return;
	}
	const UTroupeDeveloperSettings* Settings = GetDefault<UTroupeDeveloperSettings>();
	// Lists are stored in bytes and end with 255, so they can hold 1 to 254 mesh indices.
	MaxSubmeshPerInstance = std::clamp(Settings->MaxSubmeshPerInstance, MinSubmeshPerInstance, MaxSubmeshListLength);
	if (MaxSubmeshPerInstance != Settings->MaxSubmeshPerInstance)
	{
		UE_LOG(LogTroupe, Warning, "MaxSubmeshPerInstance %u is outside 1..254; using %u", Settings->MaxSubmeshPerInstance,
			MaxSubmeshPerInstance);
	}
	ClusterMode = Settings->ClusterMode;
	// Comes last because growth sizes the submesh lists with SubmeshStride, which has to reflect
	// the limit settled above.
	GrowInstanceStore();
}

// Tries the remembered actor, then an actor already in the world, and spawns one only if asked to.
// When nothing is found, null is remembered and the next call searches again.
ATroupeWorld* ATroupeWorld::Get(UWorld* World, bool bCreateIfNotFound)
{
	if (World == nullptr)
	{
		return nullptr;
	}
	UTroupeWorldSubsystem* Subsystem = World->GetSubsystem<UTroupeWorldSubsystem>();
	if (Subsystem == nullptr)
	{
		return nullptr;
	}
	if (ATroupeWorld* Primary = Subsystem->PrimaryInstance.Get())
	{
		return Primary;
	}
	ATroupeWorld* Found = nullptr;
	for (AActor* Actor : World->GetActors())
	{
		if (IsValid(Actor) && Actor->IsA<ATroupeWorld>())
		{
			Found = static_cast<ATroupeWorld*>(Actor);
			break;
		}
	}
	if (Found == nullptr && bCreateIfNotFound)
	{
		FActorSpawnParameters Parameters;
		// A transient actor is not saved with the level, so a spawned one does not come back as a
		// second copy on load.
		Parameters.ObjectFlags = RF_Transient;
		UClass* Class = ResolveWorldClass(GetDefault<UTroupeDeveloperSettings>()->TroupeWorldClass);
		Found = Cast<ATroupeWorld>(World->SpawnActor(Class, static_cast<const FTransform*>(nullptr), Parameters));
	}
	Subsystem->PrimaryInstance = Found;
	return Found;
}

void ATroupeWorld::GrowInstanceStore()
{
	const int64 OldCapacity = GetCapacity();
	// Doubles the capacity in 64 bits and caps it at the int32 range: 1500000000 slots grow to
	// 2147483647 instead of overflowing.
	const int64 NewCapacity = std::min<int64>(std::max<int64>(InitialCapacity, 2 * OldCapacity), std::numeric_limits<int32>::max());
	// At the cap nothing changes. AllocateInstanceFor notices this by testing its index against
	// MaxInstanceIndex a second time.
	if (NewCapacity <= OldCapacity)
	{
		return;
	}
	MaxInstanceIndex = static_cast<int32>(NewCapacity - 1);
	const size_t Count = static_cast<size_t>(NewCapacity);

	SOA.Slots.reserve(Count);
	// Each growth restarts the sequence from the same seed, so versions are repeatable from run to
	// run. Slots in different batches can share a version, and the index in the handle keeps them
	// apart.
	uint32 Generator = VersionSeed;
	for (int64 Slot = OldCapacity; Slot < NewCapacity; ++Slot)
	{
		// Zero is skipped here and again in ReleaseInstance, so no slot ever carries version 0.
		do
		{
			Generator = Generator * VersionMultiplier + VersionIncrement;
		} while (Generator == 0);
		SOA.Slots.push_back({Generator, ETroupeInstanceFlags::Free | ETroupeInstanceFlags::Stopped});
	}
	// All arrays below must reach the new capacity together, because other methods check an index
	// against MaxInstanceIndex once and then use it in any of them.
	SOA.Locations.resize(Count);
	SOA.Rotations.resize(Count, FQuat4f(0.0f, 0.0f, 0.0f, 0.0f));
	SOA.Scales.resize(Count);
	SOA.PrevLocations.resize(Count);
	SOA.PrevRotations.resize(Count, FQuat4f(0.0f, 0.0f, 0.0f, 0.0f));
	SOA.PrevScales.resize(Count);
	SOA.AnimationFrameIndices.resize(Count, 0);
	SOA.PrevAnimationFrameIndices.resize(Count, 0);
	SOA.AnimStates.resize(Count);
	SOA.Animations.resize(Count);
	SOA.RenderDescLinks.resize(Count);
	SOA.AttachedSubmeshes.resize(Count * SubmeshStride(), 0);
	// Custom data and user objects are optional: their arrays grow only if they are in use, and an
	// empty UserObjects means that no object was ever set.
	if (SOA.NumCustomDataFloats > 0)
	{
		SOA.CustomData.resize(Count * static_cast<size_t>(SOA.NumCustomDataFloats), 0.0f);
	}
	if (!SOA.UserObjects.empty())
	{
		SOA.UserObjects.resize(Count);
	}
	SOA.HierarchyIndex.resize(Count, INDEX_NONE);
	SOA.RootMotionDelta.resize(Count, ZeroTransform3f);
	UnclusteredPositions.resize(Count, INDEX_NONE);
}

void ATroupeWorld::EmptyUnclusteredInstances()
{
	// UnclusteredPositions maps a slot back to its place in the list. Only slots in the list have
	// an entry to reset, so the list must be walked before it is cleared.
	for (const int32 Index : UnclusteredInstances)
	{
		UnclusteredPositions[static_cast<size_t>(Index)] = INDEX_NONE;
	}
	UnclusteredInstances.clear();
}

bool ATroupeWorld::IsValidHandle(FTroupeInstanceHandle Handle) const
{
	return Handle.InstanceIndex >= 0 && Handle.InstanceIndex <= MaxInstanceIndex &&
		SOA.Slots[static_cast<size_t>(Handle.InstanceIndex)].Version == Handle.Version;
}

// Returns the current version for a free slot too, so code that walks indices has to test the Free
// flag itself, as EndPlay does.
FTroupeInstanceHandle ATroupeWorld::GetHandle(int32 Index) const
{
	if (Index < 0 || Index > MaxInstanceIndex)
	{
		return {};
	}
	return {Index, SOA.Slots[static_cast<size_t>(Index)].Version};
}

FTroupeInstanceHandle ATroupeWorld::AllocateInstanceFor(const FTransform& Transform, int32 RenderDescIndex,
	const FTroupeInstanceRenderDescFinal* Desc)
{
	const int32 Index = IndexAllocator.Allocate(1);
	// The allocator knows nothing of the store's size and may return an index past its end.
	if (Index > MaxInstanceIndex)
	{
		GrowInstanceStore();
		if (Index > MaxInstanceIndex)
		{
			// The index goes back to the allocator, since no slot exists for it.
			IndexAllocator.Free(Index, 1);
			UE_LOG(LogTroupe, Error, "The Troupe instance store is full");
			return {};
		}
	}
	const size_t Slot = static_cast<size_t>(Index);
	// A plain assignment, so it clears Free and any flag left over from the slot's previous
	// instance.
	SOA.Slots[Slot].Flags = ETroupeInstanceFlags::Stopped;
	SOA.RenderDescLinks[Slot] = {RenderDescIndex, INDEX_NONE, INDEX_NONE};
	// The description's prepared list can be copied only if it has exactly this world's stride.
	// Any other length, or a missing description, has the list written afresh.
	if (Desc != nullptr && Desc->DefaultSubmeshes.size() == SubmeshStride())
	{
		uint8* List = SOA.AttachedSubmeshes.data() + Slot * SubmeshStride();
		// The default stride (15 meshes and the end marker) as a copy of known size: two stores, no call.
		if (SubmeshStride() == 16)
		{
			std::memcpy(List, Desc->DefaultSubmeshes.data(), 16);
		}
		else
		{
			std::memcpy(List, Desc->DefaultSubmeshes.data(), SubmeshStride());
		}
	}
	else
	{
		WriteDefaultSubmeshes(SubmeshList(Index), Desc);
	}
	// The transform, and the same as last frame's: a new instance has not moved.
	// Each value is stored twice from registers (a chained assignment would read the first store back).
	const FVector Location = Transform.GetTranslation();
	const FQuat4f Rotation = TroupeMath::ToQuat4f(Transform.GetRotation());
	const FVector3f Scale(Transform.GetScale3D());
	SOA.Locations[Slot] = Location;
	SOA.PrevLocations[Slot] = Location;
	SOA.Rotations[Slot] = Rotation;
	SOA.PrevRotations[Slot] = Rotation;
	SOA.Scales[Slot] = Scale;
	SOA.PrevScales[Slot] = Scale;
	SOA.AnimationFrameIndices[Slot] = 0;
	SOA.PrevAnimationFrameIndices[Slot] = 0;
	// The animation state, its animation and the hierarchy link of a free slot are already reset: growth makes
	// them so and ReleaseInstance puts them back.
	if (SOA.NumCustomDataFloats > 0)
	{
		// Release leaves custom floats as they were, so a reused slot would otherwise start with
		// its predecessor's values. With a stride of 3, slot 4 clears floats 12 to 14.
		const size_t Stride = static_cast<size_t>(SOA.NumCustomDataFloats);
		std::fill_n(SOA.CustomData.begin() + static_cast<std::ptrdiff_t>(Slot * Stride), Stride, 0.0f);
	}
	// Replaces the all-zero transform from growth, whose zero scale and rotation would not act as
	// "no movement".
	SOA.RootMotionDelta[Slot] = FTransform3f::Identity;
	// Matches the link written above, which names no cluster. ReleaseInstance chooses the list to
	// remove from by that link, so the two must agree.
	AddUnclustered(Index);
	return {Index, SOA.Slots[Slot].Version};
}

FTroupeInstanceHandle ATroupeWorld::CreateInstance(const FTransform& Transform, UTroupeRenderParams* RenderParams)
{
	if (RenderParams == nullptr)
	{
		return {};
	}
	// Instances are mostly made in runs of one look: the description found last is checked first, inline.
	if (const FTroupeInstanceRenderDescFinal* Last = RenderDescs.FindLastElement(RenderParams->Data))
	{
		return AllocateInstanceFor(Transform, RenderDescs.GetLastFoundIndex(), Last);
	}
	// The last description was compared already: only the others remain to look through.
	const int32 Found = RenderDescs.FindInBuckets(RenderParams->Data);
	// A description is added only after both searches failed, which keeps the elements of
	// RenderDescs unique.
	return AllocateInstance(Transform, Found != INDEX_NONE ? Found : AddRenderDesc(RenderParams->Data));
}

FTroupeInstanceHandle ATroupeWorld::AllocateInstance(const FTransform& Transform, int32 RenderDescIndex)
{
	return AllocateInstanceFor(Transform, RenderDescIndex, RenderDescs.Find(RenderDescIndex));
}

void ATroupeWorld::DestroyInstance(FTroupeInstanceHandle Handle)
{
	if (!IsValidHandle(Handle))
	{
		return;
	}
	// Slots link to hierarchy entries only while entries exist: with none (the usual case) no slot's link is read.
	if (Hierarchy.IsEmpty() || SOA.HierarchyIndex[static_cast<size_t>(Handle.InstanceIndex)] == INDEX_NONE ||
		FindHierarchyEntry(Handle.InstanceIndex) == nullptr)
	{
		ReleaseInstance(Handle.InstanceIndex);
		return;
	}
	// The instance and everything attached below it, parents before their children.
	DetachFromParent(Handle.InstanceIndex);
	// The whole subtree is collected before anything is released, because ReleaseInstance removes
	// the hierarchy entries that the walk depends on.
	std::vector<int32> Doomed{Handle.InstanceIndex};
	CollectSubtree(Handle.InstanceIndex, Doomed);
	for (const int32 Index : Doomed)
	{
		ReleaseInstance(Index);
	}
}

void ATroupeWorld::ReleaseInstance(int32 Index)
{
	// A slot that is already free is left alone. Releasing it twice would hand its index to the
	// allocator twice, and two instances could then share a slot.
	if (Index < 0 || Index > MaxInstanceIndex || SOA.Slots[static_cast<size_t>(Index)].HasAnyFlags(ETroupeInstanceFlags::Free))
	{
		return;
	}
	const size_t Slot = static_cast<size_t>(Index);
	// Runs while the slot still has its description link and animation state, both of which are
	// reset further down.
	if (SOA.Slots[Slot].HasAnyFlags(ETroupeInstanceFlags::DynamicPose))
	{
		EnableDynamicPose(Index, false);
	}
	uint16& Transition = SOA.AnimStates[Slot].TransitionIndex;
	// The transition has to be given back to its collection before ResetAnimState wipes the index.
	// If the description or the collection is gone, there is nothing to give it back to.
	if (Transition != FTroupeInstanceAnimState::NoIndex)
	{
		const FTroupeInstanceRenderDescFinal* Desc = RenderDescs.Find(SOA.RenderDescLinks[Slot].RenderDescIndex);
		if (UTroupeAnimCollection* Collection = Desc != nullptr ? Desc->GetCollection() : nullptr)
		{
			Collection->ReleaseTransition(Transition);
		}
	}
	ResetAnimState(Index);
	SOA.AnimationFrameIndices[Slot] = 0;
	if (!Hierarchy.IsEmpty() && SOA.HierarchyIndex[Slot] != INDEX_NONE)
	{
		ReleaseHierarchyEntry(Index);
	}
	IndexAllocator.Free(Index, 1);

	FTroupeInstanceSlot& SlotState = SOA.Slots[Slot];
	// The change of version is what makes existing handles stale. On overflow 4294967295 is
	// followed by 1, because 0 is not used.
	SlotState.Version = SlotState.Version + 1 == 0 ? 1 : SlotState.Version + 1;
	SlotState.Flags |= ETroupeInstanceFlags::Free;
	if (!SOA.UserObjects.empty())
	{
		// Allocation does not touch user objects, so without this the next instance in the slot
		// would inherit this one's.
		SOA.UserObjects[Slot].Reset();
	}

	if (SOA.RenderDescLinks[Slot].ClusterIndex == INDEX_NONE)
	{
		RemoveUnclustered(Index);
	}
	else
	{
		RemoveFromCluster(Index);
	}
	// Reset last, because the removal just above still reads the cluster and position from the
	// link.
	SOA.RenderDescLinks[Slot] = FTroupeRenderDescLink();
}

// Removes by moving the last member into the gap, so the order within a cluster is not kept.
// Taking 7 out of 4, 7, 9 puts 9 at position 1, updates the link of 9 to match and leaves 4, 9.
void ATroupeWorld::RemoveFromCluster(int32 Index)
{
	FTroupeRenderDescLink& Link = SOA.RenderDescLinks[static_cast<size_t>(Index)];
	FTroupeInstanceRenderDescFinal* Desc = RenderDescs.Find(Link.RenderDescIndex);
	if (Desc != nullptr && Desc->Clusters.IsValidIndex(Link.ClusterIndex))
	{
		FTroupeCluster& Cluster = Desc->Clusters[Link.ClusterIndex];
		Cluster.bDirty = true;
		const int32 Position = Link.IndexInCluster;
		// The member at the recorded position must really be this instance, so a stale link cannot
		// remove another one. If it is the last member, it is written over itself and then popped.
		if (Position >= 0 && static_cast<size_t>(Position) < Cluster.Instances.size() &&
			Cluster.Instances[static_cast<size_t>(Position)] == Index)
		{
			const int32 Last = Cluster.Instances.back();
			Cluster.Instances[static_cast<size_t>(Position)] = Last;
			SOA.RenderDescLinks[static_cast<size_t>(Last)].IndexInCluster = Position;
			Cluster.Instances.pop_back();
		}
	}
	Link.ClusterIndex = INDEX_NONE;
	Link.IndexInCluster = INDEX_NONE;
}

FTransform ATroupeWorld::GetInstanceTransform(int32 Index) const
{
	if (Index < 0 || Index > MaxInstanceIndex)
	{
		return FTransform::Identity;
	}
	const size_t Slot = static_cast<size_t>(Index);
	return FTransform(FQuat(SOA.Rotations[Slot]), SOA.Locations[Slot], FVector(SOA.Scales[Slot]));
}

// Leaves the previous frame's transform alone, unlike allocation, so the difference between the
// two shows the movement.
void ATroupeWorld::SetInstanceTransform(int32 Index, const FTransform& Transform)
{
	if (Index < 0 || Index > MaxInstanceIndex)
	{
		return;
	}
	const size_t Slot = static_cast<size_t>(Index);
	SOA.Locations[Slot] = Transform.GetTranslation();
	SOA.Rotations[Slot] = TroupeMath::ToQuat4f(Transform.GetRotation());
	SOA.Scales[Slot] = FVector3f(Transform.GetScale3D());
}

void ATroupeWorld::SetCustomData(int32 Index, const float* Values, int32 Offset, int32 Count)
{
	const int64 Stride = SOA.NumCustomDataFloats;
	if (Values == nullptr || Stride <= 0 || Index < 0 || Index > MaxInstanceIndex || Count <= 0)
	{
		return;
	}
	// Offset + k must land in [0, Stride); computed in 64 bits so no sum wraps.
	const int64 First = std::max<int64>(0, -static_cast<int64>(Offset));
	// Values that would fall outside the instance's block are dropped, not shifted. With a stride
	// of 4, offset -1 and count 3 write Values[1] and Values[2] to floats 0 and 1, while offset 3
	// and count 3 write Values[0] only.
	const int64 End = std::min<int64>(Count, Stride - static_cast<int64>(Offset));
	float* Block = SOA.CustomData.data() + static_cast<int64>(Index) * Stride;
	for (int64 K = First; K < End; ++K)
	{
		Block[Offset + K] = Values[K];
	}
}

void ATroupeWorld::SetUserObject(int32 Index, UObject* Object)
{
	if (Index < 0 || Index > MaxInstanceIndex)
	{
		return;
	}
	// The array is created at full capacity on the first use, so a world that never sets a user
	// object does without it.
	if (SOA.UserObjects.empty())
	{
		SOA.UserObjects.resize(static_cast<size_t>(GetCapacity()));
	}
	SOA.UserObjects[static_cast<size_t>(Index)] = Object;
}

void ATroupeWorld::RemoveInvalidHandles(bool bMaintainOrder, std::vector<FTroupeInstanceHandle>& Handles) const
{
	const auto IsInvalid = [this](const FTroupeInstanceHandle& Handle) { return !IsValidHandle(Handle); };
	if (bMaintainOrder)
	{
		// Closes the gaps while keeping the order, and leaves the vector's capacity as it was.
		std::erase_if(Handles, IsInvalid);
		return;
	}
	bool bRemoved = false;
	for (size_t Position = 0; Position < Handles.size();)
	{
		if (IsInvalid(Handles[Position]))
		{
			// The position does not advance after this, because the handle moved in has not been
			// tested. From X, A, Y with only A valid, Y replaces X and is tested in turn, then A
			// replaces Y and the list ends as A.
			Handles[Position] = Handles.back();
			Handles.pop_back();
			bRemoved = true;
		}
		else
		{
			++Position;
		}
	}
	if (bRemoved)
	{
		Handles.shrink_to_fit();
	}
}

void ATroupeWorld::BeginPlay()
{
	Super::BeginPlay();
}

void ATroupeWorld::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
}

void ATroupeWorld::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	Super::EndPlay(EndPlayReason);
	// Slots from this mark on have never been handed out, so the walk can stop there.
	const int32 HighWaterMark = GetHighWaterMark();
	for (int32 Index = 0; Index < HighWaterMark; ++Index)
	{
		const FTroupeInstanceSlot& Slot = SOA.Slots[static_cast<size_t>(Index)];
		// Destroying a parent also frees its attached instances, some of them at indices still
		// ahead, and those are skipped here.
		if (!Slot.HasAnyFlags(ETroupeInstanceFlags::Free))
		{
			DestroyInstance({Index, Slot.Version});
		}
	}
	// By now the clusters have lost their instances, and only their components are left to destroy
	// before the descriptions go.
	RenderDescs.ForEach([](int32, FTroupeInstanceRenderDescFinal& Desc) {
		Desc.Clusters.ForEach([](int32, FTroupeCluster& Cluster) {
			// Components are owned by this actor; there is no root set to leave, only the component to destroy.
			if (Cluster.Component != nullptr)
			{
				Cluster.Component->DestroyComponent(false);
				Cluster.Component = nullptr;
			}
		});
		Desc.Clusters.Empty();
	});
	// The descriptions have to outlast the loop over the instances, because releasing one looks up
	// its description for the transition and the cluster.
	RenderDescs.Empty();
	PlayTable.Empty();
	LifeSpanMap.clear();
	TimerMap.clear();
	Hierarchy.Empty();
	EmptyUnclusteredInstances();
	// Clearing keeps the vector's memory, so it is swapped with an empty temporary that frees it.
	std::vector<int32>().swap(UnclusteredInstances);
}

// The one actor per game world that owns every Troupe instance of that world: a structure of arrays indexed by slot,
// versioned handles, creation and destruction, the render descriptions, animation playback and the per-frame passes
// the Troupe module drives from the world's tick. Game thread (see FTroupeInstancesSOA for the one exception).
#pragma once

#include "AnimNotify.h"
#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "GameFramework/Actor.h"
#include "SpanAllocator.h"
#include "TroupeAnimEvents.h"
#include "TroupeAnimPlayParams.h"
#include "SparseArray.h"
#include "TroupeDeveloperSettings.h"
#include "TroupeDynamicPoseTie.h"
#include "TroupeHierarchyEntry.h"
#include "TroupeInstanceTimer.h"
#include "TroupeInstanceHandle.h"
#include "TroupeInstancesSOA.h"
#include "TroupePlayTable.h"
#include "TroupeRenderParams.h"

#include <string>
#include <unordered_map>
#include <vector>

class ATroupeWorld;
class USkeletalMesh;
class USkeletalMeshSocket;
class UAnimSequenceBase;
class UTroupeAnimCollection;
class UTroupeRenderParams;
class UWorld;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnAnimFinished, ATroupeWorld*, Context, const std::vector<FTroupeAnimFinishEvent>&, Events);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FOnAnimNotify, ATroupeWorld*, Context, const std::vector<FTroupeAnimNotifyEvent>&, Events);
DECLARE_DELEGATE_ThreeParams(FTroupePreActorTickDelegate, ATroupeWorld*, ELevelTick, float);

class ATroupeWorld : public AActor
{
	GENERATED_CLASS(ATroupeWorld, AActor)

public:
	// The end marker of an attached-submesh list.
	static constexpr uint8 SubmeshListEnd = 255;
	// The store's first capacity.
	static constexpr int32 InitialCapacity = 256;

	ATroupeWorld();

	// The world's primary Troupe world: the one remembered by the world's subsystem, else the first found in the
	// world, else (when allowed) a new one of the configured class. Null without a world or subsystem.
	static ATroupeWorld* Get(UWorld* World, bool bCreateIfNotFound);

	// ---- Instances ----
	// The zero handle for null RenderParams.
	FTroupeInstanceHandle CreateInstance(const FTransform& Transform, UTroupeRenderParams* RenderParams);
	// The zero handle when the store is full (2^31 - 1 slots).
	FTroupeInstanceHandle AllocateInstance(const FTransform& Transform, int32 RenderDescIndex);
	// Destroys the instance and every instance attached below it; nothing for an invalid handle.
	void DestroyInstance(FTroupeInstanceHandle Handle);
	// Frees one slot.
	void ReleaseInstance(int32 Index);
	bool IsValidHandle(FTroupeInstanceHandle Handle) const;
	FTroupeInstanceHandle GetHandle(int32 Index) const;

	FTransform GetInstanceTransform(int32 Index) const;
	// Location, rotation and scale only: no flag, previous-frame value or cluster changes.
	void SetInstanceTransform(int32 Index, const FTransform& Transform);
	// Writes Values[k] to the instance's custom float Offset + k for every k whose position exists.
	void SetCustomData(int32 Index, const float* Values, int32 Offset, int32 Count);
	void SetUserObject(int32 Index, UObject* Object);
	// Removes invalid handles; without bMaintainOrder each hole is filled by the current last element.
	void RemoveInvalidHandles(bool bMaintainOrder, std::vector<FTroupeInstanceHandle>& Handles) const;

	// Slots in the store.
	int32 GetCapacity() const { return MaxInstanceIndex + 1; }
	// One past the highest slot ever used; every per-slot pass runs up to it.
	int32 GetHighWaterMark() const { return IndexAllocator.GetMaxSize(); }
	int32 GetNumInstances() const { return IndexAllocator.GetNumAllocated(); }

	// Instances waiting for a cluster: every new instance and every one moved to another description. Leaving
	// the list moves its last element into the hole.
	const std::vector<int32>& GetUnclusteredInstances() const { return UnclusteredInstances; }
	void EmptyUnclusteredInstances();

	// ---- Render descriptions ----
	// Index of the stored description equal to Desc, stored first when there is none.
	int32 FindOrAddRenderDesc(const FTroupeInstanceRenderDesc& Desc);
	// Moves a live instance to another description.
	void SetInstanceRenderParams(int32 InstanceIndex, int32 RenderDescIndex);
	// Refuses (false) mesh indices outside the description's mesh list or beyond what a list can hold.
	bool InstanceAttachSubmeshByIndex(int32 InstanceIndex, uint8 MeshIndex, bool bAttach);
	bool InstanceAttachSubmesh(int32 InstanceIndex, const USkeletalMesh* Mesh, bool bAttach);
	void InstanceAttachRandomSubmeshByGroup(int32 InstanceIndex, const std::string& Group);
	// Empties the instance's mesh list (and marks its cluster dirty).
	void DetachAllSubmeshes(int32 InstanceIndex);
	// The instance's attached mesh indices, in attach order.
	std::vector<uint8> GetAttachedSubmeshes(int32 InstanceIndex) const;
	const FTroupeInstanceRenderDescFinal* GetInstanceRenderDesc(int32 InstanceIndex) const;

	// ---- Animation ----
	// Play length in seconds of the started animation, or -1 when it cannot play.
	float PlayAnimation(int32 InstanceIndex, const FTroupeAnimPlayParams& Params);
	void AdvanceAnimation(int32 InstanceIndex, float DeltaTime);

	// ---- Lifespans and timers (TroupeWorldTimers.cpp) ----
	// Nothing for an invalid handle. A negative (or NaN) lifespan removes the entry; an existing entry keeps its
	// death time.
	void SetLifespan(FTroupeInstanceHandle Handle, float Lifespan);
	// The entry's callback for the caller to fill, or null (and the timer cleared) for an interval not above 0.
	// Does not check the handle.
	FTroupeInstanceGeneralDelegate* SetTimer(FTroupeInstanceHandle Handle, float Interval, bool bLoop, bool bGameTime);
	bool ClearTimer(FTroupeInstanceHandle Handle);
	// The world's game time (stops while paused, follows dilation) and real time; 0 without a world.
	double GetGameTimeSeconds() const;
	double GetRealTimeSecondsOfWorld() const;
	// Death times in game seconds.
	std::unordered_map<FTroupeInstanceHandle, double> LifeSpanMap;
	std::unordered_map<FTroupeInstanceHandle, FTroupeInstanceTimerData> TimerMap;

	// ---- Hierarchy, sockets and root motion (TroupeWorldHierarchy.cpp) ----
	// Both handles valid and no cycle (an instance below itself): attaches and places the parent's subtree.
	bool AttachChild(FTroupeInstanceHandle Parent, FTroupeInstanceHandle Child, const std::string& SocketOrBoneName,
		const FTransform& RelativeTransform);
	// Unlinks from the parent; the entry, its children and relative transform stay.
	void DetachFromParent(int32 InstanceIndex);
	FTroupeHierarchyEntry* FindHierarchyEntry(int32 InstanceIndex);
	const FTroupeHierarchyEntry* FindHierarchyEntry(int32 InstanceIndex) const;
	// True when Ancestor is the parent of InstanceIndex at any depth.
	bool IsAncestorOf(int32 Ancestor, int32 InstanceIndex) const;
	// The descendants of an instance in walk order (each child before its own children, lists in order).
	void CollectSubtree(int32 InstanceIndex, std::vector<int32>& OutInstances) const;
	// The baked component-space transform of a cached bone at the instance's current frame; identity otherwise.
	FTransform3f GetBoneTransform(int32 InstanceIndex, int32 BoneIndex) const;
	FTransform GetInstanceSocketTransform(int32 InstanceIndex, const std::string& SocketOrBoneName, const USkeletalMesh* Mesh,
		bool bWorldSpace) const;
	// Places every attached instance from its parent (post-actor tick, after transitions are generated).
	void UpdateChildTransforms();
	TSparseArray<FTroupeHierarchyEntry> Hierarchy;

	// ---- Dynamic poses (TroupeWorldDynamicPoses.cpp) ----
	// Instances tied to a skeletal mesh component, by instance index.
	std::unordered_map<int32, FTroupeFrag_DynPoseTie> DynamicPosTiedMap;
	// The dynamic-pose slot each dynamic instance holds and the collection it holds it in, kept from enabling to
	// disabling (the instance may move to another description, or the collection may go, in between).
	struct FDynamicPoseSlot
	{
		TWeakObjectPtr<UTroupeAnimCollection> Collection;
		int32 Slot = INDEX_NONE;
	};
	std::unordered_map<int32, FDynamicPoseSlot> DynamicPoseSlots;

	// ---- Per-frame passes (driven by the Troupe module) ----
	void PreActorTickUpdate(ELevelTick TickType, float DeltaSeconds);
	void PostActorTickUpdate(float DeltaSeconds);
	void TickTimers();
	void TickLifespans();
	void ApplyRootMotion();
	void UpdateTransitionsAndChildTransforms(float DeltaSeconds);
	void UpdateNegativeDeterminantInstances(float DeltaSeconds);
	void AssignInstancesToClusters();
	void RemoveExpiredClustersAndRenderDescs(float DeltaSeconds);
	void UpdateDynamicPoses();

	// ---- Clusters (TroupeWorldClusters.cpp) ----
	// Index of the description's cluster with Key, made (with its component) when there is none.
	int32 FindOrCreateCluster(FTroupeInstanceRenderDescFinal& Desc, int32 RenderDescIndex, const FIntPoint& Key);
	// A new, unregistered cluster component carrying the description's primitive settings.
	class UTroupeClusterComponent* CreateClusterComponent(const FTroupeInstanceRenderDescFinal& Desc, int32 RenderDescIndex);
	// The cell of a location in the tiled mode: NaN falls into 0, values past the int32 range saturate.
	static FIntPoint ComputeClusterCell(const FVector& Location, double InvCellSize);

	// True when the instance ends in the requested state.
	bool EnableDynamicPose(int32 InstanceIndex, bool bEnable);

	// ---- Event receivers ----
	virtual void OnAnimationsFinished(const std::vector<FTroupeAnimFinishEvent>& Events) {}
	virtual void OnAnimationsNotified(const std::vector<FTroupeAnimNotifyEvent>& Events) {}

	// ---- Engine overrides ----
	void BeginPlay() override;
	void EndPlay(const EEndPlayReason::Type EndPlayReason) override;
	void Tick(float DeltaSeconds) override;

	// ---- State (game code writes SOA.Locations and SOA.Rotations of its live instances directly) ----
	FSpanAllocator IndexAllocator;
	int32 MaxInstanceIndex = -1;
	uint32 MaxSubmeshPerInstance = 15;
	ETroupeClusterMode ClusterMode = ETroupeClusterMode::None;
	FTroupeInstancesSOA SOA;
	FTroupeRenderDescSet RenderDescs;
	// Length and frames of every sequence instances play directly, by FTroupeInstanceAnimState::PlayId.
	FTroupePlayTable PlayTable;
	int32 RetileFrameCounter = 0;
	FAnimNotifyContext NotifyContext;
	std::vector<FTroupeAnimFinishEvent> AnimFinishEvents;
	std::vector<FTroupeAnimNotifyEvent> AnimNotifyEvents;
	std::vector<FTroupeNotifyObjectCall> NotifyObjectCalls;
	bool bEnableAnimNotifyObjects = false;
	FOnAnimFinished OnAnimationFinishedDelegate;
	FOnAnimNotify OnAnimationNotifyDelegate;
	FTroupePreActorTickDelegate PreActorTickDelegate;

private:
	// Hierarchy helpers.
	FTroupeHierarchyEntry& FindOrAddHierarchyEntry(int32 InstanceIndex);
	void ReleaseHierarchyEntry(int32 InstanceIndex);
	const USkeletalMeshSocket* FindInstanceSocket(int32 InstanceIndex, const std::string& Name, const USkeletalMesh* Mesh) const;
	void UpdateAttachedTransform(const FTroupeHierarchyEntry& Parent, const FTroupeHierarchyEntry& Child);
	// Visitor(parent entry, child entry) for every descendant of InstanceIndex, depth first, each child before its
	// own children. Iterative: a deep chain cannot overflow the stack.
	template <typename VisitorType>
	void WalkSubtree(int32 InstanceIndex, VisitorType&& Visitor) const
	{
		const FTroupeHierarchyEntry* Root = FindHierarchyEntry(InstanceIndex);
		if (Root == nullptr)
		{
			return;
		}
		int32 Node = Root->FirstChild;
		while (const FTroupeHierarchyEntry* Entry = FindHierarchyEntry(Node))
		{
			Visitor(*FindHierarchyEntry(Entry->Parent), *Entry);
			if (Entry->FirstChild != INDEX_NONE)
			{
				Node = Entry->FirstChild;
				continue;
			}
			// Up to the nearest ancestor below the root that has a next sibling.
			Node = INDEX_NONE;
			while (Entry != nullptr)
			{
				if (Entry->NextSibling != INDEX_NONE)
				{
					Node = Entry->NextSibling;
					break;
				}
				Entry = Entry->Parent == InstanceIndex ? nullptr : FindHierarchyEntry(Entry->Parent);
			}
		}
	}

	// Instance creation and destruction list and unlist a slot every time: inline.
	void AddUnclustered(int32 Index)
	{
		int32& Position = UnclusteredPositions[static_cast<size_t>(Index)];
		if (Position == INDEX_NONE)
		{
			Position = static_cast<int32>(UnclusteredInstances.size());
			UnclusteredInstances.push_back(Index);
		}
	}
	void RemoveUnclustered(int32 Index)
	{
		int32& Position = UnclusteredPositions[static_cast<size_t>(Index)];
		if (Position == INDEX_NONE)
		{
			return;
		}
		const int32 Last = UnclusteredInstances.back();
		UnclusteredInstances[static_cast<size_t>(Position)] = Last;
		UnclusteredPositions[static_cast<size_t>(Last)] = Position;
		UnclusteredInstances.pop_back();
		Position = INDEX_NONE;
	}
	// AllocateInstance with the description already looked up (Desc is RenderDescs.Find(RenderDescIndex)).
	FTroupeInstanceHandle AllocateInstanceFor(const FTransform& Transform, int32 RenderDescIndex,
		const FTroupeInstanceRenderDescFinal* Desc);
	void GrowInstanceStore();
	// Fills one mesh list (SubmeshStride() bytes) with Desc's attach-by-default meshes and the end markers.
	void WriteDefaultSubmeshes(uint8* List, const FTroupeInstanceRenderDesc* Desc) const;
	// Stores a description no stored one equals, with its default mesh list and collection mesh indices.
	int32 AddRenderDesc(const FTroupeInstanceRenderDesc& Desc);
	void RemoveFromCluster(int32 Index);
	void AddToCluster(FTroupeInstanceRenderDescFinal& Desc, int32 ClusterIndex, int32 Index);
	void RetileRenderDesc(FTroupeInstanceRenderDescFinal& Desc, int32 RenderDescIndex);
	void RelayCustomData(int32 NewStride);
	void DispatchNotifies();
	void AdvanceAll(int32 Count, float DeltaTime);
	// The full step of one instance (composites, transitions, notifies, root motion, finishing, destroyed assets),
	// then its play id for the next frames.
	void AdvanceOne(int32 InstanceIndex, float DeltaTime);
	void StepFull(int32 InstanceIndex, float DeltaTime);
	// Sets the instance's play id from what it plays now: an entry when it plays its collection's own sequence
	// without a transition, NoIndex otherwise. Every change of sequence, transition, animation or description
	// goes through here or clears the id.
	void RefreshPlayId(int32 InstanceIndex);
	// Back to "nothing plays": the animation state, its animation and its play id.
	void ResetAnimState(int32 InstanceIndex)
	{
		SOA.AnimStates[static_cast<size_t>(InstanceIndex)] = FTroupeInstanceAnimState();
		SOA.Animations[static_cast<size_t>(InstanceIndex)].Reset();
	}
	void StopPlaying(int32 InstanceIndex, class UTroupeAnimCollection* Collection, bool bReportFinished);
	void AccumulateRootMotion(int32 InstanceIndex, const UAnimSequenceBase& Animation, float StartTime, float Delta, bool bLoop);
	void AdvanceNotifies(int32 Index, const class UTroupeAnimCollection& Collection, int32 SequenceIndex, float StartTime, float Delta,
		bool bLooping);
	uint8* SubmeshList(int32 Index);
	const uint8* SubmeshList(int32 Index) const;
	size_t SubmeshStride() const { return static_cast<size_t>(MaxSubmeshPerInstance) + 1; }

	// Set by the animation pass when it has seen every live slot's flags (and none asks for root motion to be
	// applied), cleared by any timer callback (which may set the flag): lets the root-motion pass skip its scan.
	bool bNoApplyRootMotionSeen = false;
	std::vector<int32> UnclusteredInstances;
	// Per slot: its position in UnclusteredInstances, INDEX_NONE when not listed; keeps leaving the list O(1)
	// however long it is.
	std::vector<int32> UnclusteredPositions;
};

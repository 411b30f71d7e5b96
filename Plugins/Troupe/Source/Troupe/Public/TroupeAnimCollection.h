// The data asset that gathers what Troupe needs to animate instances of one skeleton: the sequences to bake, the
// meshes that may be drawn, the bones and curves to keep, and the room for transitions and dynamic poses. At load
// it validates its meshes and bakes every sequence into the animation table that instances index by frame; it
// offers lookups and random picks to content. Game thread, except its render-side release and initialisation.
#pragma once

#include "BoneContainer.h"
#include "CoreMinimal.h"
#include "Engine/DataAsset.h"
#include "Math/Quat.h"
#include "Math/RandomStream.h"
#include "Math/Transform.h"
#include "Math/Transform3f.h"
#include "Math/Vector.h"
#include "Math/Vector4.h"
#include "Misc/Guid.h"
#include "RenderFence.h"
#include "ScatterUploadBuffer.h"
#include "SpanAllocator.h"
#include "SparseArray.h"
#include "TroupeAnimationBuffer.h"
#include "TroupeBoneIndexVertexBuffer.h"
#include "TroupeShaderParameters.h"
#include "TroupeTransitionKey.h"
#include "UniformBuffer.h"

#include <atomic>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

class FArchive;
class FSkeletalMeshLODRenderData;
class ITroupeNotifyInterface;
class UAnimNotify;
class UAnimSequenceBase;
class UClass;
class USkeletalMesh;
class USkeleton;
class UWorld;
struct FAnimNotifyEvent;

// One record of the transition cache.
struct FTroupeTransition
{
	static constexpr uint16 NoIndex = 0xFFFF;

	FTroupeTransitionKey Key;
	// n >= 1: held by n instances; 0: released during the current frame; -1: evictable.
	int32 RefCount = 0;
	// Start of its run inside the transition region.
	int32 FirstFrame = 0;
	// Absolute animation-buffer frame of the run's first frame.
	int32 BaseFrame = 0;
	// Position in the pending list, NoIndex when not pending.
	uint16 PendingIndex = NoIndex;
	// Position in the released or evictable list, NoIndex when in neither.
	uint16 ListIndex = NoIndex;
};

// One notify of a baked sequence as the collection keeps it.
struct FTroupeAnimNotifyDesc
{
	float Time = 0.0f;
	std::string Name;
	UAnimNotify* Notify = nullptr;
	ITroupeNotifyInterface* NotifyInterface = nullptr;
};

struct FTroupeSequenceDef
{
	UAnimSequenceBase* Sequence = nullptr;
	// Frames per second of baking, as authored.
	int32 SampleFrequency = 60;
	// The frequency baking used (SampleFrequency, at least 1); every reader of baked frames uses this one.
	int32 BakedSampleFrequency = 60;
	// First frame of the sequence in the animation buffer (set by baking).
	int32 AnimationFrameIndex = 0;
	int32 AnimationFrameCount = 0;
	// Rebuilt at every load.
	std::vector<FTroupeAnimNotifyDesc> Notifies;
};

// Centre and extent of one frame's box.
struct FTroupeFrameBounds
{
	FVector3f Center;
	FVector3f Extent;
};

struct FTroupeBoundsBox
{
	FVector4f Min = FVector4f(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
		std::numeric_limits<float>::max());
	FVector4f Max = FVector4f(std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
		std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest());

	bool IsEmpty() const { return Min.X > Max.X; }
};

struct FTroupePhysicsCapsule
{
	FVector Start;
	FVector End;
	float Radius = 0.0f;
	int32 BoneIndex = INDEX_NONE;
};

struct FTroupePhysicsSphere
{
	FVector Center;
	float Radius = 0.0f;
	int32 BoneIndex = INDEX_NONE;
};

struct FTroupePhysicsBox
{
	FQuat Rotation = FQuat::Identity;
	FVector Center;
	FVector Min;
	FVector Max;
	int32 BoneIndex = INDEX_NONE;
	// 1 when Rotation is not the identity (the box is oriented).
	int32 bOriented = 0;
};

class FTroupeLODRenderResources;

// The drawing data of one LOD of a collection mesh.
struct FTroupeMeshLODData
{
	FTroupeBoneIndexVertexBuffer BoneIndexBuffer;
	// Set on the rendering side when the collection initialises its render data.
	const FSkeletalMeshLODRenderData* RenderData = nullptr;
	// GPU vertex data and vertex factories of the LOD; made with the mesh data when the mesh can be drawn.
	std::shared_ptr<FTroupeLODRenderResources> RenderResources;
};

// One entry per LOD of a mesh from its base LOD on, in LOD order.
struct FTroupeMeshData
{
	std::vector<FTroupeMeshLODData> LODs;

	// An int32 LOD count, then each LOD's bone-index buffer. Loading refuses counts that cannot fit in what is
	// left of the archive (the archive's error is set).
	void Serialize(FArchive& Ar);
};

struct FTroupeMeshDef
{
	USkeletalMesh* Mesh = nullptr;
	// First LOD that is prepared and validated; lower LODs are never drawn.
	uint8 BaseLOD = 0;
	// A valid index into the collection's meshes makes this mesh use that mesh's bounds; anything else is none.
	int8 OwningBoundMeshIndex = -1;
	// Margin added on every side of every bounds box of this mesh.
	FVector3f BoundExtent;

	std::shared_ptr<FTroupeMeshData> MeshLODData;
	// One per frame below FrameCountSequences; empty when bounds are not generated or borrowed.
	std::vector<FTroupeFrameBounds> FrameBounds;
	// The per-frame bounds that apply to this mesh (its own, or its owner's).
	std::span<const FTroupeFrameBounds> FrameBoundsView;
	FTroupeBoundsBox BoundsBox;
	std::vector<FTroupePhysicsCapsule> PhysicsCapsules;
	std::vector<FTroupePhysicsSphere> PhysicsSpheres;
	std::vector<FTroupePhysicsBox> PhysicsBoxes;
	float MinBoundsRadius = std::numeric_limits<float>::max();
};

class UTroupeAnimCollection : public UDataAsset
{
	GENERATED_CLASS(UTroupeAnimCollection, UDataAsset)

public:
	// A collection may have at most this many render bones: indices are 16-bit and the skinning of a vertex
	// reads them through 16-bit views.
	static constexpr int32 MaxRenderBones = 65535;

	UTroupeAnimCollection();
	~UTroupeAnimCollection() override;

	// ---- Properties (E: edited by content; T: recomputed at every load) ----
	USkeleton* Skeleton = nullptr; // E
	USkeletalMesh* RefPoseOverrideMesh = nullptr; // E
	std::vector<FTroupeSequenceDef> Sequences; // E
	// Bones whose transforms are kept on the CPU for every frame; names are unique ignoring case (E).
	std::vector<std::string> BonesToCache;
	std::vector<FTroupeMeshDef> Meshes; // E
	bool bExtractRootMotion = false; // E
	bool bCachePhysicsAssetBones = false; // E
	bool bHighPrecision = false; // E
	bool bDisableRetargeting = false; // E
	bool bDontGenerateBounds = false; // E
	int32 RenderBoneCount = 0; // T
	int32 AnimationBoneCount = 0; // T
	int32 TotalFrameCount = 0; // T
	int32 FrameCountSequences = 0; // T
	int32 TotalAnimationBufferSize = 0; // T
	int32 TotalMeshBonesBufferSize = 0; // T
	int32 MaxTransitionPose = 2000; // E
	int32 MaxDynamicPose = 0; // E
	std::vector<UClass*> ForbiddenNotifies; // E
	std::vector<std::string> CurvesToCache; // E
	FGuid LastEditId;
	int32 NumTransitionFrameAllocated = 0; // T

	// Adds Name to BonesToCache unless it is there (ignoring case).
	void AddBoneToCache(const std::string& Name);

	// ---- Object life cycle ----
	void PostInitProperties() override;
	void PostLoad() override;
	void Serialize(FArchive& Ar) override;
	void BeginDestroy() override;
	bool IsReadyForFinishDestroy() override;
	void FinishDestroy() override;
	// The object's own size plus the animation table.
	int64 GetResourceSizeBytes() const;

	// ---- Validation, baking and render data ----
	// False without a skeleton, without meshes, or when a mesh has another skeleton or a LOD (from its base
	// LOD) with variable or more than 8 influences per vertex (OutError says which, when it is a mesh).
	bool ValidateMeshes(std::string& OutError) const;
	// Bakes and prepares the render data; false when baking fails.
	bool InitAnimationBuffer();
	// Frame numbering, the animation and curve tables, cached bones, bounds and physics shapes.
	bool BakeSequences();
	// Adds the notify to Def's list unless the notify's kind is not collected.
	void CollectAnimNotifies(const FAnimNotifyEvent& Event, FTroupeSequenceDef& Def);
	// Back to the unbaked state: everything computed is emptied.
	void DestroyRenderData();
	bool IsAnimationDataReady() const { return bAnimationDataReady; }
	// True for a collection saved in a content package (not transient, not a template).
	bool IsAsset() const;

	// ---- Lookups ----
	// Index of the first entry whose sequence is Sequence, INDEX_NONE if none.
	int32 FindSequenceIndex(const UAnimSequenceBase* Sequence) const;
	// First sequence whose object name contains the text (ignoring case); null if none.
	UAnimSequenceBase* FindAnimByName(const std::string& ContainingName) const;
	USkeletalMesh* FindMeshByName(const std::string& ContainingName) const;
	UAnimSequenceBase* GetRandomAnimSequence() const;
	UAnimSequenceBase* GetRandomAnimSequenceFromStream(FRandomStream& RandomSteam) const;
	USkeletalMesh* GetRandomMesh() const;
	USkeletalMesh* GetRandomMeshFromStream(FRandomStream& RandomSteam) const;
	// "None" first, then every curve name the skeleton knows.
	std::vector<std::string> GetCurveNames() const;
	// The skeleton's bone names in bone order; empty without a skeleton.
	std::vector<std::string> GetValidBones() const;

	// ---- Baked results ----
	const std::vector<uint16>& GetRenderBones() const { return RenderBones; }
	// Render-bone index of each skeleton bone, or -1.
	const std::vector<int32>& GetSkeletonBoneToRenderBone() const { return SkeletonBoneToRenderBone; }
	const std::vector<uint16>& GetCachedBones() const { return CachedBones; }
	// Component-space transform of a cached skeleton bone at a frame; null for bones that are not cached or frames
	// outside the table.
	const FTransform3f* GetCachedBoneTransform(int32 SkeletonBone, int32 Frame) const;
	const FTroupeAnimationBuffer& GetAnimationBuffer() const { return AnimationBuffer; }
	const FTroupeCurveBuffer* GetCurveBuffer() const { return CurveBuffer.get(); }
	// CurvesToCache rounded up to even; 0 without a curve buffer.
	int32 GetCurveCount() const { return CurveBuffer ? CurveBuffer->GetCurveCount() : 0; }
	const std::vector<FTransform>& GetRefPoseComponentSpace() const { return RefPoseComponentSpace; }
	const std::vector<FMatrix44f>& GetRefPoseInverseMatrices() const { return RefPoseInverseMatrices; }
	const FBoneContainer& GetBoneContainer() const { return BoneContainer; }
	const FVector3f& GetBoundsCenter() const { return BoundsCenter; }
	const FVector3f& GetBoundsExtent() const { return BoundsExtent; }
	const TUniformBufferRef<FTroupeAnimCollectionUniformParams>& GetUniformBuffer() const { return UniformBuffer; }
	// Bucket count of the transition index, fitted to the sequences at every bake.
	uint32 GetTransitionHashBucketCount() const { return TransitionHashBucketCount; }
	const std::vector<bool>& GetDynamicPoseFrameBits() const { return DynamicPoseFrameBits; }

	// ---- Transitions (TroupeAnimCollectionTransitions.cpp) ----
	// Finds the transition of Key (a new reference) or creates it (pending generation) when the per-frame budget,
	// the cache and the transition region allow; index -1 otherwise. Game thread.
	FTroupeTransitionLookup FindOrAddTransition(const FTroupeTransitionKey& Key, bool bIgnoreGeneration);
	// Drops one reference and sets the caller's index to 0xFFFF.
	void ReleaseTransition(uint16& TransitionIndex);
	// The key of a held transition, null when the index holds none.
	const FTroupeTransitionKey* GetTransitionKey(uint16 TransitionIndex) const;
	// The cache record, null when the index holds none.
	const FTroupeTransition* GetTransition(uint16 TransitionIndex) const;
	// Absolute animation-buffer frame of the transition's first frame, 0 when the index holds none.
	int32 GetTransitionBaseFrame(uint16 TransitionIndex) const;
	int32 GetNumTransitions() const { return Transitions.Num(); }
	const std::vector<uint16>& GetReleasedTransitions() const { return ReleasedTransitions; }
	const std::vector<uint16>& GetEvictableTransitions() const { return EvictableTransitions; }
	const std::vector<uint16>& GetPendingTransitions() const { return PendingTransitions; }
	int32 GetPendingTransitionFrameCount() const { return PendingTransitionFrameCount; }
	// Start of every engine frame: what was released last frame becomes evictable.
	void MoveReleasedTransitions();
	// Stages the frames of every pending transition (generated in parallel).
	void GeneratePendingTransitions();
	// Before a world sends its render updates: generates, then hands the staged frames to the rendering side.
	void UploadPendingTransitions(UWorld* World);
	// Appends Count staged frames (matrices, curves, frame index) and returns the slot of the first.
	int32 ReserveUploadFrames(int32 Count);
	// Staging of the current frame, emptied by each upload.
	const std::vector<int32>& GetUploadFrameIndices() const { return UploadFrameIndices; }
	const std::vector<float>& GetUploadMatrices() const { return UploadMatrices; }
	const std::vector<uint16>& GetUploadCurves() const { return UploadCurves; }
	std::vector<int32>& GetMutableUploadFrameIndices() { return UploadFrameIndices; }
	float* GetUploadMatricesOfSlot(int32 Slot) { return UploadMatrices.data() + static_cast<size_t>(Slot) * FloatsPerStagedFrame(); }
	// Skinning matrices (3 rows of 4 floats per render bone) of a component-space pose, as baking stores them.
	void ComputeSkinningRows(const std::vector<FTransform>& ComponentSpace, float* OutRows) const;

	// ---- Dynamic poses (TroupeAnimCollectionTransitions.cpp) ----
	// A free dynamic-pose slot, or INDEX_NONE when all MaxDynamicPose are taken.
	int32 AllocateDynamicPoseSlot();
	void FreeDynamicPoseSlot(int32 Slot);
	// Flips the slot's current-frame bit and returns the new bit; false for a slot outside the table.
	bool FlipDynamicPoseFrameBit(int32 Slot);
	bool GetDynamicPoseFrameBit(int32 Slot) const;
	// First frame of the dynamic-pose region.
	int32 GetDynamicPoseFirstFrame() const { return FrameCountSequences + GetBakedMaxTransitionPose(); }

	// ---- Values baking used (the authored properties stay as content wrote them) ----
	int32 GetBakedMaxTransitionPose() const { return BakedMaxTransitionPose; }
	int32 GetBakedMaxDynamicPose() const { return BakedMaxDynamicPose; }

private:
	void ResolveCachedBones();
	void SelectRenderBones();
	void BuildReferencePose();
	void BuildPhysicsShapes();
	bool NumberFrames();
	bool CreateTables();
	void StoreFrame(int32 Frame, const std::vector<FTransform>& ComponentSpace, const class FBlendedCurve* Curves);
	void StoreFrameBounds(int32 Frame, const std::vector<FTransform>& ComponentSpace);
	void ResolveBoundsOwners();
	void ResolveBorrowedBounds();
	void BuildMeshData(FTroupeMeshDef& MeshDef) const;
	bool IsLoadedMeshDataUsable(const FTroupeMeshDef& MeshDef) const;
	void InitRenderData();
	// The GPU vertex data and vertex factories of every mesh LOD (TroupeCollectionRenderResources.cpp).
	void CreateLODRenderResources();
	void InitRenderData_RenderThread(FRHICommandListBase& RHICmdList);
	void ReleaseRenderResources_RenderThread();
	void BindFrameDelegates();
	void UnbindFrameDelegates();

	// Baking results.
	std::vector<uint16> RenderBones;
	std::vector<int32> SkeletonBoneToRenderBone;
	std::vector<uint16> CachedBones;
	// First entry of each skeleton bone in a cached frame, -1 for bones not cached.
	std::vector<int32> CachedBoneSlot;
	// TotalFrameCount x cached bones, frame major.
	std::vector<FTransform3f> CachedBoneTransforms;
	std::vector<FTransform> RefPoseComponentSpace;
	std::vector<FMatrix44f> RefPoseInverseMatrices;
	FBoneContainer BoneContainer;
	FVector3f BoundsCenter;
	FVector3f BoundsExtent;
	// Per mesh: the mesh whose bounds it uses, or INDEX_NONE for its own.
	std::vector<int32> BoundsOwners;

	FTroupeAnimationBuffer AnimationBuffer;
	std::unique_ptr<FTroupeCurveBuffer> CurveBuffer;
	TUniformBufferRef<FTroupeAnimCollectionUniformParams> UniformBuffer;
	bool bAnimationDataReady = false;
	// Written on the rendering side, read on the game thread.
	std::atomic<bool> bRenderResourcesInitialized{false};

	uint32 TransitionHashBucketCount = 1024;
	std::vector<bool> DynamicPoseFrameBits;
	int32 BakedMaxTransitionPose = 0;
	int32 BakedMaxDynamicPose = 0;

	// Transition cache (game thread).
	void ResetTransitionCache();
	void RemoveTransition(uint16 TransitionIndex);
	void UnlinkFromList(std::vector<uint16>& List, FTroupeTransition& Transition);
	void GenerateTransitionPose(int32 TransitionIndex, int32 FirstSlot);
	size_t FloatsPerStagedFrame() const { return static_cast<size_t>(RenderBoneCount) * 12; }
	static uint32 HashTransitionKey(const FTroupeTransitionKey& Key);
	TSparseArray<FTroupeTransition> Transitions;
	// Bucket heads and one next link per slot (INDEX_NONE ends a chain).
	std::vector<int32> TransitionHashHeads;
	std::vector<int32> TransitionHashNext;
	FSpanAllocator TransitionFrameAllocator;
	std::vector<uint16> ReleasedTransitions;
	std::vector<uint16> EvictableTransitions;
	std::vector<uint16> PendingTransitions;
	int32 PendingTransitionFrameCount = 0;
	FSpanAllocator DynamicPoseAllocator;
	// Staging: one frame index, RenderBoneCount x 12 floats and CurveCount halves per staged frame.
	std::vector<int32> UploadFrameIndices;
	std::vector<float> UploadMatrices;
	std::vector<uint16> UploadCurves;
	// Rendering side only.
	FScatterUploadBuffer ScatterUploader;

	FRenderCommandFence ReleaseFence;
	struct FDelegateHandles;
	std::unique_ptr<FDelegateHandles> DelegateHandles;
};

/*
 * Turns baked animation tables and per-mesh bone indices into GPU resources, and tears them down
 * again. Initialisation waits for the rendering side, bakes the sequences, builds or checks the
 * bone indices of the meshes, and then creates the buffers, the uniform buffer and the LOD
 * resources, in a render command when rendering is threaded. The atomic
 * bRenderResourcesInitialized tells the game thread whether there is something to release.
 * Teardown releases the GPU side first and clears the CPU tables afterwards, because the release
 * walks the same meshes and buffers.
 */
#include "RenderCommands.h"
#include "SkeletalMesh.h"
#include "Skeleton.h"
#include "TroupeAnimCollection.h"
#include "TroupeLog.h"
#include "TroupeVertexFactory.h"

#include <algorithm>
#include <limits>

namespace
{
// Skeletons this large need 16-bit bone indices whatever the mesh's own skin weights use.
constexpr int32 SkeletonBonesNeeding16Bit = 256;
} // namespace

// Returns false when baking fails, before mesh data is touched or render resources are created. A
// true result means the CPU tables are ready; with threaded rendering the GPU resources may still
// be waiting in the command queue.
bool UTroupeAnimCollection::InitAnimationBuffer()
{
	// The rendering side must be done with the previous tables before baking rewrites them.
	if (bRenderResourcesInitialized.load())
	{
		ENQUEUE_RENDER_COMMAND(ReleaseResoruces)([this](FRHICommandListImmediate&) { ReleaseRenderResources_RenderThread(); });
	}
	// The flush runs even when no release was enqueued, since earlier commands, such as a queued
	// initialisation or scatter upload, may still use the tables.
	FlushRenderingCommands();
	if (!BakeSequences())
	{
		return false;
	}

	const bool bAsset = IsAsset();
	int64 MeshBonesBytes = 0;
	for (FTroupeMeshDef& MeshDef : Meshes)
	{
		if (MeshDef.Mesh == nullptr)
		{
			continue;
		}
		// A non-asset collection rebuilds its indices on each initialisation. An asset keeps its
		// loaded ones if they still fit the mesh, and an asset mesh without MeshLODData stays
		// without it.
		if (!bAsset)
		{
			BuildMeshData(MeshDef);
		}
		else if (MeshDef.MeshLODData && !IsLoadedMeshDataUsable(MeshDef))
		{
			UE_LOG(LogTroupe, Warning, "%s: the stored bone indices of %s do not match the mesh; they are rebuilt", GetName(),
				MeshDef.Mesh->GetName());
			BuildMeshData(MeshDef);
		}
		if (MeshDef.MeshLODData)
		{
			for (const FTroupeMeshLODData& LOD : MeshDef.MeshLODData->LODs)
			{
				MeshBonesBytes += LOD.BoneIndexBuffer.GetSizeBytes();
			}
		}
	}
	// The sum is kept in 64 bits and clamped, so a very large total reports the int32 maximum
	// instead of wrapping negative.
	TotalMeshBonesBufferSize = static_cast<int32>(std::min<int64>(MeshBonesBytes, std::numeric_limits<int32>::max()));
	// This must come before InitRenderData_RenderThread, which initialises the RenderResources of
	// the LODs and skips those that are null.
	CreateLODRenderResources();
	bAnimationDataReady = true;

	if (!FRenderCommands::CanEverRender())
	{
		return true;
	}
	// With no separate rendering thread to hand over to, or when already on it, the resources are
	// created before this method returns.
	if (IsInRenderingThread() || !FRenderCommands::IsThreadedRendering())
	{
		InitRenderData_RenderThread(FRHICommandListImmediate::Get());
	}
	else
	{
		ENQUEUE_RENDER_COMMAND(InitAnimationBuffer)
		([this](FRHICommandListImmediate& RHICmdList) { InitRenderData_RenderThread(RHICmdList); });
	}
	return true;
}

// Translates the skin weights' bone indices into render bone indices, vertex by vertex. An index
// goes through four steps: section bone map, mesh bone, skeleton bone, render bone. For example,
// map index 2 may give mesh bone 7, skeleton bone 12 and finally render bone 5, which is what gets
// stored. SkeletonBoneToRenderBone must already be filled, so baking has to come first.
void UTroupeAnimCollection::BuildMeshData(FTroupeMeshDef& MeshDef) const
{
	auto MeshData = std::make_shared<FTroupeMeshData>();
	const USkeletalMesh* Mesh = MeshDef.Mesh;
	const FSkeletalMeshRenderData* RenderData = Mesh->GetResourceForRendering();
	if (RenderData == nullptr || Skeleton == nullptr)
	{
		// An object without LODs is assigned rather than null, so later code sees a mesh with
		// nothing to draw.
		MeshDef.MeshLODData = MeshData;
		return;
	}
	const std::vector<int32> MeshToSkeleton = Skeleton->BuildMeshToSkeletonBoneTable(*Mesh);
	const bool bLargeSkeleton = Skeleton->GetReferenceSkeleton().GetNum() >= SkeletonBonesNeeding16Bit;
	int64 NumUnmapped = 0;

	// Entries start at BaseLOD, so entry 0 belongs to mesh LOD BaseLOD. Other code maps back by
	// adding BaseLOD to the entry number.
	for (size_t LODIndex = MeshDef.BaseLOD; LODIndex < RenderData->LODRenderData.size(); ++LODIndex)
	{
		const FSkeletalMeshLODRenderData& LOD = RenderData->LODRenderData[LODIndex];
		const FSkinWeightVertexBuffer& Weights = LOD.GetSkinWeightVertexBuffer();
		FTroupeMeshLODData& Entry = MeshData->LODs.emplace_back();
		FTroupeBoneIndexVertexBuffer& Indices = Entry.BoneIndexBuffer;
		if (!Indices.Init(Weights.Use16BitBoneIndex() || bLargeSkeleton, Weights.GetMaxBoneInfluences(), Weights.GetNumVertices()))
		{
			UE_LOG(LogTroupe, Error, "%s: LOD %d of %s has %d influences on %d vertices, which cannot be drawn", GetName(),
				static_cast<int32>(LODIndex), Mesh->GetName(), Weights.GetMaxBoneInfluences(), Weights.GetNumVertices());
			// The entry added above stays in the list, which keeps the numbering of the following
			// LODs in step with the mesh.
			continue;
		}
		for (int32 Vertex = 0; Vertex < Weights.GetNumVertices(); ++Vertex)
		{
			const int32 SectionIndex = LOD.FindSectionForVertex(static_cast<uint32>(Vertex));
			if (SectionIndex == INDEX_NONE)
			{
				++NumUnmapped;
				continue;
			}
			const FSkelMeshRenderSection& Section = LOD.RenderSections[static_cast<size_t>(SectionIndex)];
			// A section may use fewer influences than the buffer has room for; the extra slots are
			// not translated and do not count as unmapped.
			const int32 Influences = std::min(Section.MaxBoneInfluences, Weights.GetMaxBoneInfluences());
			for (int32 Influence = 0; Influence < Influences; ++Influence)
			{
				// Every step is checked: a bone map index, mesh bone or skeleton bone outside its table would
				// otherwise read out of range or store -1 as an index the shader follows.
				const uint32 MapIndex = Weights.GetBoneIndex(Vertex, Influence);
				const int32 MeshBone = MapIndex < Section.BoneMap.size() ? Section.BoneMap[MapIndex] : INDEX_NONE;
				const int32 SkeletonBone = MeshBone >= 0 && static_cast<size_t>(MeshBone) < MeshToSkeleton.size()
					? MeshToSkeleton[static_cast<size_t>(MeshBone)]
					: INDEX_NONE;
				const int32 RenderBone = SkeletonBone >= 0 && static_cast<size_t>(SkeletonBone) < SkeletonBoneToRenderBone.size()
					? SkeletonBoneToRenderBone[static_cast<size_t>(SkeletonBone)]
					: INDEX_NONE;
				if (RenderBone == INDEX_NONE)
				{
					++NumUnmapped;
					continue;
				}
				Indices.SetIndex(Vertex, Influence, static_cast<uint32>(RenderBone));
			}
		}
	}
	if (NumUnmapped > 0)
	{
		UE_LOG(LogTroupe, Warning, "%s: %lld influences of %s name no render bone; they use render bone 0", GetName(),
			static_cast<long long>(NumUnmapped), Mesh->GetName());
	}
	MeshDef.MeshLODData = MeshData;
}

// Compares the loaded indices with the current mesh in LOD count, vertex count, influence count
// and index width, then checks the range of the stored indices. The width rule must match the one
// in BuildMeshData, or freshly built data would be rejected after loading.
bool UTroupeAnimCollection::IsLoadedMeshDataUsable(const FTroupeMeshDef& MeshDef) const
{
	const FSkeletalMeshRenderData* RenderData = MeshDef.Mesh->GetResourceForRendering();
	// The comparison guards an unsigned subtraction: 4 mesh LODs with BaseLOD 1 give 3 entries,
	// while BaseLOD 5 gives 0 instead of a huge wrapped number.
	const size_t NumLODs =
		RenderData && RenderData->LODRenderData.size() > MeshDef.BaseLOD ? RenderData->LODRenderData.size() - MeshDef.BaseLOD : 0;
	if (!MeshDef.MeshLODData || MeshDef.MeshLODData->LODs.size() != NumLODs || Skeleton == nullptr)
	{
		return false;
	}
	const bool bLargeSkeleton = Skeleton->GetReferenceSkeleton().GetNum() >= SkeletonBonesNeeding16Bit;
	for (size_t Entry = 0; Entry < NumLODs; ++Entry)
	{
		const FSkinWeightVertexBuffer& Weights = RenderData->LODRenderData[MeshDef.BaseLOD + Entry].GetSkinWeightVertexBuffer();
		const FTroupeBoneIndexVertexBuffer& Indices = MeshDef.MeshLODData->LODs[Entry].BoneIndexBuffer;
		if (Indices.GetNumVertices() != Weights.GetNumVertices() || Indices.GetMaxInfluences() != Weights.GetMaxBoneInfluences() ||
			Indices.Is16Bit() != (Weights.Use16BitBoneIndex() || bLargeSkeleton))
		{
			return false;
		}
		for (int32 Vertex = 0; Vertex < Indices.GetNumVertices(); ++Vertex)
		{
			for (int32 Influence = 0; Influence < Indices.GetMaxInfluences(); ++Influence)
			{
				// The lower limit of 1 lets index 0 pass even when there are no render bones.
				if (Indices.GetIndex(Vertex, Influence) >= static_cast<uint32>(std::max(RenderBoneCount, 1)))
				{
					return false;
				}
			}
		}
	}
	return true;
}

// Creates the table buffers first, because the uniform buffer captures their views, and the LOD
// resources last, because they take the uniform buffer.
void UTroupeAnimCollection::InitRenderData_RenderThread(FRHICommandListBase& RHICmdList)
{
	AnimationBuffer.InitResource(RHICmdList);
	if (CurveBuffer)
	{
		CurveBuffer->InitResource(RHICmdList);
	}
	FTroupeAnimCollectionUniformParams Params;
	Params.BoneCount = static_cast<uint32>(RenderBoneCount);
	Params.CurveCount = static_cast<uint32>(GetCurveCount());
	Params.FrameCountSequences = static_cast<uint32>(FrameCountSequences);
	Params.MaxTransitionPose = static_cast<uint32>(BakedMaxTransitionPose);
	// An empty table creates no view, so the placeholder keeps the shader parameter bound.
	Params.AnimationBuffer = AnimationBuffer.View ? AnimationBuffer.View.get() : GetPlaceholderBufferSRV();
	Params.CurveBuffer = CurveBuffer && CurveBuffer->View ? CurveBuffer->View.get() : GetPlaceholderBufferSRV();
	UniformBuffer = TUniformBufferRef<FTroupeAnimCollectionUniformParams>::CreateUniformBufferImmediate(Params,
		EUniformBufferUsage::UniformBuffer_MultiFrame);

	for (FTroupeMeshDef& MeshDef : Meshes)
	{
		const FSkeletalMeshRenderData* RenderData = MeshDef.Mesh ? MeshDef.Mesh->GetResourceForRendering() : nullptr;
		if (!MeshDef.MeshLODData || RenderData == nullptr)
		{
			continue;
		}
		for (size_t Entry = 0; Entry < MeshDef.MeshLODData->LODs.size(); ++Entry)
		{
			FTroupeMeshLODData& LOD = MeshDef.MeshLODData->LODs[Entry];
			const size_t MeshLOD = MeshDef.BaseLOD + Entry;
			// The pointer leads into the mesh's own render data and is not owned here;
			// ReleaseRenderResources_RenderThread sets it back to null.
			LOD.RenderData = MeshLOD < RenderData->LODRenderData.size() ? &RenderData->LODRenderData[MeshLOD] : nullptr;
			LOD.BoneIndexBuffer.InitResource(RHICmdList);
			// A LOD whose index buffer holds no vertices gets no drawing resources.
			if (LOD.RenderResources && LOD.BoneIndexBuffer.GetNumVertices() > 0)
			{
				LOD.RenderResources->InitResources(RHICmdList, LOD.BoneIndexBuffer, UniformBuffer.GetReference());
			}
		}
	}
	bRenderResourcesInitialized = true;
}

void UTroupeAnimCollection::ReleaseRenderResources_RenderThread()
{
	AnimationBuffer.ReleaseResource();
	if (CurveBuffer)
	{
		CurveBuffer->ReleaseResource();
	}
	UniformBuffer.SafeRelease();
	for (FTroupeMeshDef& MeshDef : Meshes)
	{
		if (MeshDef.MeshLODData)
		{
			for (FTroupeMeshLODData& LOD : MeshDef.MeshLODData->LODs)
			{
				LOD.BoneIndexBuffer.ReleaseResource();
				if (LOD.RenderResources)
				{
					LOD.RenderResources->ReleaseResources();
				}
				LOD.RenderData = nullptr;
			}
		}
	}
	// Cleared last, so the game thread does not see the resources as gone while they are still
	// being released.
	bRenderResourcesInitialized = false;
}

// Returns the collection to its unbaked state. Mesh and sequence definitions stay, but what was
// derived from them is dropped, so InitAnimationBuffer can run again.
void UTroupeAnimCollection::DestroyRenderData()
{
	if (bRenderResourcesInitialized.load())
	{
		ENQUEUE_RENDER_COMMAND(ReleaseResoruces)([this](FRHICommandListImmediate&) { ReleaseRenderResources_RenderThread(); });
		// Waits for the release command, which uses Meshes and the buffers that are cleared below.
		FlushRenderingCommands();
	}
	AnimationBuffer.Init(0, bHighPrecision);
	CurveBuffer.reset();
	UniformBuffer.SafeRelease();
	RenderBones.clear();
	SkeletonBoneToRenderBone.clear();
	CachedBones.clear();
	CachedBoneSlot.clear();
	CachedBoneTransforms.clear();
	RefPoseComponentSpace.clear();
	RefPoseInverseMatrices.clear();
	BoneContainer.Reset();
	BoundsOwners.clear();
	DynamicPoseFrameBits.clear();
	// Must be set before ResetTransitionCache, which sizes the hash heads from it. The count has
	// to be a power of two because buckets are chosen with a mask.
	TransitionHashBucketCount = 1024;
	ResetTransitionCache();
	BakedMaxTransitionPose = 0;
	BakedMaxDynamicPose = 0;
	for (FTroupeMeshDef& MeshDef : Meshes)
	{
		MeshDef.MeshLODData.reset();
		MeshDef.FrameBounds.clear();
		MeshDef.FrameBoundsView = {};
		MeshDef.BoundsBox = FTroupeBoundsBox();
		// Starting at the largest float lets a later minimum search accept its first radius.
		MeshDef.MinBoundsRadius = std::numeric_limits<float>::max();
		MeshDef.PhysicsCapsules.clear();
		MeshDef.PhysicsSpheres.clear();
		MeshDef.PhysicsBoxes.clear();
	}
	for (FTroupeSequenceDef& Def : Sequences)
	{
		Def.Notifies.clear();
	}
	TotalAnimationBufferSize = 0;
	RenderBoneCount = 0;
	TotalFrameCount = 0;
	NumTransitionFrameAllocated = 0;
	BoundsCenter = FVector3f();
	BoundsExtent = FVector3f();
	bAnimationDataReady = false;
}

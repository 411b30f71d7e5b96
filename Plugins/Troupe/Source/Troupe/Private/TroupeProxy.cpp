/*
 * Draws a crowd of animated mesh instances by one of two paths, chosen in the constructor. Each
 * update hands over a record of instance transforms, data words and per-mesh runs. In GPU-scene
 * mode the update puts that record into the scene's instance buffers, and static batches per mesh,
 * LOD and section refer to the runs. In legacy mode each view culls, sorts by distance, splits the
 * sorted list into LOD ranges, fills pooled buffers and emits dynamic batches, in that order,
 * since each step reads the output of the one before. Neither path draws before the first update.
 */
#include "TroupeProxy.h"

#include "DynamicRHI.h"
#include "HAL/IConsoleManager.h"
#include "Materials/MaterialInterface.h"
#include "RHICommandList.h"
#include "Scene.h"
#include "SceneView.h"
#include "SkeletalMesh.h"
#include "SkeletalMeshRenderData.h"
#include "TroupeAnimCollection.h"
#include "TroupeClusterComponent.h"
#include "TroupeConsoleVariables.h"
#include "TroupeDeveloperSettings.h"
#include "TroupeRenderParams.h"
#include "TroupeVertexFactory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32 InstanceDataAccessTag = 666;
constexpr size_t MaxIndexedMeshes = 255;
constexpr int32 NumBands = FTroupeViewMeshData::NumLODBands;

// The rows are the images of the local axes, so the longest row is the largest axis scale: row
// lengths 1, 2 and 0.5 give 2.
float MaxAxisScale(const FRenderTransform& Transform)
{
	float Largest = 0.0f;
	for (const FVector3f& Row : Transform.TransformRows)
	{
		Largest = std::max(Largest, std::sqrt(Row.X * Row.X + Row.Y * Row.Y + Row.Z * Row.Z));
	}
	return Largest;
}

// Row-vector convention: each point component weights a whole row, then the origin is added.
// Swapping rows and columns here would apply the inverse rotation.
FVector3f TransformPoint(const FRenderTransform& Transform, const FVector3f& Point)
{
	const FVector3f* Rows = Transform.TransformRows;
	return FVector3f(Point.X * Rows[0].X + Point.Y * Rows[1].X + Point.Z * Rows[2].X + Transform.Origin.X,
		Point.X * Rows[0].Y + Point.Y * Rows[1].Y + Point.Z * Rows[2].Y + Transform.Origin.Y,
		Point.X * Rows[0].Z + Point.Y * Rows[1].Z + Point.Z * Rows[2].Z + Transform.Origin.Z);
}

// Sorts Keys ascending and carries Indices along, least significant digit first. Digits of 10, 11
// and 11 bits cover all 32 key bits in three passes. Each pass is stable, which keeps the order
// made by the earlier passes and leaves equal keys in input order. CounterType has to be able to
// hold the item count.
template <typename CounterType>
void RadixSortPairs(std::vector<uint32>& Indices, std::vector<uint32>& Keys)
{
	const size_t Count = Keys.size();
	std::vector<uint32> ScratchIndices(Count);
	std::vector<uint32> ScratchKeys(Count);
	constexpr int32 Shifts[3] = {0, 10, 21};
	constexpr uint32 Masks[3] = {0x3FF, 0x7FF, 0x7FF};
	uint32* SourceIndices = Indices.data();
	uint32* SourceKeys = Keys.data();
	uint32* TargetIndices = ScratchIndices.data();
	uint32* TargetKeys = ScratchKeys.data();
	for (int32 Pass = 0; Pass < 3; ++Pass)
	{
		std::array<CounterType, 2048> Counters{};
		for (size_t Item = 0; Item < Count; ++Item)
		{
			++Counters[(SourceKeys[Item] >> Shifts[Pass]) & Masks[Pass]];
		}
		// Turns counts into start offsets: counts 3, 0, 2 become 0, 3, 3.
		CounterType Sum = 0;
		for (CounterType& Counter : Counters)
		{
			const CounterType Value = Counter;
			Counter = Sum;
			Sum = static_cast<CounterType>(Sum + Value);
		}
		for (size_t Item = 0; Item < Count; ++Item)
		{
			// The post-increment gives the next item with the same digit the following slot;
			// walking the items forwards is what makes the pass stable.
			const CounterType Target = Counters[(SourceKeys[Item] >> Shifts[Pass]) & Masks[Pass]]++;
			TargetIndices[Target] = SourceIndices[Item];
			TargetKeys[Target] = SourceKeys[Item];
		}
		std::swap(SourceIndices, TargetIndices);
		std::swap(SourceKeys, TargetKeys);
	}
	// An odd number of passes leaves the result in the scratch arrays.
	Indices.swap(ScratchIndices);
	Keys.swap(ScratchKeys);
}
} // namespace

// Working state of one view on the legacy path. ProcessView passes it through the steps, and each
// step fills the fields that the next one reads.
struct FTroupeProxy::FViewContext
{
	const FSceneView* View = nullptr;
	int32 ViewIndex = 0;
	FMeshElementCollector* Collector = nullptr;
	// When set, r.ForceLODShadow may override the forced LOD, and no custom data is uploaded.
	bool bShadowPass = false;
	// Positions in the record's instance arrays, nearest first once sorted. Distances runs
	// parallel to it and holds squared distances as float bits.
	std::vector<uint32> VisibleIndices;
	std::vector<uint32> Distances;
	// Belongs to the collector rather than to this context, because the emitted batches point at
	// its uniform buffers after the context is gone.
	FTroupeViewMeshData* MeshData = nullptr;
	// Per mesh, which record positions carry it (empty when one run covers them all).
	std::vector<std::vector<uint8>> MeshBits;
	// Where this is true the mesh's MeshBits entry is empty and must not be indexed.
	std::vector<bool> MeshCoversAll;
};

// Copies what drawing needs out of the component's render description and settles the drawing
// mode. Without a description the mesh list stays empty, so later draw calls loop over nothing.
FTroupeProxy::FTroupeProxy(const UTroupeClusterComponent& Component, std::string ResourceName)
	: FPrimitiveSceneProxy(&Component, std::move(ResourceName))
{
	const FTroupeInstanceRenderDescFinal* Desc = Component.GetRenderDesc();
	bLegacyMode = !UseGPUScene(GetMaxSupportedShaderPlatform(), GetMaxSupportedFeatureLevel()) ||
		GetDefault<UTroupeDeveloperSettings>()->bForceLegacyMode;
	bAlwaysHasVelocity = true;
	// Legacy draws read the primitive's own block; GPU-scene draws read the scene's instance data.
	bVFRequiresPrimitiveUniformBuffer = bLegacyMode;
	bSupportsGPUScene = !bLegacyMode;
	if (Desc == nullptr)
	{
		return;
	}
	AnimCollection = Desc->GetCollection();
	bPerInstanceLocalBounds = Desc->bPerInstanceLocalBounds;
	bNegativeDeterminant = Desc->bNegativeDeterminant;
	NumCustomDataFloat = std::max(Desc->NumCustomDataFloat, 0);
	std::copy(std::begin(Desc->LODDistances), std::end(Desc->LODDistances), std::begin(LODDistances));
	LODScale = Desc->LODScale.GetValue();
	if (!bLegacyMode)
	{
		// Declares which per-instance streams the scene should expect.
		// UpdateInstances_RenderThread later fills the same InstanceSceneData object that is
		// registered here.
		bHasPerInstanceCustomData = true;
		bHasPerInstanceDynamicData = true;
		bHasPerInstanceLocalBounds = bPerInstanceLocalBounds;
		InstanceSceneData.bDeclaresCustomData = true;
		InstanceSceneData.bDeclaresPrevTransforms = true;
		InstanceSceneData.bDeclaresLocalBounds = bPerInstanceLocalBounds;
		SetupInstanceSceneDataBuffers(&InstanceSceneData);
	}

	int32 MaterialBase = 0;
	for (const FTroupeMeshRenderDesc& Entry : Desc->Meshes)
	{
		FTroupeProxyMesh& Mesh = Meshes.emplace_back();
		Mesh.Mesh = Entry.Mesh;
		Mesh.LODScreenSizeScale = Entry.LODScreenSizeScale;
		// A missing mesh still takes up an entry, because the record's MeshRuns are matched to
		// Meshes by index.
		if (Entry.Mesh == nullptr)
		{
			continue;
		}
		// Every present mesh owns its slots in the component's element order, drawn or not, so later meshes keep
		// their own materials.
		Mesh.MaterialBase = MaterialBase;
		Mesh.NumMaterials = static_cast<int32>(Entry.Mesh->GetMaterials().size());
		// Running total of slots: meshes with 2 and 3 materials get bases 0 and 2, and a third
		// mesh would start at 5.
		MaterialBase += Mesh.NumMaterials;
		Mesh.RenderData = Entry.Mesh->GetResourceForRendering();
		// Finds the baked data for this mesh; the first matching definition wins. Both draw paths
		// skip a mesh whose MeshDefIndex is INDEX_NONE.
		for (size_t Def = 0; AnimCollection != nullptr && Def < AnimCollection->Meshes.size(); ++Def)
		{
			if (AnimCollection->Meshes[Def].Mesh == Entry.Mesh)
			{
				const FTroupeMeshDef& MeshDef = AnimCollection->Meshes[Def];
				Mesh.MeshDefIndex = static_cast<int32>(Def);
				Mesh.BaseLOD = MeshDef.BaseLOD;
				// Baked data begins at BaseLOD, so no finer level may be picked even if the mesh
				// allows it: a mesh minimum of 1 with BaseLOD 2 gives 2. The clamp keeps the value
				// within uint8.
				Mesh.MinLOD = static_cast<uint8>(std::clamp(std::max<int32>(Entry.Mesh->GetMinLodIdx(), MeshDef.BaseLOD), 0, 255));
				Mesh.MeshData = MeshDef.MeshLODData;
				break;
			}
		}
		const int32 NumLODs = Mesh.RenderData ? static_cast<int32>(Mesh.RenderData->LODRenderData.size()) : 0;
		for (int32 LOD = 0; LOD < NumLODs; ++LOD)
		{
			const FSkeletalMeshLODInfo* Info = Entry.Mesh->GetLODInfo(LOD);
			// One entry is pushed for each LOD even without info, so both arrays can be indexed by
			// LOD directly. The fallback sizes are 1 for LOD 0 and 0 for the others.
			Mesh.LODScreenSizes.push_back(Info ? Info->ScreenSize : (LOD == 0 ? 1.0f : 0.0f));
			Mesh.LODMaterialMaps.push_back(Info ? Info->LODMaterialMap : std::vector<int32>());
		}
	}

	const FBox MeshBox = Component.CalcMeshBounds();
	LocalBoundsBox = MeshBox.IsValid ? FBox3f(MeshBox) : FBox3f(FVector3f(0.0f), FVector3f(0.0f));
	const FVector3f Half = LocalBoundsBox.GetExtent();
	// Half the box diagonal, scaled by LODScale. Culling takes the larger of this and the unscaled
	// length.
	InstanceRadius = std::sqrt(Half.X * Half.X + Half.Y * Half.Y + Half.Z * Half.Z) * LODScale;

	const int32 NumMaterials = Component.GetNumMaterials();
	for (int32 Slot = 0; Slot < NumMaterials; ++Slot)
	{
		std::shared_ptr<FMaterialRenderProxy> Proxy = FMaterialRenderProxyCache::Get().FindOrCreate(Component.GetMaterial(Slot));
		// Materials holds raw pointers for fast lookup, and MaterialHolders keeps the shared
		// proxies behind them alive. The raw pointer has to be taken before the move on the next
		// line empties Proxy.
		Materials.push_back(Proxy ? Proxy.get() : FMaterialRenderProxy::GetDefaultSurface());
		MaterialHolders.push_back(std::move(Proxy));
	}
}

FTroupeProxy::~FTroupeProxy() = default;

// The address of a function-local static is unique within the program and the same on every call,
// so it identifies this proxy class without a registry.
size_t FTroupeProxy::GetTypeHash() const
{
	static const char UniquePointer = 0;
	return reinterpret_cast<size_t>(&UniquePointer);
}

FMatrix FTroupeProxy::MakeLocalToWorld(const FVector& Origin) const
{
	// Instance transforms are world transforms. A mirrored description is drawn with reversed culling only: its
	// instances' own negative determinants already mirror their geometry, so a mirrored primitive transform here
	// would move every instance to -X and flip its faces a second time.
	return FTranslationMatrix(Origin);
}

// The baked LOD array starts at BaseLOD, so the index is shifted first: with BaseLOD 2, LOD 3
// reads entry 1 and LOD 1 gives -1, hence null. Callers must accept null and skip the level.
const FTroupeLODRenderResources* FTroupeProxy::GetLODResources(const FTroupeProxyMesh& Mesh, int32 LODIndex) const
{
	const int32 Entry = LODIndex - Mesh.BaseLOD;
	if (!Mesh.MeshData || Entry < 0 || static_cast<size_t>(Entry) >= Mesh.MeshData->LODs.size())
	{
		return nullptr;
	}
	return Mesh.MeshData->LODs[static_cast<size_t>(Entry)].RenderResources.get();
}

// Slot counts across all meshes of the component, that is MaterialBase plus the mesh's own index.
// Out of range returns null, and callers then skip the section.
const FMaterialRenderProxy* FTroupeProxy::GetMaterialProxy(int32 Slot) const
{
	return Slot >= 0 && static_cast<size_t>(Slot) < Materials.size() ? Materials[static_cast<size_t>(Slot)] : nullptr;
}

// Takes ownership of a new record and publishes it. A null record is ignored and the previous one
// stays in use. In GPU-scene mode the transforms are moved into the scene buffers; in legacy mode
// they stay in the record, where culling and the buffer fill read them.
void FTroupeProxy::UpdateInstances_RenderThread(std::unique_ptr<FTroupeDynamicData> Data)
{
	if (!Data)
	{
		return;
	}
	DynamicData = std::move(Data);
	FTroupeDynamicData& Record = *DynamicData;
	const FMatrix LocalToWorld = MakeLocalToWorld(Record.Origin);
	if (!bLegacyMode)
	{
		// Begin and end of the write access must be given the same tag.
		const FInstanceDataAccessTag Tag(InstanceDataAccessTag);
		FInstanceSceneDataBuffers::FWriteView Write = InstanceSceneData.BeginWriteAccess(Tag);
		Write.PrimitiveToRelativeWorld = LocalToWorld;
		Write.PrevPrimitiveToRelativeWorld = MakeLocalToWorld(Record.PrevOrigin);
		const int32 Count = Record.GetNumInstances();
		// Guards the division below. The quotient is the number of words per instance: 40 words
		// for 10 instances give 4.
		if (Count > 0)
		{
			Write.NumCustomDataFloats = static_cast<int32>(Record.InstanceData.size() / static_cast<size_t>(Count));
		}
		if (bPerInstanceLocalBounds)
		{
			Write.InstanceLocalBounds = Record.InstanceLocalBounds;
		}
		else
		{
			const FVector3f Center(Record.LocalBounds.Origin);
			const FVector3f Extent(Record.LocalBounds.BoxExtent);
			// One shared box stands for all instances when they have no bounds of their own; the
			// flag set below tells readers which layout applies.
			Write.InstanceLocalBounds.assign(1, FRenderBounds(Center - Extent, Center + Extent));
		}
		Write.bHasPerInstanceLocalBounds = bPerInstanceLocalBounds;
		// Moved to avoid copying large arrays, as the legacy code that reads them from the record
		// does not run in this mode. A moved-from vector has unspecified contents, so the clear()
		// calls make both definitely empty.
		Write.InstanceToPrimitiveRelative = std::move(Record.InstanceTransforms);
		Write.PrevInstanceToPrimitiveRelative = std::move(Record.PrevInstanceTransforms);
		Record.InstanceTransforms.clear();
		Record.PrevInstanceTransforms.clear();
		Write.bHasPrevTransforms = true;
		// The words travel as float bits; the shader reads them back as integers.
		Write.InstanceCustomData.resize(Record.InstanceData.size());
		// An empty vector may return a null data(), which memcpy must not be given even for zero
		// bytes.
		if (!Record.InstanceData.empty())
		{
			std::memcpy(Write.InstanceCustomData.data(), Record.InstanceData.data(), Record.InstanceData.size() * sizeof(uint32));
		}
		InstanceSceneData.EndWriteAccess(Tag);
		// Static batches refer to run lists captured by DrawStaticElements, so they need
		// rebuilding only when the runs differ from that snapshot. Instances that merely move
		// leave the batches as they are.
		bool bRunsChanged = Record.MeshRuns.size() != StaticRunsSource.size();
		for (size_t Mesh = 0; !bRunsChanged && Mesh < Record.MeshRuns.size(); ++Mesh)
		{
			const auto& A = Record.MeshRuns[Mesh];
			const auto& B = StaticRunsSource[Mesh];
			// Sizes are compared first because this form of std::equal reads as many elements from
			// B as A has.
			bRunsChanged = A.size() != B.size() ||
				!std::equal(A.begin(), A.end(), B.begin(),
					[](const FTroupeInstanceRun& X, const FTroupeInstanceRun& Y) { return X.First == Y.First && X.Last == Y.Last; });
		}
		if (bRunsChanged && GetScene() != nullptr)
		{
			GetScene()->RequestStaticMeshUpdate_RenderThread(this);
		}
	}
	// Done in both modes, so the primitive's bounds and its current and previous transforms follow
	// each record. In GPU-scene mode this comes after the instance write access has ended.
	if (FScene* Scene = GetScene())
	{
		Scene->UpdatePrimitiveTransform_RenderThread(this, Record.Bounds, Record.LocalBounds, LocalToWorld,
			MakeLocalToWorld(Record.PrevOrigin));
	}
}

// Emits the GPU-scene batches, one for each drawable mesh, LOD and section. Called before any
// record has arrived it emits nothing, and the first record with runs then differs from the empty
// snapshot and requests a rebuild.
void FTroupeProxy::DrawStaticElements(FStaticPrimitiveDrawInterface* PDI)
{
	if (bLegacyMode || !DynamicData)
	{
		return;
	}
	StaticRunsSource = DynamicData->MeshRuns;
	// Flattens each mesh's runs into first/last pairs: runs 0 to 4 and 8 to 9 become 0, 4, 8, 9.
	// The batches keep raw pointers into these vectors, so all are filled before the first draw
	// and must not change while those batches are in use.
	StaticRuns.assign(Meshes.size(), {});
	for (size_t MeshIndex = 0; MeshIndex < Meshes.size() && MeshIndex < StaticRunsSource.size(); ++MeshIndex)
	{
		for (const FTroupeInstanceRun& Run : StaticRunsSource[MeshIndex])
		{
			StaticRuns[MeshIndex].push_back(static_cast<uint32>(Run.First));
			StaticRuns[MeshIndex].push_back(static_cast<uint32>(Run.Last));
		}
	}
	for (size_t MeshIndex = 0; MeshIndex < Meshes.size(); ++MeshIndex)
	{
		const FTroupeProxyMesh& Mesh = Meshes[MeshIndex];
		// Empty runs mean that no instance carries this mesh, or that the record has no run list
		// for it.
		if (Mesh.MeshDefIndex == INDEX_NONE || !Mesh.MeshData || Mesh.RenderData == nullptr || StaticRuns[MeshIndex].empty())
		{
			continue;
		}
		const int32 NumLODs = static_cast<int32>(Mesh.RenderData->LODRenderData.size());
		for (int32 LOD = Mesh.MinLOD; LOD < NumLODs; ++LOD)
		{
			const FTroupeLODRenderResources* Resources = GetLODResources(Mesh, LOD);
			if (Resources == nullptr)
			{
				continue;
			}
			const FSkeletalMeshLODRenderData& LODData = Mesh.RenderData->LODRenderData[static_cast<size_t>(LOD)];
			const float ScreenSize = Mesh.LODScreenSizes[static_cast<size_t>(LOD)];
			for (size_t Section = 0; Section < LODData.RenderSections.size(); ++Section)
			{
				const FSkelMeshRenderSection& RenderSection = LODData.RenderSections[Section];
				const FTroupeVertexFactory* Factory =
					Resources->GetVariant(FTroupeVertexFactory::GetVariantForInfluences(RenderSection.MaxBoneInfluences));
				const std::vector<int32>& Map = Mesh.LODMaterialMaps[static_cast<size_t>(LOD)];
				// The LOD's material map overrides the section's own index where it has a real
				// entry. With a map of INDEX_NONE, 2, section 0 keeps its own index, section 1
				// uses 2, and section 2 lies past the map and keeps its own.
				const int32 MaterialIndex = Section < Map.size() && Map[Section] != INDEX_NONE ? Map[Section] : RenderSection.MaterialIndex;
				const int32 NumMeshMaterials = Mesh.NumMaterials;
				// Checked against this mesh's slot count before the base is added; otherwise an
				// index that is too large would pick up a material of the next mesh.
				const FMaterialRenderProxy* Material =
					MaterialIndex >= 0 && MaterialIndex < NumMeshMaterials ? GetMaterialProxy(Mesh.MaterialBase + MaterialIndex) : nullptr;
				if (Factory == nullptr || Factory->GetDeclaration() == nullptr || Material == nullptr)
				{
					continue;
				}
				FMeshBatch Batch;
				Batch.Type = EPrimitiveType::PT_TriangleList;
				Batch.ReverseCulling = bNegativeDeterminant;
				Batch.DepthPriorityGroup = GetStaticDepthPriorityGroup();
				Batch.bUseForMaterial = true;
				Batch.bUseForDepthPass = ShouldRenderInMainPass() || ShouldRenderInDepthPass();
				Batch.bUseAsOccluder = IsOccluder();
				Batch.CastShadow = CastsDynamicShadow() && RenderSection.bCastShadow;
				// LODIndex is a signed byte, so larger levels are capped at 127; the uncapped
				// level goes into InstancedLODIndex below.
				Batch.LODIndex = static_cast<int8>(std::min(LOD, 127));
				Batch.SegmentIndex = static_cast<uint8>(std::min<size_t>(Section, 255));
				Batch.MaterialRenderProxy = Material;
				Batch.VertexFactory = Factory;
				FMeshBatchElement& Element = Batch.Elements[0];
				// Null: the proxy's current block, which the scene rebuilds when the instance layout moves.
				Element.PrimitiveUniformBuffer = nullptr;
				Element.IndexBuffer = Resources->GetGPUData().IndexBuffer.get();
				Element.FirstIndex = RenderSection.BaseIndex;
				Element.NumPrimitives = RenderSection.NumTriangles;
				Element.MinVertexIndex = RenderSection.BaseVertexIndex;
				// The zero case avoids wrapping -1 to the largest uint32 when there are no
				// vertices.
				Element.MaxVertexIndex = LODData.GetNumVertices() > 0 ? static_cast<uint32>(LODData.GetNumVertices() - 1) : 0;
				Element.InstancedLODIndex = static_cast<uint32>(LOD);
				Element.bForceInstanceCulling = true;
				Element.bPreserveInstanceOrder = false;
				Element.bFetchInstanceCountFromScene = true;
				Element.InstanceRuns = StaticRuns[MeshIndex].data();
				// Two values make up one run, so the vector 0, 4, 8, 9 counts as 2 runs.
				Element.NumInstanceRuns = static_cast<uint32>(StaticRuns[MeshIndex].size() / 2);
				// Carries the number of runs, not of instances; the instance count is flagged
				// above as fetched from the scene.
				Element.NumInstances = Element.NumInstanceRuns;
				// Neighbouring LODs share a limit, so their ranges meet without a gap. Sizes 1,
				// 0.5 and 0.25 with scale 1 give LOD 1 the range 0.25 to 0.5, and the last LOD
				// reaches down to 0.
				Element.MaxScreenSize = ScreenSize * Mesh.LODScreenSizeScale;
				Element.MinScreenSize =
					LOD + 1 < NumLODs ? Mesh.LODScreenSizes[static_cast<size_t>(LOD + 1)] * Mesh.LODScreenSizeScale : 0.0f;
				PDI->DrawMesh(Batch, ScreenSize);
			}
		}
	}
}

// The base class fills the flags first; the velocity test at the end relies on the bOpaque value
// it leaves.
FPrimitiveViewRelevance FTroupeProxy::GetViewRelevance(const FSceneView* View) const
{
	FPrimitiveViewRelevance Relevance = FPrimitiveSceneProxy::GetViewRelevance(View);
	// A missing view or family counts as having skeletal meshes switched on.
	Relevance.bDrawRelevance =
		IsShown(View) && (View == nullptr || View->Family == nullptr || View->Family->EngineShowFlags.SkeletalMeshes);
	Relevance.bShadowRelevance = CastsDynamicShadow();
	// Matches DrawStaticElements, which emits nothing in legacy mode.
	Relevance.bStaticRelevance = !bLegacyMode;
	Relevance.bDynamicRelevance = true;
	Relevance.bRenderCustomDepth = ShouldRenderCustomDepth();
	Relevance.bRenderInMainPass = ShouldRenderInMainPass();
	Relevance.bRenderInDepthPass = ShouldRenderInDepthPass();
	Relevance.bUsesLightingChannels = GetLightingChannelMask() != DefaultLightingChannelMask;
	Relevance.bVelocityRelevance = DrawsVelocity() && Relevance.bOpaque && Relevance.bRenderInMainPass;
	return Relevance;
}

// Custom depth has to be written even where other geometry hides the primitive, so occlusion must
// not remove it then.
bool FTroupeProxy::CanBeOccluded() const
{
	return !ShouldRenderCustomDepth();
}

bool FTroupeProxy::GetInstanceDrawDistanceMinMax(FVector2f& OutDistanceMinMax) const
{
	OutDistanceMinMax = FVector2f(GetMinDrawDistance(), GetMaxDrawDistance());
	return true;
}

// Entry point of the legacy path; in GPU-scene mode the static batches do the drawing and this
// returns at once.
void FTroupeProxy::GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily,
	uint32 VisibilityMap, FMeshElementCollector& Collector) const
{
	if (!DynamicData || !bLegacyMode)
	{
		return;
	}
	// VisibilityMap has 32 bits, and shifting 1u by 32 or more is undefined, so views past the
	// 32nd are not considered.
	for (size_t ViewIndex = 0; ViewIndex < Views.size() && ViewIndex < 32; ++ViewIndex)
	{
		const FSceneView* View = Views[ViewIndex];
		// With instanced stereo the primary view's draws cover both eyes, so drawing the secondary
		// view as well would double the work.
		if ((VisibilityMap & (1u << ViewIndex)) == 0 || View == nullptr ||
			(View->bIsInstancedStereoEnabled && View->bIsSecondaryStereoView))
		{
			continue;
		}
		FViewContext Context;
		Context.View = View;
		Context.ViewIndex = static_cast<int32>(ViewIndex);
		Context.Collector = &Collector;
		ProcessView(Context);
	}
}

// Runs the legacy steps for one view. LOD ranges must be known before the buffers are filled,
// because the data index is written range by range, and the batches need the instance counts and
// uniform buffers which that fill produces.
void FTroupeProxy::ProcessView(FViewContext& Context) const
{
	const FVector3f ViewOrigin(Context.View->ViewLocation);
	CullAndSortInstances(Context.View->ViewFrustum, ViewOrigin, Context.VisibleIndices, Context.Distances);
	if (Context.VisibleIndices.empty())
	{
		return;
	}
	Context.MeshData = &Context.Collector->AllocateOneFrameResource<FTroupeViewMeshData>();
	ComputeLODs(Context.Distances, GetForcedLOD(Context.bShadowPass), *Context.MeshData);
	if (!AcquireInstanceBuffers(Context))
	{
		return;
	}
	for (size_t Mesh = 0; Mesh < Meshes.size(); ++Mesh)
	{
		BuildMeshBatches(Context, Mesh);
	}
}

// Returns the positions of instances that pass the frustum test, sorted by distance from the view,
// with their squared distances in parallel. Both outputs are cleared first, so they come back
// empty when there is no record.
void FTroupeProxy::CullAndSortInstances(const FConvexVolume& Frustum, const FVector3f& ViewOrigin, std::vector<uint32>& OutVisible,
	std::vector<uint32>& OutDistances) const
{
	OutVisible.clear();
	OutDistances.clear();
	if (!DynamicData)
	{
		return;
	}
	const std::vector<FRenderTransform>& Transforms = DynamicData->InstanceTransforms;
	const FVector3f LocalCenter = LocalBoundsBox.GetCenter();
	const FVector3f LocalExtent = LocalBoundsBox.GetExtent();
	const float ExtentLength = std::sqrt(LocalExtent.X * LocalExtent.X + LocalExtent.Y * LocalExtent.Y + LocalExtent.Z * LocalExtent.Z);
	// LODScale can enlarge the sphere but not shrink it below the real bounds: for half extents 3,
	// 4, 0 the length is 5, so a scale of 2 gives 10 while 0.5 still gives 5.
	const float BaseRadius = std::max(ExtentLength, InstanceRadius);
	OutVisible.reserve(Transforms.size());
	for (size_t Position = 0; Position < Transforms.size(); ++Position)
	{
		const FRenderTransform& Transform = Transforms[Position];
		if (!GTroupeDisableFrustumCull)
		{
			// The sphere around the instance's bounds where they really are: offset by the bounds' centre and
			// grown by the instance's largest scale.
			const FVector3f Center = TransformPoint(Transform, LocalCenter);
			const double Radius = static_cast<double>(BaseRadius) * MaxAxisScale(Transform);
			if (!Frustum.IntersectSphere(FVector(Center), Radius))
			{
				continue;
			}
		}
		OutVisible.push_back(static_cast<uint32>(Position));
	}
	OutDistances.resize(OutVisible.size());
	for (size_t Item = 0; Item < OutVisible.size(); ++Item)
	{
		const FVector3f& Origin = Transforms[OutVisible[Item]].Origin;
		const float Dx = Origin.X - ViewOrigin.X;
		const float Dy = Origin.Y - ViewOrigin.Y;
		const float Dz = Origin.Z - ViewOrigin.Z;
		// Non-negative floats order the same way as their bit patterns, so the radix sort can
		// treat them as integers: 1.0 is 0x3F800000 and 4.0 is 0x40800000. Leaving the distance
		// squared saves a square root, and ComputeLODs squares its limits to match. The distance
		// is measured to the instance origin, not to the centre of its bounds.
		OutDistances[Item] = std::bit_cast<uint32>(Dx * Dx + Dy * Dy + Dz * Dz);
	}
	if (OutVisible.size() >= 2)
	{
		RadixSortByDistance(OutVisible, OutDistances);
	}
}

// Sorts both arrays by ascending key. Arrays of unequal length are left untouched, as the sort
// reads an index for every key.
void FTroupeProxy::RadixSortByDistance(std::vector<uint32>& Indices, std::vector<uint32>& Keys)
{
	if (Keys.size() < 2 || Indices.size() != Keys.size())
	{
		return;
	}
	// No running sum exceeds the item count, so up to 65535 items fit 16-bit counters, which halve
	// the counter table from 8192 to 4096 bytes.
	if (Keys.size() < 65536)
	{
		RadixSortPairs<uint16>(Indices, Keys);
	}
	else
	{
		RadixSortPairs<uint32>(Indices, Keys);
	}
}

// A negative result means that no LOD is forced. The shadow variable wins only when it is zero or
// more: r.ForceLOD 2 with r.ForceLODShadow -1 still gives 2 for shadows.
int32 FTroupeProxy::GetForcedLOD(bool bShadowPass)
{
	const IConsoleVariable* ForceLOD = IConsoleManager::Get().FindConsoleVariable("r.ForceLOD");
	int32 Forced = ForceLOD ? ForceLOD->GetInt() : -1;
	if (bShadowPass)
	{
		const IConsoleVariable* ForceShadow = IConsoleManager::Get().FindConsoleVariable("r.ForceLODShadow");
		if (ForceShadow && ForceShadow->GetInt() >= 0)
		{
			Forced = ForceShadow->GetInt();
		}
	}
	return Forced;
}

// Splits the sorted instances into one contiguous range per LOD for each mesh. Distances must be
// ascending, since a single sweep finds all the bands; the bands are shared by the meshes and then
// narrowed to the levels each mesh has.
void FTroupeProxy::ComputeLODs(const std::vector<uint32>& Distances, int32 ForcedLOD, FTroupeViewMeshData& Out) const
{
	Out.PerMesh.assign(Meshes.size(), FTroupeViewMeshData::FPerMesh());
	const uint32 Visible = static_cast<uint32>(Distances.size());
	FTroupeViewMeshData::FRange Bands[NumBands];
	if (ForcedLOD < 0)
	{
		const float Scale = GTroupeDistanceScale * LODScale;
		// A larger scale brings the switches closer: distance 1000 with scale 2 gives a limit of
		// 500, stored squared as 250000. A zero scale makes every limit 0, so anything at a
		// non-zero distance falls into the last band.
		const float K = Scale != 0.0f ? 1.0f / Scale : 0.0f;
		uint32 Thresholds[NumBands];
		for (int32 Band = 0; Band < NumBands - 1; ++Band)
		{
			const float Limit = LODDistances[Band] * K;
			Thresholds[Band] = std::bit_cast<uint32>(Limit * Limit);
		}
		Thresholds[NumBands - 1] = 0xFFFFFFFFu;
		int32 Band = 0;
		uint32 Start = 0;
		for (uint32 Position = 0; Position < Visible; ++Position)
		{
			// A loop rather than a single test, because one instance may lie several bands further
			// on. Squared distances 1, 2, 50, 60 with limits 10, 20, 100 put 2 instances in band
			// 0, none in band 1 and 2 in band 2, which starts at position 2.
			while (Band < NumBands - 1 && Distances[Position] > Thresholds[Band])
			{
				Bands[Band].Count = Position - Start;
				Start = Position;
				++Band;
				Bands[Band].First = Position;
			}
		}
		// Closes the band that was still open when the sweep ended; with nothing visible it gets a
		// count of 0.
		Bands[Band].Count = Visible - Start;
	}
	for (size_t MeshIndex = 0; MeshIndex < Meshes.size(); ++MeshIndex)
	{
		const FTroupeProxyMesh& Mesh = Meshes[MeshIndex];
		const int32 NumLODs = Mesh.RenderData ? static_cast<int32>(Mesh.RenderData->LODRenderData.size()) : 0;
		if (Mesh.MeshDefIndex == INDEX_NONE || NumLODs == 0)
		{
			continue;
		}
		// Only 8 bands exist, whatever the mesh has.
		const int32 MaxLOD = std::min(NumLODs - 1, NumBands - 1);
		// Keeps the minimum within the levels that exist: a mesh with 3 LODs and a MinLOD of 5
		// uses level 2.
		const int32 MinLOD = std::min<int32>(Mesh.MinLOD, MaxLOD);
		FTroupeViewMeshData::FRange* Ranges = Out.PerMesh[MeshIndex].LODRanges;
		if (ForcedLOD >= 0)
		{
			// The forced level is limited to what the mesh has: with levels 1 to 3 usable, forcing
			// 0 gives 1 and forcing 7 gives 3.
			const int32 LOD = std::max(MinLOD, std::min(ForcedLOD, MaxLOD));
			Ranges[LOD] = {0, Visible};
			continue;
		}
		std::copy(std::begin(Bands), std::end(Bands), Ranges);
		// Joins neighbouring bands into one range. They are contiguous in sorted order, so the
		// first non-empty start plus the summed counts covers them all: {0,3}, {3,0}, {3,4} become
		// {0,7}. The sources are zeroed before the result is stored, so Into may be one of them.
		const auto Merge = [Ranges](int32 From, int32 To, int32 Into) {
			FTroupeViewMeshData::FRange Merged{0, 0};
			bool bFirst = true;
			for (int32 Band = From; Band <= To; ++Band)
			{
				if (Ranges[Band].Count > 0 && bFirst)
				{
					Merged.First = Ranges[Band].First;
					bFirst = false;
				}
				Merged.Count += Ranges[Band].Count;
				Ranges[Band] = {0, 0};
			}
			Ranges[Into] = Merged;
		};
		// Levels finer than MinLOD fold into MinLOD, and levels coarser than MaxLOD into MaxLOD.
		// If the two are equal, the second merge starts from the result of the first and
		// everything ends up in that one level.
		Merge(0, MinLOD, MinLOD);
		Merge(MaxLOD, NumBands - 1, MaxLOD);
	}
}

// Sizes and fills this view's pooled buffers with the visible instances in sorted order. Returns
// false, with nothing acquired, when there is nothing to draw.
bool FTroupeProxy::AcquireInstanceBuffers(FViewContext& Context) const
{
	const FTroupeDynamicData& Record = *DynamicData;
	const int32 Count = Record.GetNumInstances();
	const int32 Visible = static_cast<int32>(Context.VisibleIndices.size());
	if (Count <= 0 || Visible <= 0)
	{
		return false;
	}
	// Which positions carry each mesh, and so how many data-index entries this view writes.
	const size_t RunMeshes = std::min({Record.MeshRuns.size(), Meshes.size(), MaxIndexedMeshes});
	Context.MeshBits.assign(RunMeshes, std::vector<uint8>());
	Context.MeshCoversAll.assign(RunMeshes, false);
	int64 DataIndexEntries = 0;
	for (size_t Mesh = 0; Mesh < RunMeshes; ++Mesh)
	{
		const std::vector<FTroupeInstanceRun>& Runs = Record.MeshRuns[Mesh];
		// The usual case, one run over every instance, needs no per-instance bits.
		if (Runs.size() == 1 && Runs[0].First <= 0 && Runs[0].Last >= Count - 1)
		{
			Context.MeshCoversAll[Mesh] = true;
			DataIndexEntries += Visible;
			continue;
		}
		std::vector<uint8>& Bits = Context.MeshBits[Mesh];
		// Indexed by position in the record, not by sorted position. Overlapping runs set the same
		// flag again, so an instance counts once.
		Bits.assign(static_cast<size_t>(Count), 0);
		for (const FTroupeInstanceRun& Run : Runs)
		{
			// Runs are cut to the instances that exist: a run from 5 to 12 with 10 instances marks
			// 5 to 9.
			const int32 First = std::max(Run.First, 0);
			const int32 Last = std::min(Run.Last, Count - 1);
			if (First <= Last)
			{
				std::fill(Bits.begin() + First, Bits.begin() + Last + 1, uint8(1));
			}
		}
		for (const uint32 Position : Context.VisibleIndices)
		{
			DataIndexEntries += Bits[Position];
		}
	}

	FRHICommandList& RHICmdList = Context.Collector->GetRHICommandList();
	FTroupeViewMeshData& MeshData = *Context.MeshData;
	// Words per instance: 50 words for 10 instances give 5. The first two go to the frame index
	// buffer, which leaves at most 3 as custom data.
	const int32 Stride = static_cast<int32>(Record.InstanceData.size() / static_cast<size_t>(Count));
	const int32 NumCustom = std::min(NumCustomDataFloat, std::max(Stride - 2, 0));
	// Without custom data the buffer pointer stays null; the code below tests it, and a
	// placeholder view is bound in its place.
	if (NumCustom > 0 && !Context.bShadowPass)
	{
		MeshData.CustomDataBuffer = FTroupeInstanceBufferPools::CustomData().Acquire(RHICmdList, Visible * NumCustom);
		MeshData.CustomDataBuffer->Lock(RHICmdList);
	}
	MeshData.TransformBuffers =
		FTroupeInstanceBufferPools::Transforms().Acquire(RHICmdList, 2 * Visible, static_cast<int32>(std::max<int64>(DataIndexEntries, 1)));
	FTroupeTransformBufferSet& Set = *MeshData.TransformBuffers;
	Set.Lock(RHICmdList);
	for (int32 Item = 0; Item < Visible; ++Item)
	{
		const size_t Position = Context.VisibleIndices[static_cast<size_t>(Item)];
		// Each instance takes 24 floats, 12 for the current transform and 12 for the previous, so
		// item 2 starts at float 48. The copy relies on FRenderTransform being three rows and an
		// origin packed without gaps.
		std::memcpy(Set.Transforms + static_cast<size_t>(Item) * 24, &Record.InstanceTransforms[Position], 12 * sizeof(float));
		std::memcpy(Set.Transforms + static_cast<size_t>(Item) * 24 + 12, &Record.PrevInstanceTransforms[Position], 12 * sizeof(float));
		const uint32* Words = Record.InstanceData.data() + Position * static_cast<size_t>(Stride);
		Set.FrameIndices[2 * Item] = Words[0];
		Set.FrameIndices[2 * Item + 1] = Words[1];
		if (MeshData.CustomDataBuffer)
		{
			std::memcpy(MeshData.CustomDataBuffer->CustomData + static_cast<size_t>(Item) * NumCustom, Words + 2,
				static_cast<size_t>(NumCustom) * sizeof(float));
		}
	}
	// Has to run between Lock and Unlock, because it writes to the locked data-index memory.
	BuildInstanceDataIndex(Context);
	Set.Unlock(RHICmdList);
	if (MeshData.CustomDataBuffer)
	{
		MeshData.CustomDataBuffer->Unlock(RHICmdList);
	}
	return true;
}

// Writes one packed index list for each mesh and LOD, and a uniform buffer that says where the
// list starts. If the first mesh covers 3 visible instances with ranges {0,2} and {2,1}, it writes
// 0, 1, 2 with offsets 0 and 2, and the next mesh's list begins at offset 3.
void FTroupeProxy::BuildInstanceDataIndex(FViewContext& Context) const
{
	FTroupeViewMeshData& MeshData = *Context.MeshData;
	FTroupeTransformBufferSet& Set = *MeshData.TransformBuffers;
	FTroupeVertexFactoryParameters Params;
	Params.NumCustomDataFloats = MeshData.CustomDataBuffer ? static_cast<uint32>(NumCustomDataFloat) : 0u;
	Params.Instance_Transforms = Set.TransformSRV.get();
	Params.Instance_AnimationFrameIndices = Set.FrameIndexSRV.get();
	Params.Instance_DataIndex = Set.DataIndexSRV.get();
	Params.Instance_CustomData = MeshData.CustomDataBuffer ? MeshData.CustomDataBuffer->CustomDataSRV.get() : GetPlaceholderBufferSRV();
	uint32 Written = 0;
	const uint32 Capacity = static_cast<uint32>(Set.DataIndexCount);
	for (size_t Mesh = 0; Mesh < Context.MeshBits.size(); ++Mesh)
	{
		const std::vector<uint8>& Bits = Context.MeshBits[Mesh];
		const bool bAll = Context.MeshCoversAll[Mesh];
		FTroupeViewMeshData::FPerMesh& PerMesh = MeshData.PerMesh[Mesh];
		for (int32 LOD = 0; LOD < NumBands; ++LOD)
		{
			const uint32 Start = Written;
			const FTroupeViewMeshData::FRange& Range = PerMesh.LODRanges[LOD];
			const uint32 End = std::min<uint32>(Range.First + Range.Count, static_cast<uint32>(Context.VisibleIndices.size()));
			for (uint32 Sorted = Range.First; Sorted < End && Written < Capacity; ++Sorted)
			{
				// The flag is looked up by position in the record, but the stored value is the
				// sorted position, because the view's buffers were filled in sorted order.
				if (bAll || Bits[Context.VisibleIndices[Sorted]] != 0)
				{
					Set.DataIndices[Written++] = Sorted;
				}
			}
			PerMesh.NumInstances[LOD] = Written - Start;
			// An empty range gets no uniform buffer; BuildMeshBatches skips it on its instance
			// count of 0. Params is reused between ranges and only the offset changes.
			if (Written != Start)
			{
				Params.InstanceOffset = Start;
				PerMesh.UniformBuffers[LOD] = TUniformBufferRef<FTroupeVertexFactoryParameters>::CreateUniformBufferImmediate(Params,
					EUniformBufferUsage::UniformBuffer_SingleFrame);
			}
		}
	}
}

// Emits the legacy batches for one mesh, one for each section of every LOD that received instances
// in this view.
void FTroupeProxy::BuildMeshBatches(FViewContext& Context, size_t MeshIndex) const
{
	const FTroupeProxyMesh& Mesh = Meshes[MeshIndex];
	if (Mesh.MeshDefIndex == INDEX_NONE || Mesh.RenderData == nullptr)
	{
		return;
	}
	const FTroupeViewMeshData::FPerMesh& PerMesh = Context.MeshData->PerMesh[MeshIndex];
	const int32 NumLODs = static_cast<int32>(Mesh.RenderData->LODRenderData.size());
	const int32 NumMeshMaterials = Mesh.NumMaterials;
	// Bounded twice: the per-view arrays hold NumBands levels, and the mesh may have fewer.
	for (int32 LOD = 0; LOD < NumBands && LOD < NumLODs; ++LOD)
	{
		// A level with instances but no baked resources is skipped, so its instances are not drawn
		// at that level.
		const FTroupeLODRenderResources* Resources = PerMesh.NumInstances[LOD] > 0 ? GetLODResources(Mesh, LOD) : nullptr;
		if (Resources == nullptr)
		{
			continue;
		}
		const FSkeletalMeshLODRenderData& LODData = Mesh.RenderData->LODRenderData[static_cast<size_t>(LOD)];
		const std::vector<int32>& Map = Mesh.LODMaterialMaps[static_cast<size_t>(LOD)];
		for (size_t Section = 0; Section < LODData.RenderSections.size(); ++Section)
		{
			const FSkelMeshRenderSection& RenderSection = LODData.RenderSections[Section];
			const int32 MaterialIndex = Section < Map.size() && Map[Section] != INDEX_NONE ? Map[Section] : RenderSection.MaterialIndex;
			const FMaterialRenderProxy* Material =
				MaterialIndex >= 0 && MaterialIndex < NumMeshMaterials ? GetMaterialProxy(Mesh.MaterialBase + MaterialIndex) : nullptr;
			const FTroupeVertexFactory* Factory =
				Resources->GetVariant(FTroupeVertexFactory::GetVariantForInfluences(RenderSection.MaxBoneInfluences));
			if (Material == nullptr || Factory == nullptr || Factory->GetDeclaration() == nullptr)
			{
				continue;
			}
			// Taken from the collector, since the batch must outlive this call.
			FMeshBatch& Batch = Context.Collector->AllocateMesh();
			Batch.Type = EPrimitiveType::PT_TriangleList;
			Batch.ReverseCulling = bNegativeDeterminant;
			Batch.DepthPriorityGroup = GetDepthPriorityGroup(Context.View);
			Batch.bUseForMaterial = true;
			Batch.bUseForDepthPass = ShouldRenderInMainPass() || ShouldRenderInDepthPass();
			Batch.bUseAsOccluder = IsOccluder();
			Batch.CastShadow = RenderSection.bCastShadow;
			Batch.bWireframe = false;
			Batch.bCanApplyViewModeOverrides = false;
			Batch.bSelectable = false;
			Batch.bUseSelectionOutline = false;
			Batch.LODIndex = static_cast<int8>(LOD);
			Batch.SegmentIndex = static_cast<uint8>(std::min<size_t>(Section, 255));
			Batch.MaterialRenderProxy = Material;
			Batch.VertexFactory = Factory;
			FMeshBatchElement& Element = Batch.Elements[0];
			Element.PrimitiveUniformBuffer = nullptr;
			Element.IndexBuffer = Resources->GetGPUData().IndexBuffer.get();
			Element.FirstIndex = RenderSection.BaseIndex;
			Element.NumPrimitives = RenderSection.NumTriangles;
			Element.MinVertexIndex = RenderSection.BaseVertexIndex;
			Element.MaxVertexIndex = LODData.GetNumVertices() > 0 ? static_cast<uint32>(LODData.GetNumVertices() - 1) : 0;
			// The real instance count for this view, unlike the static path, which passes the
			// number of runs here.
			Element.NumInstances = PerMesh.NumInstances[LOD];
			// A raw pointer; the reference that keeps the buffer alive stays in the view's mesh
			// data, held by the collector.
			Element.UserData = PerMesh.UniformBuffers[LOD].GetReference();
			Element.PrimitiveIdMode = PrimID_DynamicPrimitiveShaderData;
			Context.Collector->AddMesh(Context.ViewIndex, Batch);
		}
	}
}

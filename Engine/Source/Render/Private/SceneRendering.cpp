/*
 * Draws the views of one family into a shared render target and returns counts and timing for the
 * work. A renderer object lives for a single call: it uploads view and light constants, marks
 * which views see which primitives, turns their static and dynamic meshes into per-view draw
 * lists, then issues the draws in one render pass. Visible instance ids of all views go into one
 * list, uploaded once after gathering, so a draw item carries just an offset and a count. The
 * order matters, since each stage reads what the previous ones stored.
 */
#include "Components/LightComponent.h"
#include "Components/PrimitiveComponent.h"
#include "DynamicRHI.h"
#include "Engine/Engine.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/Actor.h"
#include "InstanceSceneData.h"
#include "MaterialRenderProxy.h"
#include "MeshElementCollector.h"
#include "MeshPassShaderMap.h"
#include "PrimitiveSceneProxy.h"
#include "Proxies/StaticMeshRenderData.h"
#include "RHICommandList.h"
#include "RenderCommands.h"
#include "RenderLog.h"
#include "RendererModule.h"
#include "Scene.h"
#include "SceneRendering.h"
#include "SceneView.h"
#include "TextureResource.h"
#include "VertexFactory.h"
#include "VertexFactoryType.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FViewUniformShaderParameters, "View");

namespace
{
// Also sizes the arrays in the block below, so a change here moves every later offset and must be
// matched in the shaders.
constexpr int32 MaxLights = 4;

// Layout of the "Lights" uniform block (std140).
struct alignas(16) FLightsUniformShaderParameters
{
	FVector4f Direction[MaxLights];
	// rgb: linear colour times intensity (in the shader's units), w unused.
	FVector4f Color[MaxLights];
	// Four packed 32-bit masks fill exactly one 16-byte std140 vector. A std140 scalar array would
	// take 16 bytes per element instead. With four lights the members start at bytes 0, 64, 128,
	// 144 and 160, and the block is 176 bytes long.
	uint32 ChannelMask[MaxLights] = {};
	// x: number of lights.
	uint32 Counts[4] = {};
	FVector4f Ambient;
};

// Layout of the "InstanceCulling" uniform block: where a draw's visible scene instances start in the frame's
// instance id list, and whether the draw reads them.
struct alignas(16) FInstanceCullingUniformShaderParameters
{
	uint32 InstanceIdsOffset = 0;
	uint32 bUseInstanceIds = 0;
	// Fills the block up to 16 bytes, the std140 vector size.
	uint32 Padding[2] = {};
};
} // namespace

IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FLightsUniformShaderParameters, "Lights");
IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FInstanceCullingUniformShaderParameters, "InstanceCulling");

namespace
{
// Light intensities come in the units the game code sets; this maps 20 (a thumbnail key light) to full diffuse.
constexpr float LightIntensityScale = 0.05f;
constexpr float AmbientIntensity = 0.4f;
// Normalised here because AddLight copies directions into the block unchanged.
const FVector DefaultSunDirection = FVector(-0.35, -0.25, -0.9).GetSafeNormal();
// Scaled by LightIntensityScale this gives 12 * 0.05 = 0.6 before the colour is applied.
constexpr float DefaultSunIntensity = 12.0f;

// One mesh element to draw in one view. It points at its mesh, proxy and scene info without owning
// them, so the scene's static meshes and the collector must outlive the draw lists.
struct FDrawItem
{
	const FMeshBatch* Mesh = nullptr;
	size_t ElementIndex = 0;
	const FPrimitiveSceneProxy* Proxy = nullptr;
	const FPrimitiveSceneInfo* Info = nullptr;
	bool bSceneInstances = false;
	// Start and length of this item's run in the renderer's InstanceIds. Both are meaningful only
	// when bSceneInstances is set.
	uint32 InstanceIdsOffset = 0;
	uint32 NumVisibleInstances = 0;
	// From the view location to the centre of the proxy's bounds, 0 without a proxy. Used to order
	// translucent items.
	double Distance = 0.0;
	bool bTranslucent = false;
};

// True when the element asks for the scene's instances and the scene really holds some for this
// primitive. AddElementItems drops an element that asks but fails this test, so CullSceneInstances
// can rely on a non-null Info, a non-zero count and existing instance buffers.
bool IsSceneInstanced(const FMeshBatchElement& Element, const FPrimitiveSceneInfo* Info)
{
	return Element.bFetchInstanceCountFromScene && Info && Info->NumInstanceSceneDataEntries > 0 &&
		Info->Proxy->GetInstanceSceneDataBuffers();
}

// Holds the state of one render call. Nothing is reset between stages, so an object is meant for
// one Render call.
class FSceneRenderer
{
public:
	FSceneRenderer(FRHICommandListImmediate& InRHICmdList, FSceneViewFamily& InFamily) : RHICmdList(InRHICmdList), Family(InFamily) {}

	FRenderStats Render();

private:
	void SetupView(FSceneView& View);
	void BuildLightsUniformBuffer();
	void ComputeVisibility();
	void GatherDrawItems();
	void AddElementItems(const FSceneView& View, const FMeshBatch& Mesh, const FPrimitiveSceneProxy* Proxy, const FPrimitiveSceneInfo* Info,
		float MaxStaticScreenSize, std::vector<FDrawItem>& Out);
	void CullSceneInstances(const FSceneView& View, const FMeshBatchElement& Element, const FPrimitiveSceneInfo& Info,
		float MaxStaticScreenSize, FDrawItem& Item);
	void DrawItem(const FSceneView& View, const FDrawItem& Item);

	FRHICommandListImmediate& RHICmdList;
	FSceneViewFamily& Family;
	FScene* Scene = nullptr;
	FUniformBufferRHIRef LightsUniformBuffer;
	// Shared by all draws that do not read instance ids, which saves creating a buffer for each of
	// them.
	FUniformBufferRHIRef DisabledInstanceCulling;
	// Keeps the per-draw instance culling buffers referenced until the render pass has ended.
	std::vector<FUniformBufferRHIRef> FrameUniformBuffers;
	// (vertex-factory type, proxy) pairs already counted in Stats.ByVertexFactory.
	std::set<std::pair<const FVertexFactoryType*, const FPrimitiveSceneProxy*>> TalliedPrimitives;
	// Per primitive (scene order): which views see it, and its relevance.
	std::vector<uint32> VisibilityMaps;
	std::vector<FPrimitiveViewRelevance> Relevances;
	std::vector<std::vector<FDrawItem>> ViewItems;
	// Scene-wide instance indices that survived culling, for all views and items in turn. It only
	// grows during gathering, so offsets already stored in draw items stay valid.
	std::vector<uint32> InstanceIds;
	FShaderResourceViewRHIRef InstanceIdsSRV;
	std::unique_ptr<FMeshElementCollector> Collector;
	FRenderStats Stats;
};

// Fills the view's constants and stores the buffer in the view itself, where DrawItem picks it up.
// The divisions by SizeX and SizeY rely on the FSceneView constructor keeping both at 1 or more.
void FSceneRenderer::SetupView(FSceneView& View)
{
	FViewUniformShaderParameters Parameters;
	// The product was already formed in FMatrix precision; it is narrowed to float only here.
	Parameters.WorldToClip = FMatrix44f(View.ViewMatrices.ViewProjectionMatrix);
	Parameters.WorldToView = FMatrix44f(View.ViewMatrices.ViewMatrix);
	Parameters.WorldCameraOrigin = FVector4f(static_cast<float>(View.ViewLocation.X), static_cast<float>(View.ViewLocation.Y),
		static_cast<float>(View.ViewLocation.Z), 1.0f);
	const FVector Forward = FRotationMatrix(View.ViewRotation).GetScaledAxis(EAxis::X);
	Parameters.ViewForward = FVector4f(static_cast<float>(Forward.X), static_cast<float>(Forward.Y), static_cast<float>(Forward.Z), 0.0f);
	Parameters.ViewSizeAndInvSize = FVector4f(static_cast<float>(View.SizeX), static_cast<float>(View.SizeY),
		1.0f / static_cast<float>(View.SizeX), 1.0f / static_cast<float>(View.SizeY));
	Parameters.TimeAndProjection = FVector4f(static_cast<float>(Family.Time), View.ViewMatrices.bPerspective ? 1.0f : 0.0f, 0.0f, 0.0f);
	Parameters.SkyColor = FVector4f(View.BackgroundColor.R, View.BackgroundColor.G, View.BackgroundColor.B, View.BackgroundColor.A);
	View.ViewUniformBuffer = TUniformBufferRef<FViewUniformShaderParameters>::CreateUniformBufferImmediate(Parameters,
		EUniformBufferUsage::UniformBuffer_SingleFrame)
								 .GetRHIRef();
}

// Collects at most MaxLights lights into one block used by every view. Lights past the limit are
// dropped in scene order, and a fallback sun, when needed, takes the first slot and leaves three
// for the scene.
void FSceneRenderer::BuildLightsUniformBuffer()
{
	FLightsUniformShaderParameters Parameters;
	Parameters.Ambient = FVector4f(AmbientIntensity, AmbientIntensity, AmbientIntensity, 1.0f);
	int32 Count = 0;
	const auto AddLight = [&Parameters, &Count](const FVector& Direction, const FLinearColor& Color, float Intensity, uint8 Mask) {
		if (Count >= MaxLights)
		{
			return;
		}
		const float Scale = Intensity * LightIntensityScale;
		Parameters.Direction[Count] =
			FVector4f(static_cast<float>(Direction.X), static_cast<float>(Direction.Y), static_cast<float>(Direction.Z), 0.0f);
		Parameters.Color[Count] = FVector4f(Color.R * Scale, Color.G * Scale, Color.B * Scale, 1.0f);
		// The mask travels with the light in the same slot, so Direction, Color and ChannelMask
		// must be written at one index before Count moves on.
		Parameters.ChannelMask[Count] = Mask;
		++Count;
	};
	const std::vector<FLightSceneProxy>& Lights = Scene->GetLights();
	// Bit 0 is the default channel. A hidden light, or one with mask 2, does not count, so the
	// fallback sun is still added beside it.
	const bool bAnyDefaultChannelLight = std::any_of(Lights.begin(), Lights.end(),
		[](const FLightSceneProxy& Light) { return Light.bVisible && (Light.LightingChannelMask & 1) != 0; });
	if (!bAnyDefaultChannelLight)
	{
		// A world without its own sun still shows its shapes: lights on other channels (a thumbnail's key light)
		// leave the default channel dark otherwise.
		AddLight(DefaultSunDirection, FLinearColor(1.0f, 0.98f, 0.92f, 1.0f), DefaultSunIntensity, 1);
	}
	for (const FLightSceneProxy& Light : Lights)
	{
		if (Light.bVisible)
		{
			AddLight(Light.Direction, Light.Color, Light.Intensity, Light.LightingChannelMask);
		}
	}
	// With lighting switched off no light is counted and ambient rises from 0.4 to 1. Slots
	// already filled are left in place, as Counts[0] is then zero.
	if (!Family.EngineShowFlags.Lighting)
	{
		Count = 0;
		Parameters.Ambient = FVector4f(1.0f, 1.0f, 1.0f, 1.0f);
	}
	Parameters.Counts[0] = static_cast<uint32>(Count);
	LightsUniformBuffer = TUniformBufferRef<FLightsUniformShaderParameters>::CreateUniformBufferImmediate(Parameters,
		EUniformBufferUsage::UniformBuffer_SingleFrame)
							  .GetRHIRef();
}

// Sets one bit per view in each primitive's mask, and merges the relevance of the views that pass.
// The vectors run parallel to the scene's primitive list, so GatherDrawItems must see that list
// unchanged.
void FSceneRenderer::ComputeVisibility()
{
	const std::vector<FPrimitiveSceneInfo*>& Primitives = Scene->GetPrimitives();
	VisibilityMaps.assign(Primitives.size(), 0);
	Relevances.assign(Primitives.size(), FPrimitiveViewRelevance());
	for (size_t Index = 0; Index < Primitives.size(); ++Index)
	{
		const FPrimitiveSceneProxy* Proxy = Primitives[Index]->Proxy;
		const FBoxSphereBounds& Bounds = Proxy->GetBounds();
		// The mask has 32 bits, so views past the first 32 get none.
		for (size_t ViewIndex = 0; ViewIndex < Family.Views.size() && ViewIndex < 32; ++ViewIndex)
		{
			const FSceneView& View = *Family.Views[ViewIndex];
			if (!Proxy->IsShown(&View))
			{
				continue;
			}
			// Both tests can only reject what lies wholly outside a frustum plane. The box test
			// catches long or flat bounds whose enclosing sphere still touches the frustum.
			if (!View.ViewFrustum.IntersectSphere(Bounds.Origin, Bounds.SphereRadius) ||
				!View.ViewFrustum.IntersectBox(Bounds.Origin, Bounds.BoxExtent))
			{
				continue;
			}
			const double MaxDistance = Proxy->GetMaxDrawDistance();
			// Measured to the near side of the sphere: with a limit of 1000, a centre 1200 away
			// and a radius of 300 give 900, so the primitive stays. A limit of zero or less means
			// no limit.
			if (MaxDistance > 0.0 && (Bounds.Origin - View.ViewLocation).Size() - Bounds.SphereRadius > MaxDistance)
			{
				continue;
			}
			const FPrimitiveViewRelevance Relevance = Proxy->GetViewRelevance(&View);
			if (!Relevance.bDrawRelevance || !Relevance.bRenderInMainPass)
			{
				continue;
			}
			VisibilityMaps[Index] |= 1u << ViewIndex;
			FPrimitiveViewRelevance& Combined = Relevances[Index];
			Combined.bStaticRelevance = Combined.bStaticRelevance || Relevance.bStaticRelevance;
			Combined.bDynamicRelevance = Combined.bDynamicRelevance || Relevance.bDynamicRelevance;
		}
		if (VisibilityMaps[Index] != 0)
		{
			++Stats.VisiblePrimitives;
		}
	}
}

// Tests the element's instances against the view and appends the survivors to InstanceIds, then
// records their offset and count in Item. Items must be culled one at a time, because the run is
// whatever was appended between the start and the end of this call.
void FSceneRenderer::CullSceneInstances(const FSceneView& View, const FMeshBatchElement& Element, const FPrimitiveSceneInfo& Info,
	float MaxStaticScreenSize, FDrawItem& Item)
{
	const FInstanceSceneDataBuffers* Buffers = Info.Proxy->GetInstanceSceneDataBuffers();
	const std::vector<float>& Transforms = Scene->GetInstanceTransformData();
	const uint32 Count = Info.NumInstanceSceneDataEntries;
	const FBoxSphereBounds& PrimitiveLocal = Info.Proxy->GetLocalBounds();
	// An element whose upper bound reaches the primitive's largest threshold has no upper limit,
	// so a very close instance does not vanish. Dynamic meshes pass 0 for MaxStaticScreenSize,
	// which lifts the upper limit for them altogether.
	const bool bNoUpperLimit = Element.MaxScreenSize <= 0.0f || Element.MaxScreenSize >= MaxStaticScreenSize;
	Item.InstanceIdsOffset = static_cast<uint32>(InstanceIds.size());
	const auto Consider = [&](uint32 Instance) {
		// Each instance takes 12 floats, a 3x4 matrix stored by rows with the translation in
		// elements 3, 7 and 11. With offset 5, instance 2 starts at float (5 + 2) * 12 = 84.
		const size_t Base = static_cast<size_t>(Info.InstanceSceneDataOffset + Instance) * 12;
		// An instance whose transform would run past the end of the scene's data is left out.
		if (Base + 12 > Transforms.size())
		{
			return;
		}
		const float* Rows = Transforms.data() + Base;
		FVector Center;
		FVector Extent;
		// Without bounds per instance, all instances share the primitive's local bounds.
		if (Buffers->GetInstanceLocalBounds().empty())
		{
			Center = PrimitiveLocal.Origin;
			Extent = PrimitiveLocal.BoxExtent;
		}
		else
		{
			const FRenderBounds Local = Buffers->GetInstanceLocalBounds(static_cast<int32>(Instance));
			Center = FVector(Local.GetCenter());
			Extent = FVector(Local.GetExtent());
		}
		const FVector World(Rows[0] * Center.X + Rows[1] * Center.Y + Rows[2] * Center.Z + Rows[3],
			Rows[4] * Center.X + Rows[5] * Center.Y + Rows[6] * Center.Z + Rows[7],
			Rows[8] * Center.X + Rows[9] * Center.Y + Rows[10] * Center.Z + Rows[11]);
		// The length of a matrix column is the scale along that local axis. Taking the largest
		// keeps the sphere big enough under uneven scale: extent (10, 10, 10) has length 17.3, and
		// scales of 1, 2 and 3 give a radius of about 52.
		double MaxScale = 0.0;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			MaxScale = std::max(MaxScale,
				std::sqrt(
					double(Rows[Axis]) * Rows[Axis] + double(Rows[4 + Axis]) * Rows[4 + Axis] + double(Rows[8 + Axis]) * Rows[8 + Axis]));
		}
		const double Radius = Extent.Size() * MaxScale;
		if (!View.ViewFrustum.IntersectSphere(World, Radius))
		{
			return;
		}
		if (Element.bForceInstanceCulling)
		{
			const float ScreenSize = View.ComputeBoundsScreenSize(World, Radius);
			// The range includes its minimum and excludes its maximum, so neighbouring LODs that
			// meet at 0.5 do not both draw an instance of exactly that size.
			if (ScreenSize < Element.MinScreenSize || (!bNoUpperLimit && ScreenSize >= Element.MaxScreenSize))
			{
				return;
			}
		}
		// The id counts from the start of the scene's instance data, not from this primitive, and
		// so names the same slot as the transform read above.
		InstanceIds.push_back(Info.InstanceSceneDataOffset + Instance);
	};
	// Runs are pairs of first and last index, both included. With 12 instances, the runs (2, 5)
	// and (9, 20) test 2 to 5 and 9 to 11. Without runs every instance is tested.
	if (Element.InstanceRuns && Element.NumInstanceRuns > 0)
	{
		for (uint32 Run = 0; Run < Element.NumInstanceRuns; ++Run)
		{
			const uint32 First = Element.InstanceRuns[Run * 2];
			const uint32 Last = std::min(Element.InstanceRuns[Run * 2 + 1], Count == 0 ? 0u : Count - 1);
			for (uint32 Instance = First; Instance <= Last && Instance < Count; ++Instance)
			{
				Consider(Instance);
			}
		}
	}
	else
	{
		for (uint32 Instance = 0; Instance < Count; ++Instance)
		{
			Consider(Instance);
		}
	}
	Item.NumVisibleInstances = static_cast<uint32>(InstanceIds.size()) - Item.InstanceIdsOffset;
}

// Turns each element of a mesh into a draw item for one view, shared by the static and dynamic
// paths. Elements with no visible instance leave no item.
void FSceneRenderer::AddElementItems(const FSceneView& View, const FMeshBatch& Mesh, const FPrimitiveSceneProxy* Proxy,
	const FPrimitiveSceneInfo* Info, float MaxStaticScreenSize, std::vector<FDrawItem>& Out)
{
	const FMaterialRenderProxy* Material = Mesh.MaterialRenderProxy ? Mesh.MaterialRenderProxy : FMaterialRenderProxy::GetDefaultSurface();
	for (size_t ElementIndex = 0; ElementIndex < Mesh.Elements.size(); ++ElementIndex)
	{
		const FMeshBatchElement& Element = Mesh.Elements[ElementIndex];
		FDrawItem Item;
		Item.Mesh = &Mesh;
		Item.ElementIndex = ElementIndex;
		Item.Proxy = Proxy;
		Item.Info = Info;
		Item.bTranslucent = Material->IsTranslucent();
		Item.Distance = Proxy ? (Proxy->GetBounds().Origin - View.ViewLocation).Size() : 0.0;
		if (IsSceneInstanced(Element, Info))
		{
			Item.bSceneInstances = true;
			CullSceneInstances(View, Element, *Info, MaxStaticScreenSize, Item);
			if (Item.NumVisibleInstances == 0)
			{
				continue;
			}
		}
		else if (Element.bFetchInstanceCountFromScene)
		{
			// Asked for the scene's instances, but the scene holds none for it (no GPU scene): nothing to draw.
			continue;
		}
		Out.push_back(Item);
		// Counts elements that reach a view's list, so a mesh seen by two views adds to it twice.
		// DrawItem may still skip some of them.
		++Stats.MeshBatches;
	}
}

// Builds the draw list of each view from the visibility masks, sorts it, and uploads the instance
// ids. Static meshes are picked by LOD per view, while dynamic ones are requested from the proxy
// and read back from the collector afterwards.
void FSceneRenderer::GatherDrawItems()
{
	const std::vector<FPrimitiveSceneInfo*>& Primitives = Scene->GetPrimitives();
	ViewItems.assign(Family.Views.size(), {});
	Collector = std::make_unique<FMeshElementCollector>(RHICmdList, static_cast<int32>(Family.Views.size()));
	for (size_t Index = 0; Index < Primitives.size(); ++Index)
	{
		const uint32 Visibility = VisibilityMaps[Index];
		if (Visibility == 0)
		{
			continue;
		}
		const FPrimitiveSceneInfo* Info = Primitives[Index];
		if (Relevances[Index].bStaticRelevance && !Info->StaticMeshes.empty())
		{
			// The largest threshold among the primitive's batches and elements, passed on so that
			// instance culling can recognise the most detailed range.
			float MaxScreenSize = 0.0f;
			for (const FStaticMeshBatch& Batch : Info->StaticMeshes)
			{
				MaxScreenSize = std::max(MaxScreenSize, Batch.ScreenSize);
				for (const FMeshBatchElement& Element : Batch.Mesh.Elements)
				{
					MaxScreenSize = std::max(MaxScreenSize, Element.MaxScreenSize);
				}
			}
			for (size_t ViewIndex = 0; ViewIndex < Family.Views.size(); ++ViewIndex)
			{
				if ((Visibility & (1u << ViewIndex)) == 0)
				{
					continue;
				}
				const FSceneView& View = *Family.Views[ViewIndex];
				// One LOD for the whole primitive, unless its batches cull and pick per instance: the LOD with the
				// smallest screen size that still covers the primitive's.
				const FBoxSphereBounds& Bounds = Info->Proxy->GetBounds();
				const float ScreenSize =
					View.ComputeBoundsScreenSize(Bounds.Origin, Bounds.SphereRadius) * Info->Proxy->GetLodScreenSizeScale();
				int32 ChosenLOD = -1;
				float ChosenSize = 0.0f;
				// With batches at 1.0, 0.5 and 0.2 and a primitive size of 0.3, the first two
				// cover it and 0.5 is the smaller, so that batch's LOD is chosen.
				for (const FStaticMeshBatch& Batch : Info->StaticMeshes)
				{
					if (Batch.ScreenSize >= ScreenSize && (ChosenLOD < 0 || Batch.ScreenSize < ChosenSize))
					{
						ChosenLOD = Batch.Mesh.LODIndex;
						ChosenSize = Batch.ScreenSize;
					}
				}
				// Nothing covers a primitive larger than all thresholds, for example size 1.4
				// against a top value of 1.0. The batch with the largest threshold is used then.
				if (ChosenLOD < 0)
				{
					for (const FStaticMeshBatch& Batch : Info->StaticMeshes)
					{
						if (ChosenLOD < 0 || Batch.ScreenSize > ChosenSize)
						{
							ChosenLOD = Batch.Mesh.LODIndex;
							ChosenSize = Batch.ScreenSize;
						}
					}
				}
				for (const FStaticMeshBatch& Batch : Info->StaticMeshes)
				{
					// The first element decides for the whole batch. Such batches are added at
					// every LOD, and CullSceneInstances then sorts the instances by their own
					// screen size.
					const bool bPerInstance = !Batch.Mesh.Elements.empty() && Batch.Mesh.Elements[0].bForceInstanceCulling;
					if (bPerInstance || Batch.Mesh.LODIndex == ChosenLOD)
					{
						AddElementItems(View, Batch.Mesh, Info->Proxy, Info, MaxScreenSize, ViewItems[ViewIndex]);
					}
				}
			}
		}
		if (Relevances[Index].bDynamicRelevance)
		{
			Collector->SetPrimitive(Info->Proxy);
			// One call serves all views in the mask, so the results are split by view only in the
			// loop below.
			Info->Proxy->GetDynamicMeshElements(Family.Views, Family, Visibility, *Collector);
		}
	}
	Collector->SetPrimitive(nullptr);
	for (size_t ViewIndex = 0; ViewIndex < Family.Views.size(); ++ViewIndex)
	{
		const FSceneView& View = *Family.Views[ViewIndex];
		for (const FMeshBatchAndRelevance& Batch : Collector->GetMeshBatches(static_cast<int32>(ViewIndex)))
		{
			// A batch without a proxy has no scene info either, so it cannot draw scene instances.
			const FPrimitiveSceneInfo* Info = Batch.PrimitiveSceneProxy ? Batch.PrimitiveSceneProxy->GetPrimitiveSceneInfo() : nullptr;
			AddElementItems(View, *Batch.Mesh, Batch.PrimitiveSceneProxy, Info, 0.0f, ViewItems[ViewIndex]);
		}
		// Opaque first in submission order; translucent after, far to near.
		std::stable_partition(ViewItems[ViewIndex].begin(), ViewItems[ViewIndex].end(),
			[](const FDrawItem& Item) { return !Item.bTranslucent; });
		// Valid as a split point because the partition has just put all translucent items at the
		// end.
		auto FirstTranslucent =
			std::find_if(ViewItems[ViewIndex].begin(), ViewItems[ViewIndex].end(), [](const FDrawItem& Item) { return Item.bTranslucent; });
		// Elements of one primitive share a distance, and the stable sort keeps them in submission
		// order.
		std::stable_sort(FirstTranslucent, ViewItems[ViewIndex].end(),
			[](const FDrawItem& A, const FDrawItem& B) { return A.Distance > B.Distance; });
	}
	// Uploaded after both static and dynamic items are in, since either kind can append ids. The
	// copy lets a dummy id be added for an empty list, so the buffer has at least one element,
	// without altering InstanceIds.
	std::vector<uint32> Ids = InstanceIds;
	if (Ids.empty())
	{
		Ids.push_back(0);
	}
	FBufferRHIRef IdsBuffer = RHICreateBuffer(RHICmdList,
		{"InstanceCulling.InstanceIds", Ids.size() * sizeof(uint32), 4, EBufferUsageFlags::ShaderResource | EBufferUsageFlags::Dynamic},
		Ids.data());
	InstanceIdsSRV = RHICreateShaderResourceView(RHICmdList, IdsBuffer, EPixelFormat::PF_R32_UINT);
}

// Sets the pipeline, streams, constants and textures for one item, draws it and adds it to the
// tallies. An item lacking a usable vertex factory, an index buffer or a shader program is skipped
// before any state is set, and is not tallied.
void FSceneRenderer::DrawItem(const FSceneView& View, const FDrawItem& Item)
{
	const FMeshBatch& Mesh = *Item.Mesh;
	const FMeshBatchElement& Element = Mesh.Elements[Item.ElementIndex];
	const FVertexFactory* VertexFactory = Mesh.VertexFactory;
	if (VertexFactory == nullptr || VertexFactory->GetDeclaration() == nullptr || VertexFactory->GetType() == nullptr ||
		Element.IndexBuffer == nullptr)
	{
		return;
	}
	const FMaterialRenderProxy* Material = Mesh.MaterialRenderProxy ? Mesh.MaterialRenderProxy : FMaterialRenderProxy::GetDefaultSurface();
	// A material without a uniform buffer is replaced as a whole, so shading model, culling,
	// blending and textures below all come from the default surface.
	if (Material->GetUniformBuffer() == nullptr)
	{
		Material = FMaterialRenderProxy::GetDefaultSurface();
	}
	FRHIGraphicsProgram* Program = FMeshPassShaderMap::Get().GetProgram(*VertexFactory->GetType(), Material->GetShadingModel());
	if (Program == nullptr)
	{
		return;
	}
	FGraphicsPipelineState Pipeline;
	Pipeline.Program = Program;
	Pipeline.VertexDeclaration = VertexFactory->GetDeclaration();
	Pipeline.PrimitiveType = Mesh.Type;
	Pipeline.bWireframe = Mesh.bWireframe;
	if (Material->IsTwoSided() || Mesh.bDisableBackfaceCulling)
	{
		Pipeline.CullMode = ERasterizerCullMode::CM_None;
	}
	else
	{
		// ReverseCulling swaps the culled winding, as mirrored transforms turn triangles inside
		// out.
		Pipeline.CullMode = Mesh.ReverseCulling ? ERasterizerCullMode::CM_CCW : ERasterizerCullMode::CM_CW;
	}
	if (Material->IsTranslucent())
	{
		Pipeline.BlendMode =
			Material->GetRenderData().Blend == EMaterialBlend::Additive ? EBlendModeRHI::Additive : EBlendModeRHI::AlphaBlend;
		// Translucent surfaces must not hide others drawn after them, so they leave depth
		// untouched.
		Pipeline.bDepthWrite = false;
	}
	RHICmdList.SetGraphicsPipelineState(Pipeline);
	const std::vector<FVertexFactory::FVertexStream>& Streams = VertexFactory->GetStreams();
	for (size_t Stream = 0; Stream < Streams.size(); ++Stream)
	{
		// The position in the list is the stream slot.
		RHICmdList.SetStreamSource(static_cast<uint32>(Stream), Streams[Stream].VertexBuffer.get(), Streams[Stream].Offset);
	}
	RHICmdList.SetUniformBuffer(View.ViewUniformBuffer.get());
	RHICmdList.SetUniformBuffer(LightsUniformBuffer.get());
	// A buffer set on the element wins over the proxy's own.
	const FRHIUniformBuffer* Primitive =
		Element.PrimitiveUniformBuffer ? Element.PrimitiveUniformBuffer : (Item.Proxy ? Item.Proxy->GetPrimitiveUniformBuffer() : nullptr);
	if (Primitive)
	{
		RHICmdList.SetUniformBuffer(Primitive);
	}
	RHICmdList.SetUniformBuffer(Material->GetUniformBuffer());
	uint32 NumInstances = Element.NumInstances;
	if (Item.bSceneInstances)
	{
		FInstanceCullingUniformShaderParameters Culling;
		Culling.InstanceIdsOffset = Item.InstanceIdsOffset;
		Culling.bUseInstanceIds = 1;
		FUniformBufferRHIRef Buffer = TUniformBufferRef<FInstanceCullingUniformShaderParameters>::CreateUniformBufferImmediate(Culling,
			EUniformBufferUsage::UniformBuffer_SingleDraw)
										  .GetRHIRef();
		RHICmdList.SetUniformBuffer(Buffer.get());
		FrameUniformBuffers.push_back(std::move(Buffer));
		NumInstances = Item.NumVisibleInstances;
	}
	else
	{
		RHICmdList.SetUniformBuffer(DisabledInstanceCulling.get());
	}
	// The instance views are set for every draw, with a placeholder where the scene has no data,
	// even if the draw ignores them.
	RHICmdList.SetShaderResourceView("GPUScene_InstanceIds", InstanceIdsSRV.get());
	RHICmdList.SetShaderResourceView("GPUScene_InstanceTransforms",
		Scene->GetInstanceTransformsSRV() ? Scene->GetInstanceTransformsSRV() : GetPlaceholderBufferSRV());
	RHICmdList.SetShaderResourceView("GPUScene_PrevInstanceTransforms",
		Scene->GetInstancePrevTransformsSRV() ? Scene->GetInstancePrevTransformsSRV() : GetPlaceholderBufferSRV());
	RHICmdList.SetShaderResourceView("GPUScene_InstanceCustomData",
		Scene->GetInstanceCustomDataSRV() ? Scene->GetInstanceCustomDataSRV() : GetPlaceholderBufferSRV());
	FMeshDrawShaderBindings Bindings;
	VertexFactory->GetElementShaderBindings(Element, Bindings);
	for (const FRHIUniformBuffer* Buffer : Bindings.GetUniformBuffers())
	{
		RHICmdList.SetUniformBuffer(Buffer);
	}
	for (const FMeshDrawShaderBindings::FResource& Resource : Bindings.GetResources())
	{
		if (Resource.View)
		{
			RHICmdList.SetShaderResourceView(Resource.Name, Resource.View);
		}
		else if (Resource.Texture)
		{
			RHICmdList.SetShaderTexture(Resource.Name, Resource.Texture);
		}
	}
	// Must keep the order and number of FMaterialRenderProxy::TextureSlots, because one index is
	// used for both.
	static const std::string SlotNames[] = {"Material_BaseColorTexture", "Material_TextureAtlas", "Material_Palette"};
	for (size_t Slot = 0; Slot < std::size(FMaterialRenderProxy::TextureSlots); ++Slot)
	{
		FTextureResource* Texture = Material->FindTexture(FMaterialRenderProxy::TextureSlots[Slot]);
		if (Texture && Texture->GetTextureRHI())
		{
			// Atlases and palettes are laid out in tiles: clamp so edges never wrap into the far side.
			RHICmdList.SetShaderTexture(SlotNames[Slot].c_str(), Texture->GetTextureRHI(), Texture->GetSamplerFilter(),
				Slot == 0 ? ESamplerAddress::AM_Wrap : ESamplerAddress::AM_Clamp);
		}
	}
	RHICmdList.DrawIndexedPrimitive(const_cast<FRHIBuffer*>(Element.IndexBuffer), static_cast<int32>(Element.BaseVertexIndex),
		Element.FirstIndex, Element.NumPrimitives, NumInstances);
	FRenderStats::FVertexFactoryTally& Tally = Stats.ByVertexFactory[VertexFactory->GetType()->GetName()];
	++Tally.DrawCalls;
	Tally.Instances += NumInstances;
	// Widened before multiplying: 100,000 triangles in 50,000 instances make 5 billion, more than
	// 32 bits hold.
	Tally.Triangles += static_cast<uint64>(Element.NumPrimitives) * NumInstances;
	// The set lasts the whole call, so a primitive drawn in several views or elements counts once
	// per vertex-factory type. Items without a proxy share one entry per type.
	const bool bFirstOfProxy = TalliedPrimitives.insert({VertexFactory->GetType(), Item.Proxy}).second;
	Tally.Primitives += bFirstOfProxy ? 1 : 0;
	if (Item.Proxy != nullptr)
	{
		FRenderStats::FVertexFactoryTally& Component = Stats.ByComponent[Item.Proxy->GetPrimitiveComponentId()];
		++Component.DrawCalls;
		Component.Instances += NumInstances;
		Component.Triangles += static_cast<uint64>(Element.NumPrimitives) * NumInstances;
		Component.Primitives += bFirstOfProxy ? 1 : 0;
	}
}

// Runs the stages in their required order. Without a scene, a target texture or a view it returns
// empty stats, with SceneRenders still 0 and no delegate broadcast.
FRenderStats FSceneRenderer::Render()
{
	// Real time, whatever clock the game runs on.
	const auto StartTime = std::chrono::steady_clock::now();
	Scene = Family.Scene;
	FRenderTarget* Target = Family.RenderTarget;
	if (Scene == nullptr || Target == nullptr || Target->GetRenderTargetTexture() == nullptr || Family.Views.empty())
	{
		return Stats;
	}
	// Copied by value, because the difference taken at the end needs the counters as they stood
	// here. Draws issued by the delegates fall inside that span too.
	const FRHIStats Before = GDynamicRHI ? GDynamicRHI->GetStats() : FRHIStats();
	Scene->PrepareForRender_RenderThread(RHICmdList);
	FRDGBuilder GraphBuilder(RHICmdList);
	FRendererModule::Get().GetOnPreSceneRender().Broadcast(GraphBuilder);
	if (GEngine)
	{
		GEngine->GetPreRenderDelegateEx().Broadcast(GraphBuilder);
	}

	for (const FSceneView* View : Family.Views)
	{
		// The family hands out const views, but SetupView has to store the uniform buffer in them.
		SetupView(*const_cast<FSceneView*>(View));
	}
	BuildLightsUniformBuffer();
	DisabledInstanceCulling = TUniformBufferRef<FInstanceCullingUniformShaderParameters>::CreateUniformBufferImmediate(
		FInstanceCullingUniformShaderParameters(), EUniformBufferUsage::UniformBuffer_SingleFrame)
								  .GetRHIRef();
	ComputeVisibility();
	GatherDrawItems();

	FRHIRenderPassInfo Pass;
	Pass.ColorTarget = Target->GetRenderTargetTexture();
	Pass.DepthTarget = Target->GetDepthTexture();
	Pass.bClearColor = true;
	// The target is cleared once for all views, so the first view's background fills any area
	// outside the viewports.
	Pass.ClearColor = Family.Views.front()->BackgroundColor;
	Pass.bClearDepth = true;
	RHICmdList.BeginRenderPass(Pass);
	for (size_t ViewIndex = 0; ViewIndex < Family.Views.size(); ++ViewIndex)
	{
		const FSceneView& View = *Family.Views[ViewIndex];
		RHICmdList.SetViewport(View.MinX, View.MinY, View.MinX + View.SizeX, View.MinY + View.SizeY);
		for (const FDrawItem& Item : ViewItems[ViewIndex])
		{
			DrawItem(View, Item);
		}
	}
	RHICmdList.EndRenderPass();

	FRendererModule::Get().GetOnPostSceneRender().Broadcast(GraphBuilder);
	if (GEngine)
	{
		GEngine->GetPostRenderDelegateEx().Broadcast(GraphBuilder);
	}
	// Dynamic draw items point at meshes obtained from the collector, so it is released only after
	// the pass.
	Collector.reset();
	FrameUniformBuffers.clear();
	if (GDynamicRHI)
	{
		const FRHIStats& After = GDynamicRHI->GetStats();
		Stats.DrawCalls = After.DrawCalls - Before.DrawCalls;
		Stats.Triangles = After.Primitives - Before.Primitives;
	}
	Stats.SceneRenders = 1;
	Stats.RenderMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - StartTime).count();
	return Stats;
}
} // namespace

// A new renderer per call means that ids, tallies and stats start out empty.
FRenderStats RenderSceneViewFamily(FRHICommandListImmediate& RHICmdList, FSceneViewFamily& Family)
{
	FSceneRenderer Renderer(RHICmdList, Family);
	return Renderer.Render();
}

/*
 * Draws static meshes and instanced static meshes from render data shared through the mesh cache.
 * The plain proxy submits static batches. The instanced one picks a path once, in its constructor:
 * with scene instances it publishes its transforms to the scene and submits static batches;
 * otherwise it uploads them to its own buffer and emits dynamic batches per view. View relevance,
 * resource creation and both draw methods follow that same flag, so they must be changed together.
 * FillBatch sets up what both kinds of batch have in common.
 */
#include "Proxies/StaticMeshSceneProxy.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "DynamicRHI.h"
#include "MeshElementCollector.h"
#include "PrimitiveSceneProxyFactory.h"
#include "RHICommandList.h"
#include "Scene.h"
#include "SceneView.h"

REGISTER_SCENE_PROXY_MAKER(UStaticMeshComponent, [](UPrimitiveComponent& Component) -> FPrimitiveSceneProxy* {
	UStaticMeshComponent& Mesh = static_cast<UStaticMeshComponent&>(Component);
	// A component without a mesh gets no proxy.
	return Mesh.GetStaticMesh() ? new FStaticMeshSceneProxy(Mesh) : nullptr;
});

REGISTER_SCENE_PROXY_MAKER(UInstancedStaticMeshComponent, [](UPrimitiveComponent& Component) -> FPrimitiveSceneProxy* {
	UInstancedStaticMeshComponent& Mesh = static_cast<UInstancedStaticMeshComponent&>(Component);
	// This maker outranks the static mesh one for instanced components, so a null here, for a
	// missing mesh or zero instances, means no proxy at all.
	return Mesh.GetStaticMesh() && Mesh.GetInstanceCount() > 0 ? new FInstancedStaticMeshSceneProxy(Mesh) : nullptr;
});

namespace
{
// Access tag of this proxy's instance-data writes.
constexpr uint32 InstancedMeshAccessTag = 0x15;
} // namespace

FStaticMeshSceneProxy::FStaticMeshSceneProxy(UStaticMeshComponent& Component)
	: FPrimitiveSceneProxy(&Component), RenderData(FStaticMeshRenderDataCache::Get().FindOrCreate(Component.GetStaticMesh()))
{
	if (RenderData)
	{
		// Materials are stored in section order, one per section, because FillBatch looks them up
		// by section index and not by material index.
		for (const FStaticMeshSection& Section : RenderData->Sections)
		{
			SectionMaterials.push_back(FMaterialRenderProxyCache::Get().FindOrCreate(Component.GetMaterial(Section.MaterialIndex)));
		}
	}
}

size_t FStaticMeshSceneProxy::GetTypeHash() const
{
	// Each proxy class has its own static, so the plain and instanced proxies report different
	// types.
	static const char UniquePointer = 0;
	return reinterpret_cast<size_t>(&UniquePointer);
}

FPrimitiveViewRelevance FStaticMeshSceneProxy::GetViewRelevance(const FSceneView* View) const
{
	FPrimitiveViewRelevance Relevance = FPrimitiveSceneProxy::GetViewRelevance(View);
	// Render data is null for a mesh without triangles, and then nothing is drawn. A missing view
	// or family skips the show-flag test.
	Relevance.bDrawRelevance = Relevance.bDrawRelevance && RenderData != nullptr &&
		(View == nullptr || View->Family == nullptr || View->Family->EngineShowFlags.StaticMeshes);
	Relevance.bStaticRelevance = true;
	Relevance.bDynamicRelevance = false;
	return Relevance;
}

void FStaticMeshSceneProxy::CreateRenderThreadResources(FRHICommandListBase& RHICmdList)
{
	if (RenderData)
	{
		// The data is shared between proxies, so this returns early when the cache's command or
		// another proxy has already initialised it.
		RenderData->InitResources(RHICmdList);
	}
}

void FStaticMeshSceneProxy::FillBatch(FMeshBatch& Mesh, const FStaticMeshSection& Section, const FVertexFactory* VertexFactory) const
{
	// The index comes from pointer arithmetic, so Section must be a reference into
	// RenderData->Sections; a copy would give a meaningless index.
	const size_t SectionIndex = static_cast<size_t>(&Section - RenderData->Sections.data());
	Mesh.VertexFactory = VertexFactory;
	Mesh.MaterialRenderProxy = SectionIndex < SectionMaterials.size() ? SectionMaterials[SectionIndex].get() : nullptr;
	Mesh.ReverseCulling = IsLocalToWorldDeterminantNegative();
	Mesh.CastShadow = CastsDynamicShadow();
	Mesh.LODIndex = 0;
	// Clamped to fit 8 bits: section 256 is stored as 255, not 0.
	Mesh.SegmentIndex = static_cast<uint8>(std::min<size_t>(SectionIndex, 255));
	FMeshBatchElement& Element = Mesh.Elements[0];
	Element.IndexBuffer = RenderData->Buffers.IndexBuffer.get();
	Element.FirstIndex = static_cast<uint32>(Section.FirstIndex);
	Element.NumPrimitives = static_cast<uint32>(Section.NumTriangles);
	Element.MinVertexIndex = 0;
	// An inclusive bound over the whole mesh, not the section's own range; an empty mesh gives 0
	// instead of wrapping.
	Element.MaxVertexIndex = RenderData->NumVertices > 0 ? RenderData->NumVertices - 1 : 0;
	Element.PrimitiveUniformBuffer = nullptr;
}

void FStaticMeshSceneProxy::DrawStaticElements(FStaticPrimitiveDrawInterface* PDI)
{
	if (!RenderData)
	{
		return;
	}
	for (const FStaticMeshSection& Section : RenderData->Sections)
	{
		FMeshBatch Mesh;
		FillBatch(Mesh, Section, &RenderData->VertexFactory);
		// The batch is a local that ends with this iteration, while the buffers, factory and
		// material it points to belong to the proxy's shared data.
		PDI->DrawMesh(Mesh, 1.0f);
	}
}

// ---- Instanced ----

FInstancedStaticMeshSceneProxy::FInstancedStaticMeshSceneProxy(UInstancedStaticMeshComponent& Component)
	: FStaticMeshSceneProxy(Component), bUseSceneInstances(UseGPUScene(GetMaxSupportedShaderPlatform(), GetMaxSupportedFeatureLevel()))
{
	// Instance transforms are relative to the component, so moving the component leaves this list
	// valid.
	for (const FTransform& Instance : Component.GetInstanceTransforms())
	{
		InstanceTransforms.emplace_back(Instance.ToMatrixWithScale());
	}
	if (UStaticMesh* Mesh = Component.GetStaticMesh())
	{
		MeshBounds = FRenderBounds(Mesh->GetBoundingBox());
	}
	if (bUseSceneInstances)
	{
		// The proxy hands over the address of its own member, so the instance data lives exactly
		// as long as the proxy.
		InstanceSceneData.bDeclaresLocalBounds = true;
		SetupInstanceSceneDataBuffers(&InstanceSceneData);
	}
}

size_t FInstancedStaticMeshSceneProxy::GetTypeHash() const
{
	static const char UniquePointer = 0;
	return reinterpret_cast<size_t>(&UniquePointer);
}

FPrimitiveViewRelevance FInstancedStaticMeshSceneProxy::GetViewRelevance(const FSceneView* View) const
{
	FPrimitiveViewRelevance Relevance = FStaticMeshSceneProxy::GetViewRelevance(View);
	Relevance.bDrawRelevance =
		Relevance.bDrawRelevance && (View == nullptr || View->Family == nullptr || View->Family->EngineShowFlags.InstancedStaticMeshes);
	// Exactly one of the two is set, which keeps the instances from being submitted through both
	// the static and the dynamic path.
	Relevance.bStaticRelevance = bUseSceneInstances;
	Relevance.bDynamicRelevance = !bUseSceneInstances;
	return Relevance;
}

// Publishes the full instance state between a begin and end pair that share one access tag. It
// runs when resources are created and again after each transform change, because the component's
// matrix is stored beside the instance transforms.
void FInstancedStaticMeshSceneProxy::WriteInstanceSceneData()
{
	const FInstanceDataAccessTag Tag(InstancedMeshAccessTag);
	FInstanceSceneDataBuffers::FWriteView Write = InstanceSceneData.BeginWriteAccess(Tag);
	Write.PrimitiveToRelativeWorld = GetLocalToWorld();
	Write.InstanceToPrimitiveRelative = InstanceTransforms;
	Write.PrevInstanceToPrimitiveRelative.clear();
	Write.InstanceCustomData.clear();
	Write.NumCustomDataFloats = 0;
	// One entry, the mesh's bounds, serves all instances, which is why the per-instance flag below
	// is false.
	Write.InstanceLocalBounds = {MeshBounds};
	Write.bHasPerInstanceLocalBounds = false;
	Write.bHasPrevTransforms = false;
	InstanceSceneData.EndWriteAccess(Tag);
}

void FInstancedStaticMeshSceneProxy::CreateRenderThreadResources(FRHICommandListBase& RHICmdList)
{
	FStaticMeshSceneProxy::CreateRenderThreadResources(RHICmdList);
	if (bUseSceneInstances)
	{
		// The scene's instance data replaces the private buffer, so the buffer, view and uniform
		// block stay null on this path.
		WriteInstanceSceneData();
		return;
	}
	std::vector<float> Rows;
	// Each instance takes three rows of four floats: 100 instances need 1200 floats, or 4800
	// bytes.
	Rows.reserve(InstanceTransforms.size() * 12);
	for (const FRenderTransform& Instance : InstanceTransforms)
	{
		float Shader[12];
		Instance.ToShaderRows(Shader);
		Rows.insert(Rows.end(), std::begin(Shader), std::end(Shader));
	}
	InstanceBuffer = RHICreateBuffer(RHICmdList,
		{GetResourceName() + ".Instances", Rows.size() * sizeof(float), 16,
			EBufferUsageFlags::ShaderResource | EBufferUsageFlags::VertexBuffer},
		Rows.data());
	// Each element of the view is one four-float row, so instance N starts at element 3 * N.
	InstanceSRV = RHICreateShaderResourceView(RHICmdList, InstanceBuffer, EPixelFormat::PF_A32B32G32R32F);
	FInstancedMeshVFParameters Parameters;
	Parameters.NumInstances = static_cast<uint32>(InstanceTransforms.size());
	Parameters.InstanceTransforms = InstanceSRV.get();
	InstancedMeshUniformBuffer = TUniformBufferRef<FInstancedMeshVFParameters>::CreateUniformBufferImmediate(Parameters,
		EUniformBufferUsage::UniformBuffer_MultiFrame)
									 .GetRHIRef();
}

void FInstancedStaticMeshSceneProxy::DestroyRenderThreadResources()
{
	// Dependents go first: the uniform block refers to the view, and the view to the buffer. The
	// mesh's render data is left alone because other proxies may share it.
	InstancedMeshUniformBuffer.reset();
	InstanceSRV.reset();
	InstanceBuffer.reset();
}

void FInstancedStaticMeshSceneProxy::OnTransformChanged(FRHICommandListBase& RHICmdList)
{
	// The private buffer needs no update here, since its rows are relative to the primitive and do
	// not contain the component's transform.
	if (bUseSceneInstances)
	{
		WriteInstanceSceneData();
	}
}

void FInstancedStaticMeshSceneProxy::DrawStaticElements(FStaticPrimitiveDrawInterface* PDI)
{
	// Without scene instances the batches come from GetDynamicMeshElements instead.
	if (!RenderData || !bUseSceneInstances)
	{
		return;
	}
	for (const FStaticMeshSection& Section : RenderData->Sections)
	{
		FMeshBatch Mesh;
		FillBatch(Mesh, Section, &RenderData->InstancedVertexFactory);
		FMeshBatchElement& Element = Mesh.Elements[0];
		Element.NumInstances = static_cast<uint32>(InstanceTransforms.size());
		// The count above is the full total; this flag makes the draw take its instance count from
		// the scene.
		Element.bFetchInstanceCountFromScene = true;
		PDI->DrawMesh(Mesh, 1.0f);
	}
}

void FInstancedStaticMeshSceneProxy::GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily,
	uint32 VisibilityMap, FMeshElementCollector& Collector) const
{
	// The uniform buffer exists only after CreateRenderThreadResources has taken the
	// private-buffer path, so nothing is emitted before that.
	if (!RenderData || bUseSceneInstances || !InstancedMeshUniformBuffer)
	{
		return;
	}
	for (size_t ViewIndex = 0; ViewIndex < Views.size(); ++ViewIndex)
	{
		// One bit per view: a map of 5 draws in views 0 and 2.
		if ((VisibilityMap & (1u << ViewIndex)) == 0)
		{
			continue;
		}
		for (const FStaticMeshSection& Section : RenderData->Sections)
		{
			FMeshBatch& Mesh = Collector.AllocateMesh();
			FillBatch(Mesh, Section, &RenderData->InstancedVertexFactory);
			FMeshBatchElement& Element = Mesh.Elements[0];
			Element.NumInstances = static_cast<uint32>(InstanceTransforms.size());
			// A raw pointer to the uniform block with the instance count and transforms; the proxy
			// keeps ownership and must outlive the batch.
			Element.UserData = InstancedMeshUniformBuffer.get();
			Collector.AddMesh(static_cast<int32>(ViewIndex), Mesh);
		}
	}
}

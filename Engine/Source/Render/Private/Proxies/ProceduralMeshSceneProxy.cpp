/*
 * Turns the sections of a procedural mesh component into buffers, vertex factories and materials,
 * and emits one mesh batch per section and visible view. The constructor gathers the drawable
 * sections and hands their streams to buffer objects without creating GPU resources.
 * CreateRenderThreadResources must then initialise them before GetDynamicMeshElements is used,
 * since the batches point straight at these buffers and factories. The batches hold raw pointers,
 * so the proxy has to outlive their use.
 */
#include "Proxies/ProceduralMeshSceneProxy.h"

#include "Components/ProceduralMeshComponent.h"
#include "MeshElementCollector.h"
#include "PrimitiveSceneProxyFactory.h"
#include "SceneView.h"

REGISTER_SCENE_PROXY_MAKER(UProceduralMeshComponent, [](UPrimitiveComponent& Component) -> FPrimitiveSceneProxy* {
	// The downcast holds because the factory calls this maker only for components whose class
	// derives from the registered one.
	return new FProceduralMeshSceneProxy(static_cast<UProceduralMeshComponent&>(Component));
});

FProceduralMeshSceneProxy::FProceduralMeshSceneProxy(UProceduralMeshComponent& Component) : FPrimitiveSceneProxy(&Component)
{
	const std::vector<FProcMeshSection>& Source = Component.GetProcMeshSections();
	for (size_t Index = 0; Index < Source.size(); ++Index)
	{
		const FProcMeshSection& Section = Source[Index];
		// Fewer than three indices cannot form a triangle. Skipped sections leave no entry, so
		// positions in Sections can differ from the component's section indices.
		if (Section.IsEmpty() || !Section.bSectionVisible || Section.Indices.size() < 3)
		{
			continue;
		}
		// The section's streams are already in the layout the buffers upload; they are shared, not copied.
		FLocalMeshSharedStreams Streams;
		const size_t NumVertices = Section.Positions.size();
		Streams.NumVertices = static_cast<uint32>(NumVertices);
		// Trailing indices that do not complete a triangle are dropped: 8 indices become 6, which
		// is 2 triangles.
		Streams.NumIndices = static_cast<uint32>(Section.Indices.size() - Section.Indices.size() % 3);
		Streams.Positions = Section.Positions.GetSharedBytes();
		Streams.TangentX = Section.TangentX.GetSharedBytes();
		Streams.TangentZ = Section.TangentZ.GetSharedBytes();
		Streams.bPackedTangents = true;
		Streams.UV0 = Section.UV0.GetSharedBytes();
		Streams.Colors = Section.Colors.GetSharedBytes();
		Streams.Indices = Section.Indices.GetSharedBytes();

		FSection& Target = Sections.emplace_back();
		Target.SectionIndex = static_cast<int32>(Index);
		// The count is read before Streams is moved into the buffers below.
		Target.NumTriangles = Streams.NumIndices / 3;
		Target.NumVertices = static_cast<uint32>(NumVertices);
		Target.Buffers = std::make_unique<FLocalMeshBuffers>(Component.GetName() + ".Section" + std::to_string(Index));
		Target.Buffers->SetSharedData(std::move(Streams));
		Target.VertexFactory = std::make_unique<FLocalVertexFactory>();
		// The component's index selects the material, so skipped sections do not shift it: if
		// section 0 is empty, section 1 becomes Sections[0] but still gets material 1.
		Target.Material = FMaterialRenderProxyCache::Get().FindOrCreate(Component.GetMaterial(static_cast<int32>(Index)));
	}
}

size_t FProceduralMeshSceneProxy::GetTypeHash() const
{
	// The address of this static is unique to the class, which makes it a type identifier without
	// any registration.
	static const char UniquePointer = 0;
	return reinterpret_cast<size_t>(&UniquePointer);
}

FPrimitiveViewRelevance FProceduralMeshSceneProxy::GetViewRelevance(const FSceneView* View) const
{
	FPrimitiveViewRelevance Relevance = FPrimitiveSceneProxy::GetViewRelevance(View);
	Relevance.bDynamicRelevance = true;
	Relevance.bStaticRelevance = false;
	return Relevance;
}

void FProceduralMeshSceneProxy::CreateRenderThreadResources(FRHICommandListBase& RHICmdList)
{
	for (FSection& Section : Sections)
	{
		// Order matters: the factory's data is made from the buffers, so they must be initialised
		// first.
		Section.Buffers->InitResource(RHICmdList);
		Section.VertexFactory->SetData(Section.Buffers->MakeVertexFactoryData());
		Section.VertexFactory->InitResource(RHICmdList);
	}
}

void FProceduralMeshSceneProxy::DestroyRenderThreadResources()
{
	for (FSection& Section : Sections)
	{
		// Released in reverse order of creation, so the factory goes before the buffers it refers
		// to.
		Section.VertexFactory->ReleaseResource();
		Section.Buffers->ReleaseResource();
	}
}

void FProceduralMeshSceneProxy::GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily,
	uint32 VisibilityMap, FMeshElementCollector& Collector) const
{
	for (size_t ViewIndex = 0; ViewIndex < Views.size(); ++ViewIndex)
	{
		// Bit N of the map stands for Views[N]: a map of 2 skips view 0 and draws in view 1.
		if ((VisibilityMap & (1u << ViewIndex)) == 0)
		{
			continue;
		}
		for (const FSection& Section : Sections)
		{
			FMeshBatch& Mesh = Collector.AllocateMesh();
			Mesh.VertexFactory = Section.VertexFactory.get();
			Mesh.MaterialRenderProxy = Section.Material.get();
			Mesh.ReverseCulling = IsLocalToWorldDeterminantNegative();
			Mesh.DepthPriorityGroup = GetDepthPriorityGroup(Views[ViewIndex]);
			Mesh.CastShadow = CastsDynamicShadow();
			// The field holds 8 bits, so section 300 is stored as 255 instead of wrapping to 44.
			Mesh.SegmentIndex = static_cast<uint8>(std::min(Section.SectionIndex, 255));
			FMeshBatchElement& Element = Mesh.Elements[0];
			Element.IndexBuffer = Section.Buffers->IndexBuffer.get();
			Element.FirstIndex = 0;
			Element.NumPrimitives = Section.NumTriangles;
			Element.MinVertexIndex = 0;
			// The maximum is inclusive: 24 vertices give 23. The zero check stops the unsigned
			// subtraction from wrapping.
			Element.MaxVertexIndex = Section.NumVertices > 0 ? Section.NumVertices - 1 : 0;
			Element.PrimitiveUniformBuffer = GetPrimitiveUniformBuffer();
			Collector.AddMesh(static_cast<int32>(ViewIndex), Mesh);
		}
	}
}

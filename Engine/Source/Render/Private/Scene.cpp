/*
 * Mirrors a world's primitives and lights for rendering. Game-thread calls record each component
 * in a map, copy what rendering needs and enqueue a command; the commands alone change Primitives
 * and Lights, in the order they were enqueued. Changes mostly set dirty flags, which
 * PrepareForRender_RenderThread settles before drawing: static meshes first, then the shared
 * instance tables, then the uniform buffers that hold offsets into those tables. Each proxy is
 * created on the game thread but deleted on the rendering side, and the scene itself goes the same
 * way through Release.
 */
#include "Scene.h"

#include "Components/LightComponent.h"
#include "Components/PrimitiveComponent.h"
#include "DynamicRHI.h"
#include "Engine/World.h"
#include "Engine/WorldDelegates.h"
#include "InstanceSceneData.h"
#include "MeshElementCollector.h"
#include "PrimitiveSceneProxy.h"
#include "PrimitiveSceneProxyFactory.h"
#include "RenderCommands.h"
#include "RenderLog.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FPrimitiveUniformShaderParameters, "Primitive");

namespace
{
// Receives the batches a proxy emits from DrawStaticElements and appends them to the caller's
// vector, which must outlive it. Batches without a vertex factory or elements are dropped here, so
// later passes do not meet them.
class FStaticMeshGatherer final : public FStaticPrimitiveDrawInterface
{
public:
	explicit FStaticMeshGatherer(std::vector<FStaticMeshBatch>& InOut) : Out(InOut) {}
	void DrawMesh(const FMeshBatch& Mesh, float ScreenSize) override
	{
		if (Mesh.VertexFactory == nullptr || Mesh.Elements.empty())
		{
			return;
		}
		Out.push_back({Mesh, ScreenSize});
	}

private:
	std::vector<FStaticMeshBatch>& Out;
};

FBoxSphereBounds ComputeLocalBounds(UPrimitiveComponent& Primitive)
{
	// Bounds taken under an identity transform are the bounds in the primitive's own space.
	return Primitive.CalcBounds(FTransform::Identity);
}

// The world transforms of Count instances (instance x primitive, composed in double) as the shader's rows: three
// float4 each, the c-th holding output component c's factors of x, y, z and its offset.
void WriteWorldRows(const FRenderTransform* Instances, size_t Count, const FMatrix& PrimitiveToWorld, float* Out)
{
	// Row-vector layout: rows 0 to 2 hold the images of the x, y and z axes, row 3 the
	// translation.
	const auto& P = PrimitiveToWorld.M;
	// Compared exactly, as a near-identity matrix must still take the full path. The translation
	// is not tested, because the short path adds it.
	if (P[0][0] == 1.0 && P[0][1] == 0.0 && P[0][2] == 0.0 && P[1][0] == 0.0 && P[1][1] == 1.0 && P[1][2] == 0.0 && P[2][0] == 0.0 &&
		P[2][1] == 0.0 && P[2][2] == 1.0)
	{
		// A primitive that only moves (instances given in world space): the same sums without the zero terms.
		for (size_t Instance = 0; Instance < Count; ++Instance, Out += 12)
		{
			const FRenderTransform& Local = Instances[Instance];
			for (int32 Column = 0; Column < 3; ++Column)
			{
				Out[Column * 4 + 0] = Local.TransformRows[0][Column];
				Out[Column * 4 + 1] = Local.TransformRows[1][Column];
				Out[Column * 4 + 2] = Local.TransformRows[2][Column];
				// Summed in double and rounded once at the end, so a large primitive offset does
				// not first swallow the small instance offset.
				Out[Column * 4 + 3] = static_cast<float>(static_cast<double>(Local.Origin[Column]) + P[3][Column]);
			}
		}
		return;
	}
	for (size_t Instance = 0; Instance < Count; ++Instance, Out += 12)
	{
		const FRenderTransform& Local = Instances[Instance];
		for (int32 Column = 0; Column < 3; ++Column)
		{
			const double P0 = P[0][Column];
			const double P1 = P[1][Column];
			const double P2 = P[2][Column];
			for (int32 Row = 0; Row < 3; ++Row)
			{
				const FVector3f& R = Local.TransformRows[Row];
				// Dot product of the instance's row with one column of the primitive's matrix. For
				// a primitive scaled by 2 and an unrotated, unscaled instance, row 0 and column 0
				// give 1 * 2 + 0 + 0 = 2 in Out[0].
				Out[Column * 4 + Row] = static_cast<float>(R.X * P0 + R.Y * P1 + R.Z * P2);
			}
			const FVector3f& O = Local.Origin;
			// The instance origin is scaled and rotated by the primitive before its translation is
			// added: origin x 3, scale 2 and translation 10 give 16.
			Out[Column * 4 + 3] = static_cast<float>(O.X * P0 + O.Y * P1 + O.Z * P2 + P[3][Column]);
		}
	}
}
} // namespace

FScene::FScene(UWorld* InWorld) : World(InWorld), bUseGPUScene(UseGPUScene(GetMaxSupportedShaderPlatform(), GetMaxSupportedFeatureLevel()))
{
	// The lambda holds a raw pointer to this scene, so the handle has to be removed before the
	// scene is deleted; Release does that.
	WorldDestroyHandle = FWorldDelegates::OnPreWorldFinishDestroy.AddLambda([this](UWorld* Destroyed) {
		if (Destroyed == World)
		{
			Release();
		}
	});
}

// Runs inside the DeleteScene command, on the rendering side. It frees the primitives that were
// not removed one by one; each proxy drops its render resources before it is deleted.
FScene::~FScene()
{
	for (FPrimitiveSceneInfo* Info : Primitives)
	{
		Info->Proxy->DestroyRenderThreadResources();
		delete Info->Proxy;
		delete Info;
	}
	Primitives.clear();
}

FScene* FScene::FromWorld(const UWorld* InWorld)
{
	// A null world, a world without a scene and a scene of another class all give null;
	// AllocateScene tells the last two apart by looking at World->Scene itself.
	return InWorld ? dynamic_cast<FScene*>(InWorld->Scene) : nullptr;
}

void FScene::Release()
{
	FWorldDelegates::OnPreWorldFinishDestroy.Remove(WorldDestroyHandle);
	for (auto& [Key, Entry] : GameThreadPrimitives)
	{
		// A component may be gone already, or may point to a newer proxy than this entry's; in
		// both cases there is nothing to clear.
		if (UPrimitiveComponent* Component = Entry.Component.Get(); Component && Component->SceneProxy == Entry.Proxy)
		{
			Component->SceneProxy = nullptr;
		}
	}
	GameThreadPrimitives.clear();
	GameThreadLights.clear();
	if (World && World->Scene == this)
	{
		World->Scene = nullptr;
	}
	World = nullptr;
	// Deletion is queued behind the commands already enqueued with this scene captured, so those
	// still find it alive. Nothing may use the scene after Release returns, nor enqueue further
	// work on it.
	FScene* Self = this;
	ENQUEUE_RENDER_COMMAND(DeleteScene)([Self](FRHICommandListImmediate&) { delete Self; });
}

// ---- Primitives (game thread) ----

void FScene::AddPrimitive(UPrimitiveComponent* Primitive)
{
	if (Primitive == nullptr)
	{
		return;
	}
	// Adding a component again replaces its proxy: the old one is queued for removal before the
	// new one is queued for adding.
	if (GameThreadPrimitives.count(Primitive))
	{
		RemovePrimitive(Primitive);
	}
	FPrimitiveSceneProxy* Proxy = FPrimitiveSceneProxyFactory::CreateSceneProxy(*Primitive);
	// A component that gets no proxy stays out of the map, so later transform updates and removals
	// for it return early.
	if (Proxy == nullptr)
	{
		return;
	}
	Primitive->SceneProxy = Proxy;
	GameThreadPrimitives[Primitive] = {Primitive, Proxy};
	// Transform and bounds are copied now and captured by value, so the command does not read the
	// component while the game thread may be changing it.
	const FMatrix LocalToWorld = Primitive->GetComponentTransform().ToMatrixWithScale();
	const FBoxSphereBounds Bounds = Primitive->Bounds;
	const FBoxSphereBounds LocalBounds = ComputeLocalBounds(*Primitive);
	ENQUEUE_RENDER_COMMAND(AddPrimitiveCommand)
	([this, Proxy, LocalToWorld, Bounds, LocalBounds](
		 FRHICommandListImmediate& RHICmdList) { AddPrimitive_RenderThread(RHICmdList, Proxy, LocalToWorld, Bounds, LocalBounds); });
}

void FScene::RemovePrimitive(UPrimitiveComponent* Primitive)
{
	// A component that was not added, null included, is not in the map and is ignored.
	auto Found = GameThreadPrimitives.find(Primitive);
	if (Found == GameThreadPrimitives.end())
	{
		return;
	}
	FPrimitiveSceneProxy* Proxy = Found->second.Proxy;
	// Cleared only if it is still this entry's proxy, so a pointer set by someone else is kept.
	if (Primitive->SceneProxy == Proxy)
	{
		Primitive->SceneProxy = nullptr;
	}
	GameThreadPrimitives.erase(Found);
	// From here the command owns the proxy and deletes it; earlier commands that captured it run
	// first.
	ENQUEUE_RENDER_COMMAND(RemovePrimitiveCommand)([this, Proxy](FRHICommandListImmediate&) { RemovePrimitive_RenderThread(Proxy); });
}

void FScene::UpdatePrimitiveTransform(UPrimitiveComponent* Primitive)
{
	auto Found = GameThreadPrimitives.find(Primitive);
	if (Found == GameThreadPrimitives.end())
	{
		return;
	}
	FPrimitiveSceneProxy* Proxy = Found->second.Proxy;
	const FMatrix LocalToWorld = Primitive->GetComponentTransform().ToMatrixWithScale();
	const FBoxSphereBounds Bounds = Primitive->Bounds;
	const FBoxSphereBounds LocalBounds = ComputeLocalBounds(*Primitive);
	ENQUEUE_RENDER_COMMAND(UpdatePrimitiveTransformCommand)
	([this, Proxy, LocalToWorld, Bounds, LocalBounds](FRHICommandListImmediate& RHICmdList) {
		FPrimitiveSceneInfo* Info = FindInfo(Proxy);
		if (Info == nullptr)
		{
			return;
		}
		// Must be read before SetTransform_RenderThread overwrites it, or the previous and current
		// transforms would be equal and the motion lost.
		Info->PrevLocalToWorld = Proxy->GetLocalToWorld();
		Proxy->SetTransform_RenderThread(LocalToWorld, Bounds, LocalBounds);
		Info->bNeedsUniformBufferUpdate = true;
		// Called last, so the proxy sees its new transform and bounds.
		Proxy->OnTransformChanged(RHICmdList);
	});
}

// ---- Lights (game thread) ----

FLightSceneProxy FScene::MakeLightProxy(const ULightComponent& Light)
{
	FLightSceneProxy Proxy;
	// Serves as an identity that the light commands compare; they do not read the component
	// through it.
	Proxy.ComponentKey = &Light;
	Proxy.Direction = Light.GetDirection().GetSafeNormal();
	// A zero vector has no direction to normalise, so such a light points straight down.
	if (Proxy.Direction.IsNearlyZero())
	{
		Proxy.Direction = FVector(0.0, 0.0, -1.0);
	}
	// LightColor is stored in sRGB, while the proxy keeps linear values.
	Proxy.Color = FLinearColor::FromSRGBColor(Light.LightColor);
	Proxy.Intensity = Light.Intensity;
	Proxy.LightingChannelMask = Light.GetLightingChannelMask();
	Proxy.bCastShadows = Light.CastShadows;
	Proxy.bVisible = Light.IsVisible();
	return Proxy;
}

void FScene::AddLight(ULightComponent* Light)
{
	if (Light == nullptr)
	{
		return;
	}
	GameThreadLights[Light] = Light;
	const FLightSceneProxy Proxy = MakeLightProxy(*Light);
	ENQUEUE_RENDER_COMMAND(AddLightCommand)
	([this, Proxy](FRHICommandListImmediate&) {
		// Erasing the old entry first keeps one proxy per light when a light is added twice; the
		// re-added light moves to the end of the list.
		std::erase_if(Lights, [&Proxy](const FLightSceneProxy& Existing) { return Existing.ComponentKey == Proxy.ComponentKey; });
		Lights.push_back(Proxy);
	});
}

void FScene::RemoveLight(ULightComponent* Light)
{
	// Nothing erased means the light was not registered, so no command is needed.
	if (GameThreadLights.erase(Light) == 0)
	{
		return;
	}
	const void* Key = Light;
	ENQUEUE_RENDER_COMMAND(RemoveLightCommand)
	([this, Key](FRHICommandListImmediate&) {
		std::erase_if(Lights, [Key](const FLightSceneProxy& Existing) { return Existing.ComponentKey == Key; });
	});
}

void FScene::UpdateLight(ULightComponent* Light)
{
	// Updates for a light that is not registered are dropped instead of adding it.
	if (!GameThreadLights.count(Light))
	{
		return;
	}
	const FLightSceneProxy Proxy = MakeLightProxy(*Light);
	ENQUEUE_RENDER_COMMAND(UpdateLightCommand)
	([this, Proxy](FRHICommandListImmediate&) {
		for (FLightSceneProxy& Existing : Lights)
		{
			if (Existing.ComponentKey == Proxy.ComponentKey)
			{
				// Overwritten in place, so the light keeps its position in the list, unlike in
				// AddLight.
				Existing = Proxy;
			}
		}
	});
}

// ---- Rendering side ----

FPrimitiveSceneInfo* FScene::FindInfo(const FPrimitiveSceneProxy* Proxy) const
{
	// The link is set by AddPrimitive_RenderThread, so a lookup needs no search through
	// Primitives.
	return Proxy ? Proxy->GetPrimitiveSceneInfo() : nullptr;
}

void FScene::AddPrimitive_RenderThread(FRHICommandListBase& RHICmdList, FPrimitiveSceneProxy* Proxy, const FMatrix& LocalToWorld,
	const FBoxSphereBounds& Bounds, const FBoxSphereBounds& LocalBounds)
{
	auto* Info = new FPrimitiveSceneInfo();
	Info->Proxy = Proxy;
	// A new primitive has no earlier position; starting both transforms equal gives it no motion
	// at first.
	Info->PrevLocalToWorld = LocalToWorld;
	// The order matters: the proxy is linked to its scene info and given its transform before it
	// creates resources, so it can use both while doing so.
	Proxy->SetSceneInfo_RenderThread(this, Info);
	Proxy->SetTransform_RenderThread(LocalToWorld, Bounds, LocalBounds);
	Proxy->CreateRenderThreadResources(RHICmdList);
	Primitives.push_back(Info);
	bInstanceLayoutDirty = true;
	// Builds a first buffer with the instance offsets known so far. If the next layout changes
	// them, UpdateInstanceData_RenderThread flags the primitive for another one.
	UpdateUniformBuffer_RenderThread(*Info);
}

void FScene::RemovePrimitive_RenderThread(FPrimitiveSceneProxy* Proxy)
{
	FPrimitiveSceneInfo* Info = FindInfo(Proxy);
	auto Found = std::find(Primitives.begin(), Primitives.end(), Info);
	if (Found != Primitives.end())
	{
		Primitives.erase(Found);
	}
	// The revision check in UpdateInstanceData_RenderThread sees only the primitives that remain,
	// so a removal that leaves a gap in the tables has to be flagged here. A primitive without
	// entries leaves none.
	if (Info && Info->NumInstanceSceneDataEntries > 0)
	{
		bInstanceLayoutDirty = true;
	}
	Proxy->DestroyRenderThreadResources();
	delete Proxy;
	delete Info;
}

void FScene::UpdatePrimitiveTransform_RenderThread(FPrimitiveSceneProxy* Proxy, const FBoxSphereBounds& WorldBounds,
	const FBoxSphereBounds& LocalBounds, const FMatrix& LocalToWorld, const FMatrix& PrevLocalToWorld)
{
	FPrimitiveSceneInfo* Info = FindInfo(Proxy);
	if (Info == nullptr)
	{
		return;
	}
	// Unlike UpdatePrimitiveTransform, the caller supplies the previous transform, so it need not
	// be the one the proxy currently holds.
	Info->PrevLocalToWorld = PrevLocalToWorld;
	Proxy->SetTransform_RenderThread(LocalToWorld, WorldBounds, LocalBounds);
	Info->bNeedsUniformBufferUpdate = true;
}

void FScene::RequestStaticMeshUpdate_RenderThread(FPrimitiveSceneProxy* Proxy)
{
	if (FPrimitiveSceneInfo* Info = FindInfo(Proxy))
	{
		// Only marks the primitive; the gathering waits for PrepareForRender_RenderThread, so
		// several requests before a render cost one gather.
		Info->bNeedsStaticMeshUpdate = true;
	}
}

void FScene::UpdateUniformBuffer_RenderThread(FPrimitiveSceneInfo& Info)
{
	const FPrimitiveSceneProxy& Proxy = *Info.Proxy;
	FPrimitiveUniformShaderParameters Parameters;
	Parameters.LocalToWorld = FMatrix44f(Proxy.GetLocalToWorld());
	Parameters.WorldToLocal = FMatrix44f(Proxy.GetLocalToWorld().Inverse());
	const FBoxSphereBounds& Bounds = Proxy.GetBounds();
	Parameters.ObjectWorldPositionAndRadius = FVector4f(static_cast<float>(Bounds.Origin.X), static_cast<float>(Bounds.Origin.Y),
		static_cast<float>(Bounds.Origin.Z), static_cast<float>(Bounds.SphereRadius));
	Parameters.LightingChannelMask = Proxy.GetLightingChannelMask();
	Parameters.InstanceSceneDataOffset = Info.InstanceSceneDataOffset;
	Parameters.NumInstanceSceneDataEntries = Info.NumInstanceSceneDataEntries;
	Parameters.InstanceCustomDataCount = Info.NumCustomDataFloats;
	Parameters.InstanceCustomDataOffset = Info.InstanceCustomDataOffset;
	const std::vector<float>& Custom = Proxy.GetCustomPrimitiveData();
	// Sixteen floats fill four float4 values and anything beyond is ignored. Index 6, for example,
	// lands in vector 1, component 2.
	for (size_t Index = 0; Index < Custom.size() && Index < 16; ++Index)
	{
		Parameters.CustomPrimitiveData[Index / 4][static_cast<int32>(Index % 4)] = Custom[Index];
	}
	// Each update makes a new buffer instead of writing into the old one. It is created for
	// multi-frame use because it is kept until the primitive is flagged again.
	Info.Proxy->SetPrimitiveUniformBuffer_RenderThread(TUniformBufferRef<FPrimitiveUniformShaderParameters>::CreateUniformBufferImmediate(
		Parameters, EUniformBufferUsage::UniformBuffer_MultiFrame)
														   .GetRHIRef());
	Info.bNeedsUniformBufferUpdate = false;
}

void FScene::UpdateInstanceData_RenderThread(FRHICommandListBase& RHICmdList)
{
	if (!bUseGPUScene)
	{
		return;
	}
	// Layout changes are flagged directly, while changed instance contents show up as a revision
	// that differs from the uploaded one. One difference is enough to rebuild the tables for the
	// whole scene.
	bool bChanged = bInstanceLayoutDirty;
	for (FPrimitiveSceneInfo* Info : Primitives)
	{
		const FInstanceSceneDataBuffers* Buffers = Info->Proxy->GetInstanceSceneDataBuffers();
		// All bits set stands for a primitive without instance buffers. The same value is stored
		// after an upload, so it compares equal next time and does not force a rebuild each frame.
		const uint64 Revision = Buffers ? Buffers->GetRevision() : ~0ull;
		if (Revision != Info->UploadedInstanceRevision)
		{
			bChanged = true;
		}
	}
	if (!bChanged)
	{
		return;
	}
	// The whole table is laid out again: primitives in scene order, their instances back to back. The tables keep
	// their storage, so a frame with the same instance count writes them in place without clearing them first.
	size_t NumInstances = 0;
	size_t NumCustomFloats = 0;
	for (FPrimitiveSceneInfo* Info : Primitives)
	{
		const FInstanceSceneDataBuffers* Buffers = Info->Proxy->GetInstanceSceneDataBuffers();
		// This test has to match the one in the loop below: the tables are sized from the
		// primitives counted here and then written through raw pointers, so an uncounted primitive
		// would write past the end.
		if (Buffers != nullptr && !Buffers->IsBeingWritten())
		{
			NumInstances += static_cast<size_t>(Buffers->GetNumInstances());
			NumCustomFloats +=
				static_cast<size_t>(std::max(Buffers->GetNumCustomDataFloats(), 0)) * static_cast<size_t>(Buffers->GetNumInstances());
		}
	}
	// Twelve floats per instance are the three float4 rows that WriteWorldRows produces.
	InstanceTransformData.resize(NumInstances * 12);
	InstancePrevTransformData.resize(NumInstances * 12);
	InstanceCustomData.resize(NumCustomFloats);
	size_t NextInstance = 0;
	size_t NextCustom = 0;
	for (FPrimitiveSceneInfo* Info : Primitives)
	{
		const FInstanceSceneDataBuffers* Buffers = Info->Proxy->GetInstanceSceneDataBuffers();
		// Kept to find out after the layout whether the uniform buffer still holds the right
		// values.
		const uint32 OldOffset = Info->InstanceSceneDataOffset;
		const uint32 OldCount = Info->NumInstanceSceneDataEntries;
		const uint32 OldCustomOffset = Info->InstanceCustomDataOffset;
		const uint32 OldCustomCount = Info->NumCustomDataFloats;
		Info->UploadedInstanceRevision = Buffers ? Buffers->GetRevision() : ~0ull;
		if (Buffers == nullptr || Buffers->IsBeingWritten())
		{
			Info->InstanceSceneDataOffset = 0;
			Info->NumInstanceSceneDataEntries = 0;
			Info->NumCustomDataFloats = 0;
		}
		else
		{
			const size_t Count = static_cast<size_t>(Buffers->GetNumInstances());
			// Offsets count instances, not floats. Primitives with 3, 0 and 5 instances get
			// offsets 0, 3 and 3, and the third one's rows start at float 36.
			Info->InstanceSceneDataOffset = static_cast<uint32>(NextInstance);
			Info->NumInstanceSceneDataEntries = static_cast<uint32>(Count);
			Info->InstanceCustomDataOffset = static_cast<uint32>(NextCustom);
			const size_t NumFloats = static_cast<size_t>(std::max(Buffers->GetNumCustomDataFloats(), 0));
			Info->NumCustomDataFloats = static_cast<uint32>(NumFloats);
			float* Rows = InstanceTransformData.data() + NextInstance * 12;
			float* PrevRows = InstancePrevTransformData.data() + NextInstance * 12;
			WriteWorldRows(Buffers->GetInstanceTransforms().data(), Count, Buffers->GetPrimitiveToWorld(), Rows);
			if (Buffers->UsesPrevTransforms())
			{
				WriteWorldRows(Buffers->GetPrevInstanceTransforms().data(), Count, Buffers->GetPrevPrimitiveToWorld(), PrevRows);
			}
			else if (Count > 0)
			{
				// Without previous transforms the current rows are repeated, so the instances show
				// no motion.
				std::memcpy(PrevRows, Rows, Count * 12 * sizeof(float));
			}
			const std::vector<float>& Custom = Buffers->GetInstanceCustomData();
			const size_t Wanted = NumFloats * Count;
			// The source may hold fewer floats than the layout promises. With 2 floats for each of
			// 4 instances, 8 are wanted; if 6 exist, 6 are copied and the last 2 become zero.
			const size_t Copied = std::min(Wanted, Custom.size());
			if (Copied > 0)
			{
				std::memcpy(InstanceCustomData.data() + NextCustom, Custom.data(), Copied * sizeof(float));
			}
			// The table keeps its storage between rebuilds, so a gap left unfilled would show
			// values from an earlier layout.
			std::fill(InstanceCustomData.begin() + static_cast<std::ptrdiff_t>(NextCustom + Copied),
				InstanceCustomData.begin() + static_cast<std::ptrdiff_t>(NextCustom + Wanted), 0.0f);
			NextInstance += Count;
			NextCustom += Wanted;
		}
		// A primitive added, removed or resized earlier in the order shifts those behind it, so
		// they need new uniform buffers too. Where only contents changed, the offsets match and
		// the buffers stay.
		if (OldOffset != Info->InstanceSceneDataOffset || OldCount != Info->NumInstanceSceneDataEntries ||
			OldCustomOffset != Info->InstanceCustomDataOffset || OldCustomCount != Info->NumCustomDataFloats)
		{
			Info->bNeedsUniformBufferUpdate = true;
		}
	}
	bInstanceLayoutDirty = false;
	// Never empty, so the views always exist for shaders that declare them.
	static const float Zeros[12] = {};
	const auto Upload = [&RHICmdList](const char* Name, const std::vector<float>& Data, uint32 Stride, EPixelFormat Format,
							FBufferRHIRef& Buffer, FShaderResourceViewRHIRef& View) {
		// An empty table still gets one element of zeros: 4 floats for a stride of 16, 1 for a
		// stride of 4. Zeros must stay at least that long.
		const size_t Floats = Data.empty() ? Stride / sizeof(float) : Data.size();
		Buffer = RHICreateBuffer(RHICmdList,
			{Name, Floats * sizeof(float), Stride, EBufferUsageFlags::ShaderResource | EBufferUsageFlags::Dynamic},
			Data.empty() ? Zeros : Data.data());
		View = RHICreateShaderResourceView(RHICmdList, Buffer, Format);
	};
	// Each view element is one float4 row, so instance 5 occupies elements 15 to 17.
	Upload("GPUScene.InstanceTransforms", InstanceTransformData, 16, EPixelFormat::PF_A32B32G32R32F, InstanceTransformsBuffer,
		InstanceTransformsSRV);
	Upload("GPUScene.PrevInstanceTransforms", InstancePrevTransformData, 16, EPixelFormat::PF_A32B32G32R32F, InstancePrevTransformsBuffer,
		InstancePrevTransformsSRV);
	Upload("GPUScene.InstanceCustomData", InstanceCustomData, 4, EPixelFormat::PF_R32_FLOAT, InstanceCustomDataBuffer,
		InstanceCustomDataSRV);
}

void FScene::PrepareForRender_RenderThread(FRHICommandListBase& RHICmdList)
{
	for (FPrimitiveSceneInfo* Info : Primitives)
	{
		if (Info->bNeedsStaticMeshUpdate)
		{
			// The gatherer only appends, so without this the old batches would stay in the list
			// beside the new ones.
			Info->StaticMeshes.clear();
			FStaticMeshGatherer Gatherer(Info->StaticMeshes);
			Info->Proxy->DrawStaticElements(&Gatherer);
			Info->bNeedsStaticMeshUpdate = false;
			++NumStaticMeshGathers;
		}
	}
	// Has to come before the uniform buffer loop, because it assigns the instance offsets those
	// buffers contain and flags the primitives whose offsets moved. The other way round, a frame
	// would draw with offsets into the previous layout.
	UpdateInstanceData_RenderThread(RHICmdList);
	for (FPrimitiveSceneInfo* Info : Primitives)
	{
		if (Info->bNeedsUniformBufferUpdate)
		{
			UpdateUniformBuffer_RenderThread(*Info);
		}
	}
}

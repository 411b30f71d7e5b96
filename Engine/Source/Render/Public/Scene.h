// A world's scene on the rendering side: the primitives' proxies with their cached (static) mesh batches, the
// lights, and the instance data of instanced primitives (the GPU-scene path, when UseGPUScene allows it): every
// instance's current and previous world transform and its custom floats. The game thread adds, moves and removes
// primitives and lights through it (FSceneInterface); each change reaches the rendering side as a render command,
// in order. Made with FRendererModule::AllocateScene, which hangs it on the
// world; released with the world (or FRendererModule::RemoveScene).
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "GpuBufferView.h"
#include "MeshBatch.h"
#include "SceneInterface.h"
#include "UObject/WeakObjectPtr.h"
#include "UniformBuffer.h"

#include <memory>
#include <unordered_map>
#include <vector>

class FPrimitiveSceneProxy;
class FRHICommandListBase;
class FScene;
class ULightComponent;

struct FStaticMeshBatch
{
	FMeshBatch Mesh;
	float ScreenSize = 0.0f;
};

// The scene's record of one primitive (rendering side).
class FPrimitiveSceneInfo
{
public:
	FPrimitiveSceneProxy* Proxy = nullptr;
	std::vector<FStaticMeshBatch> StaticMeshes;
	bool bNeedsStaticMeshUpdate = true;
	bool bNeedsUniformBufferUpdate = true;
	// Where the primitive's instances sit in the scene's instance data (count 0: not instanced there).
	uint32 InstanceSceneDataOffset = 0;
	uint32 NumInstanceSceneDataEntries = 0;
	uint32 InstanceCustomDataOffset = 0;
	uint32 NumCustomDataFloats = 0;
	FMatrix PrevLocalToWorld;
	uint64 UploadedInstanceRevision = ~0ull;
};

// A light as the renderer sees it (rendering side).
struct FLightSceneProxy
{
	const void* ComponentKey = nullptr;
	// The direction the light travels (unit length).
	FVector Direction = FVector(0.0, 0.0, -1.0);
	FLinearColor Color = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f);
	float Intensity = 10.0f;
	uint8 LightingChannelMask = 1;
	bool bCastShadows = true;
	bool bVisible = true;
};

class FScene final : public FSceneInterface
{
public:
	// Game thread; use FRendererModule::AllocateScene.
	explicit FScene(UWorld* InWorld);
	~FScene() override;
	FScene(const FScene&) = delete;
	FScene& operator=(const FScene&) = delete;

	// ---- Game thread ----
	void AddPrimitive(UPrimitiveComponent* Primitive) override;
	void RemovePrimitive(UPrimitiveComponent* Primitive) override;
	void UpdatePrimitiveTransform(UPrimitiveComponent* Primitive) override;
	UWorld* GetWorld() const override { return World; }
	void AddLight(ULightComponent* Light);
	void RemoveLight(ULightComponent* Light);
	void UpdateLight(ULightComponent* Light);
	int32 GetNumPrimitives_GameThread() const { return static_cast<int32>(GameThreadPrimitives.size()); }
	int32 GetNumLights_GameThread() const { return static_cast<int32>(GameThreadLights.size()); }
	// The scene of a world, or null when it has none (or one that is not this renderer's).
	static FScene* FromWorld(const UWorld* World);
	// Detaches from the world: every component's proxy is dropped, then the scene itself (by a render command).
	void Release();

	// ---- Rendering side ----
	const std::vector<FPrimitiveSceneInfo*>& GetPrimitives() const { return Primitives; }
	const std::vector<FLightSceneProxy>& GetLights() const { return Lights; }
	bool UsesGPUScene() const { return bUseGPUScene; }
	// A proxy moved itself (new bounds and transform, e.g. from new instance data).
	void UpdatePrimitiveTransform_RenderThread(FPrimitiveSceneProxy* Proxy, const FBoxSphereBounds& WorldBounds,
		const FBoxSphereBounds& LocalBounds, const FMatrix& LocalToWorld, const FMatrix& PrevLocalToWorld);
	// The proxy's cached batches are gathered again before the next render.
	void RequestStaticMeshUpdate_RenderThread(FPrimitiveSceneProxy* Proxy);
	// Before a render: gathers static batches, uploads instance data, rebuilds primitive uniform blocks.
	void PrepareForRender_RenderThread(FRHICommandListBase& RHICmdList);
	FRHIShaderResourceView* GetInstanceTransformsSRV() const { return InstanceTransformsSRV.get(); }
	FRHIShaderResourceView* GetInstancePrevTransformsSRV() const { return InstancePrevTransformsSRV.get(); }
	FRHIShaderResourceView* GetInstanceCustomDataSRV() const { return InstanceCustomDataSRV.get(); }
	// Scene instance index -> world transform rows (3 float4), as uploaded.
	const std::vector<float>& GetInstanceTransformData() const { return InstanceTransformData; }
	// The same for the previous frame's world transforms (the current ones for primitives that declare none).
	const std::vector<float>& GetInstancePrevTransformData() const { return InstancePrevTransformData; }
	uint32 GetNumSceneInstances() const { return static_cast<uint32>(InstanceTransformData.size() / 12); }
	uint64 GetNumStaticMeshGathers() const { return NumStaticMeshGathers; }

private:
	friend class FSceneReleaser;

	struct FGameThreadPrimitive
	{
		TWeakObjectPtr<UPrimitiveComponent> Component;
		FPrimitiveSceneProxy* Proxy = nullptr;
	};

	void AddPrimitive_RenderThread(FRHICommandListBase& RHICmdList, FPrimitiveSceneProxy* Proxy, const FMatrix& LocalToWorld,
		const FBoxSphereBounds& Bounds, const FBoxSphereBounds& LocalBounds);
	void RemovePrimitive_RenderThread(FPrimitiveSceneProxy* Proxy);
	FPrimitiveSceneInfo* FindInfo(const FPrimitiveSceneProxy* Proxy) const;
	void UpdateInstanceData_RenderThread(FRHICommandListBase& RHICmdList);
	void UpdateUniformBuffer_RenderThread(FPrimitiveSceneInfo& Info);
	static FLightSceneProxy MakeLightProxy(const ULightComponent& Light);

	UWorld* World = nullptr;
	bool bUseGPUScene = false;
	FDelegateHandle WorldDestroyHandle;

	// Game thread.
	std::unordered_map<const UPrimitiveComponent*, FGameThreadPrimitive> GameThreadPrimitives;
	std::unordered_map<const ULightComponent*, TWeakObjectPtr<ULightComponent>> GameThreadLights;

	// Rendering side.
	std::vector<FPrimitiveSceneInfo*> Primitives;
	std::vector<FLightSceneProxy> Lights;
	bool bInstanceLayoutDirty = true;
	std::vector<float> InstanceTransformData;
	std::vector<float> InstancePrevTransformData;
	std::vector<float> InstanceCustomData;
	FBufferRHIRef InstanceTransformsBuffer;
	FShaderResourceViewRHIRef InstanceTransformsSRV;
	FBufferRHIRef InstancePrevTransformsBuffer;
	FShaderResourceViewRHIRef InstancePrevTransformsSRV;
	FBufferRHIRef InstanceCustomDataBuffer;
	FShaderResourceViewRHIRef InstanceCustomDataSRV;
	uint64 NumStaticMeshGathers = 0;
};

// The rendering side's copy of a primitive component. Constructed on the game thread from the component (it may
// read the component only there), then handed to the scene, which owns it on the rendering side until the
// component's render state goes. Proxies say how they are relevant to a view and emit mesh batches: cached ones
// through DrawStaticElements (gathered again when the scene is asked to) and per-view ones through
// GetDynamicMeshElements.
#pragma once

#include "CoreMinimal.h"
#include "MeshBatch.h"
#include "UniformBuffer.h"

#include <memory>
#include <string>
#include <vector>

class FInstanceSceneDataBuffers;
class FMeshElementCollector;
class FPrimitiveSceneInfo;
class FRHICommandListBase;
class FScene;
class FSceneView;
class FSceneViewFamily;
class FStaticPrimitiveDrawInterface;
class UPrimitiveComponent;

struct FPrimitiveViewRelevance
{
	bool bDrawRelevance = false;
	bool bShadowRelevance = false;
	bool bStaticRelevance = false;
	bool bDynamicRelevance = false;
	bool bRenderInMainPass = true;
	bool bRenderInDepthPass = true;
	bool bRenderCustomDepth = false;
	bool bUsesLightingChannels = false;
	bool bTranslucentSelfShadow = false;
	bool bVelocityRelevance = false;
	bool bOpaque = true;
	bool bMasked = false;
	bool bTranslucency = false;
};

// Layout of the "Primitive" uniform block (std140).
struct alignas(16) FPrimitiveUniformShaderParameters
{
	FMatrix44f LocalToWorld;
	FMatrix44f WorldToLocal;
	// xyz: bounds origin, w: sphere radius.
	FVector4f ObjectWorldPositionAndRadius;
	// Bits of the lighting channels the primitive is in.
	uint32 LightingChannelMask = 1;
	// First entry and count of the primitive's instances in the scene's instance data (count 0: none).
	uint32 InstanceSceneDataOffset = 0;
	uint32 NumInstanceSceneDataEntries = 0;
	uint32 InstanceCustomDataCount = 0;
	FVector4f CustomPrimitiveData[4];
	// First float of the primitive's instances in the scene's custom data (x; yzw unused).
	uint32 InstanceCustomDataOffset = 0;
	uint32 Padding[3] = {};
};

class FPrimitiveSceneProxy
{
public:
	// Game thread. ResourceName names the proxy in logs and draw records.
	explicit FPrimitiveSceneProxy(const UPrimitiveComponent* InComponent, std::string InResourceName = std::string());
	virtual ~FPrimitiveSceneProxy();
	FPrimitiveSceneProxy(const FPrimitiveSceneProxy&) = delete;
	FPrimitiveSceneProxy& operator=(const FPrimitiveSceneProxy&) = delete;

	// One value per proxy class.
	virtual size_t GetTypeHash() const = 0;
	virtual uint32 GetMemoryFootprint() const = 0;

	virtual void DrawStaticElements(FStaticPrimitiveDrawInterface* PDI) {}
	// Views whose bit is set in VisibilityMap see this primitive.
	virtual void GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily,
		uint32 VisibilityMap, FMeshElementCollector& Collector) const
	{
	}
	virtual FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const;
	virtual bool CanBeOccluded() const { return true; }
	virtual bool GetInstanceDrawDistanceMinMax(FVector2f& OutDistanceMinMax) const { return false; }
	virtual float GetLodScreenSizeScale() const { return 1.0f; }
	virtual float GetGpuLodInstanceRadius() const { return 0.0f; }

	// Rendering side, when the scene takes the proxy / lets it go.
	virtual void CreateRenderThreadResources(FRHICommandListBase& RHICmdList) {}
	virtual void DestroyRenderThreadResources() {}
	// Rendering side, after the scene moved the primitive.
	virtual void OnTransformChanged(FRHICommandListBase& RHICmdList) {}

	// ---- State the scene keeps up to date (rendering side) ----
	const FMatrix& GetLocalToWorld() const { return LocalToWorld; }
	const FBoxSphereBounds& GetBounds() const { return Bounds; }
	const FBoxSphereBounds& GetLocalBounds() const { return LocalBounds; }
	bool IsLocalToWorldDeterminantNegative() const { return bIsLocalToWorldDeterminantNegative; }
	const FRHIUniformBuffer* GetPrimitiveUniformBuffer() const { return PrimitiveUniformBuffer.get(); }
	FPrimitiveSceneInfo* GetPrimitiveSceneInfo() const { return PrimitiveSceneInfo; }
	FScene* GetScene() const { return Scene; }

	// ---- Settings copied from the component ----
	const void* GetPrimitiveComponentId() const { return ComponentKey; }
	const void* GetOwnerId() const { return OwnerKey; }
	const std::string& GetResourceName() const { return ResourceName; }
	const std::string& GetOwnerName() const { return OwnerName; }
	bool IsShown(const FSceneView* View) const;
	bool IsVisibleInGame() const { return bVisible; }
	bool CastsDynamicShadow() const { return bCastDynamicShadow; }
	bool IsMovable() const { return bMovable; }
	bool ShouldRenderInMainPass() const { return bRenderInMainPass; }
	bool ShouldRenderInDepthPass() const { return bRenderInDepthPass; }
	bool ShouldRenderCustomDepth() const { return bRenderCustomDepth; }
	bool HasCustomDepth() const { return bRenderCustomDepth; }
	bool IsOccluder() const { return bUseAsOccluder; }
	bool CastsTranslucentShadowAsTranslucent() const { return false; }
	uint8 GetLightingChannelMask() const { return LightingChannelMask; }
	static constexpr uint8 DefaultLightingChannelMask = 1;
	uint8 GetDepthPriorityGroup(const FSceneView* View) const { return DepthPriorityGroup; }
	uint8 GetStaticDepthPriorityGroup() const { return DepthPriorityGroup; }
	float GetMinDrawDistance() const { return MinDrawDistance; }
	float GetMaxDrawDistance() const { return MaxDrawDistance; }
	bool AlwaysHasVelocity() const { return bAlwaysHasVelocity; }
	bool DrawsVelocity() const { return bAlwaysHasVelocity || bMovable; }
	const std::vector<float>& GetCustomPrimitiveData() const { return CustomPrimitiveData; }

	// ---- Instance data (the scene's GPU-scene path) ----
	// Registers the buffers the scene reads this primitive's instances from; null: one implicit instance.
	void SetupInstanceSceneDataBuffers(FInstanceSceneDataBuffers* InBuffers) { InstanceSceneDataBuffers = InBuffers; }
	FInstanceSceneDataBuffers* GetInstanceSceneDataBuffers() const { return InstanceSceneDataBuffers; }
	bool SupportsInstanceDataBuffer() const { return InstanceSceneDataBuffers != nullptr; }

	// Scene bookkeeping (rendering side).
	void SetTransform_RenderThread(const FMatrix& InLocalToWorld, const FBoxSphereBounds& InBounds, const FBoxSphereBounds& InLocalBounds);
	void SetPrimitiveUniformBuffer_RenderThread(FUniformBufferRHIRef InBuffer) { PrimitiveUniformBuffer = std::move(InBuffer); }
	void SetSceneInfo_RenderThread(FScene* InScene, FPrimitiveSceneInfo* InInfo)
	{
		Scene = InScene;
		PrimitiveSceneInfo = InInfo;
	}

protected:
	// Subclasses set these in their constructors.
	bool bAlwaysHasVelocity = false;
	bool bVFRequiresPrimitiveUniformBuffer = true;
	bool bSupportsGPUScene = false;
	bool bHasPerInstanceCustomData = false;
	bool bHasPerInstanceLocalBounds = false;
	bool bHasPerInstanceDynamicData = false;

private:
	std::string ResourceName;
	std::string OwnerName;
	const void* ComponentKey = nullptr;
	const void* OwnerKey = nullptr;
	FMatrix LocalToWorld;
	FBoxSphereBounds Bounds;
	FBoxSphereBounds LocalBounds;
	bool bIsLocalToWorldDeterminantNegative = false;
	bool bVisible = true;
	bool bCastDynamicShadow = true;
	bool bMovable = true;
	bool bRenderInMainPass = true;
	bool bRenderInDepthPass = true;
	bool bRenderCustomDepth = false;
	bool bUseAsOccluder = false;
	uint8 LightingChannelMask = DefaultLightingChannelMask;
	uint8 DepthPriorityGroup = SDPG_World;
	float MinDrawDistance = 0.0f;
	float MaxDrawDistance = 0.0f;
	std::vector<float> CustomPrimitiveData;
	FUniformBufferRHIRef PrimitiveUniformBuffer;
	FPrimitiveSceneInfo* PrimitiveSceneInfo = nullptr;
	FScene* Scene = nullptr;
	FInstanceSceneDataBuffers* InstanceSceneDataBuffers = nullptr;
};

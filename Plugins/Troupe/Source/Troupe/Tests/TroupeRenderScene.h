// Fixture of the Troupe drawing tests: an RHI of the chosen backend (commands inline), an engine with the Troupe
// module, a game world with a scene and the code-built humanoid, and helpers to place instances, run frames and
// render a view into a small target.
#pragma once

#include "DynamicRHI.h"
#include "Engine/GameInstance.h"
#include "Scene.h"
#include "TextureResource.h"
#include "TroupeHumanoid.h"
#include "TroupeTestWorld.h"

#include <memory>

class FTroupeVertexFactory;
class UTroupeClusterComponent;
#include <vector>

class FTroupeRenderScene
{
public:
	// bLegacy forces the per-view path (bForceLegacyMode) for proxies made while the fixture lives.
	FTroupeRenderScene(ERHIBackend Backend, bool bLegacy);
	~FTroupeRenderScene();
	FTroupeRenderScene(const FTroupeRenderScene&) = delete;
	FTroupeRenderScene& operator=(const FTroupeRenderScene&) = delete;

	bool IsReady() const { return bReady; }

	FTroupeInstanceHandle Spawn(const FVector& Location, const FRotator& Rotation = FRotator::ZeroRotator,
		const FVector& Scale = FVector(1.0));
	// One engine frame: Troupe's passes, then the end-of-frame sends.
	void Tick(float DeltaSeconds = 1.0f / 30.0f);
	// Renders from Location looking along Rotation into a Size x Size target; pixels top row first.
	std::vector<FColor> Render(const FVector& Location, const FRotator& Rotation, int32 Size = 64);
	// The last cluster component of any description (the scenes place one cluster), null when there is none.
	const UTroupeClusterComponent* FindClusterComponent() const;
	// The humanoid's vertex factory of its first LOD for the LOD's influence count.
	const FTroupeVertexFactory* GetLOD0Factory() const;

	static inline const FLinearColor Background = FLinearColor(0.1f, 0.2f, 0.3f, 1.0f);

	FTestOuter Outer;
	std::unique_ptr<FTroupeTestEngine> Engine;
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	FScene* Scene = nullptr;
	ATroupeWorld* Troupe = nullptr;
	FTroupeHumanoidAssets Humanoid;

private:
	bool bReady = false;
	bool bPreviousLegacy = false;
};

// Pixels that are not the background.
int32 CountCoveredPixels(const std::vector<FColor>& Pixels);

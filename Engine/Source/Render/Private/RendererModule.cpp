/*
 * Ties worlds to renderer scenes, hands view families to the render commands and keeps the drawing
 * statistics. BeginRenderingViewFamily refreshes the caches on the calling thread, then enqueues
 * the drawing, whose stats go into both the current frame and the running total.
 * EndFrame_RenderThread publishes the current frame as the last one, so GetLastFrameStats reports
 * a finished frame. StatsMutex guards these counters between the rendering side and the getters.
 */
#include "RendererModule.h"

#include "Components/ActorComponent.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/Actor.h"
#include "MaterialRenderProxy.h"
#include "MeshPassShaderMap.h"
#include "Proxies/StaticMeshRenderData.h"
#include "RenderCommands.h"
#include "RenderLog.h"
#include "Scene.h"
#include "SceneRendering.h"
#include "SceneView.h"
#include "TextureResource.h"

void FRenderStats::Add(const FRenderStats& Other)
{
	DrawCalls += Other.DrawCalls;
	Triangles += Other.Triangles;
	VisiblePrimitives += Other.VisiblePrimitives;
	MeshBatches += Other.MeshBatches;
	SceneRenders += Other.SceneRenders;
	RenderMilliseconds += Other.RenderMilliseconds;
	for (const auto& [Name, Tally] : Other.ByVertexFactory)
	{
		// A missing key starts from a default tally, so a name found only in Other is carried
		// over.
		FVertexFactoryTally& Into = ByVertexFactory[Name];
		Into.DrawCalls += Tally.DrawCalls;
		Into.Instances += Tally.Instances;
		Into.Triangles += Tally.Triangles;
		Into.Primitives += Tally.Primitives;
	}
	for (const auto& [Component, Tally] : Other.ByComponent)
	{
		FVertexFactoryTally& Into = ByComponent[Component];
		Into.DrawCalls += Tally.DrawCalls;
		Into.Instances += Tally.Instances;
		Into.Triangles += Tally.Triangles;
		Into.Primitives += Tally.Primitives;
	}
}

FRendererModule& FRendererModule::Get()
{
	static FRendererModule* Module = new FRendererModule();
	return *Module;
}

FScene* FRendererModule::AllocateScene(UWorld* World)
{
	if (World == nullptr)
	{
		return nullptr;
	}
	if (FScene* Existing = FScene::FromWorld(World))
	{
		return Existing;
	}
	if (World->Scene != nullptr)
	{
		UE_LOG(LogRender, Warning, "World %s already has a scene of another renderer", World->GetName());
		return nullptr;
	}
	auto* Scene = new FScene(World);
	World->Scene = Scene;
	// The scene is already set on the world, so it can be found while render state is recreated.
	// Components are collected first so that recreating them cannot disturb the actor and
	// component lists being walked.
	std::vector<UActorComponent*> Components;
	for (AActor* Actor : TActorRange<AActor>(World))
	{
		for (UActorComponent* Component : Actor->GetComponents())
		{
			if (IsValid(Component) && Component->IsRegistered() && Component->ShouldCreateRenderState())
			{
				Components.push_back(Component);
			}
		}
	}
	for (UActorComponent* Component : Components)
	{
		Component->RecreateRenderState_Concurrent();
	}
	return Scene;
}

void FRendererModule::RemoveScene(UWorld* World)
{
	if (FScene* Scene = FScene::FromWorld(World))
	{
		// Also clears the world's pointer and enqueues the scene's deletion, so Scene must not be
		// used afterwards.
		Scene->Release();
	}
}

void FRendererModule::RefreshRenderingCaches()
{
	FTextureResourceCache::Get().Sweep();
	FStaticMeshRenderDataCache::Get().Sweep();
	FMaterialRenderProxyCache::Get().Refresh();
}

void FRendererModule::BeginRenderingViewFamily(std::unique_ptr<FSceneViewFamilyContext> Family)
{
	if (!Family)
	{
		return;
	}
	RefreshRenderingCaches();
	// Shared ownership lets a copyable command keep the family alive until it has run.
	std::shared_ptr<FSceneViewFamilyContext> Shared(std::move(Family));
	ENQUEUE_RENDER_COMMAND(RenderViewFamily)
	([Shared](FRHICommandListImmediate& RHICmdList) { FRendererModule::Get().RenderViewFamily_RenderThread(RHICmdList, *Shared); });
}

void FRendererModule::RenderViewFamily_RenderThread(FRHICommandListImmediate& RHICmdList, FSceneViewFamily& Family)
{
	// Drawing happens outside the lock, which covers only the additions and so does not hold up
	// the getters.
	const FRenderStats Stats = RenderSceneViewFamily(RHICmdList, Family);
	std::lock_guard<std::mutex> Lock(StatsMutex);
	CurrentFrame.Add(Stats);
	Total.Add(Stats);
}

void FRendererModule::BeginFrame_RenderThread()
{
	std::lock_guard<std::mutex> Lock(StatsMutex);
	// Drops whatever was added since the last EndFrame_RenderThread from the per-frame count; it
	// stays in Total.
	CurrentFrame = FRenderStats();
}

void FRendererModule::EndFrame_RenderThread()
{
	{
		std::lock_guard<std::mutex> Lock(StatsMutex);
		LastFrame = CurrentFrame;
		CurrentFrame = FRenderStats();
		++FramesRendered;
	}
	GFrameNumberRenderThread.fetch_add(1);
}

FRenderStats FRendererModule::GetLastFrameStats() const
{
	std::lock_guard<std::mutex> Lock(StatsMutex);
	return LastFrame;
}

FRenderStats FRendererModule::GetTotalStats() const
{
	std::lock_guard<std::mutex> Lock(StatsMutex);
	return Total;
}

uint64 FRendererModule::GetFramesRendered() const
{
	std::lock_guard<std::mutex> Lock(StatsMutex);
	return FramesRendered;
}

void FRendererModule::ReleaseRenderResources_RenderThread()
{
	FMeshPassShaderMap::Get().Reset();
}

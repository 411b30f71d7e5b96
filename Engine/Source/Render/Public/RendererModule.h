// The renderer: makes scenes for worlds, renders view families (the player's view, scene captures) and keeps the
// frame structure. Every scene render broadcasts the pre-render delegates, draws, then broadcasts the post-render
// delegates (the module's own and, when an engine exists, GEngine's), all on the rendering side. Frames are
// bracketed by BeginFrame/EndFrame on the rendering side; EndFrame advances GFrameNumberRenderThread.
//
// Threads: AllocateScene, RemoveScene, BeginRenderingViewFamily and the cache refresh run on the game thread; the
// rest on the rendering side.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <mutex>

class FRHICommandListImmediate;
class FScene;
class FSceneViewFamily;
class FSceneViewFamilyContext;
class UWorld;

// What the render delegates receive: the command list the scene render draws with.
class FRDGBuilder
{
public:
	explicit FRDGBuilder(FRHICommandListImmediate& InRHICmdList) : RHICmdList(InRHICmdList) {}
	FRHICommandListImmediate& RHICmdList;
};

// Totals of one scene render, or of everything rendered in one frame.
struct FRenderStats
{
	uint64 DrawCalls = 0;
	uint64 Triangles = 0;
	uint64 VisiblePrimitives = 0;
	uint64 MeshBatches = 0;
	uint64 SceneRenders = 0;
	double RenderMilliseconds = 0.0;
	// What the draws of each vertex-factory type drew: draw calls, instances, triangles and distinct primitives.
	struct FVertexFactoryTally
	{
		uint64 DrawCalls = 0;
		uint64 Instances = 0;
		uint64 Triangles = 0;
		uint64 Primitives = 0;
	};
	std::map<std::string, FVertexFactoryTally> ByVertexFactory;
	// The same per drawn component (the proxy's component key); Primitives counts its vertex-factory types.
	std::unordered_map<const void*, FVertexFactoryTally> ByComponent;

	void Add(const FRenderStats& Other);
};

class FRendererModule
{
public:
	DECLARE_MULTICAST_DELEGATE_OneParam(FOnSceneRender, FRDGBuilder&);

	static FRendererModule& Get();

	// Game thread: a scene for World (hung on UWorld::Scene), with every primitive and light already registered in
	// the world added to it. The world's existing scene when it has one of ours.
	FScene* AllocateScene(UWorld* World);
	// Game thread: detaches and frees the world's scene (also done when the world is destroyed).
	void RemoveScene(UWorld* World);

	// Game thread: refreshes material and texture data that changed, then queues the family's render. The family
	// is kept until it has rendered.
	void BeginRenderingViewFamily(std::unique_ptr<FSceneViewFamilyContext> Family);
	// Game thread, once a frame before rendering (BeginRenderingViewFamily calls it too).
	void RefreshRenderingCaches();

	// Rendering side.
	void RenderViewFamily_RenderThread(FRHICommandListImmediate& RHICmdList, FSceneViewFamily& Family);
	void BeginFrame_RenderThread();
	void EndFrame_RenderThread();
	// Totals of the last ended frame and of everything since the start (any thread).
	FRenderStats GetLastFrameStats() const;
	FRenderStats GetTotalStats() const;
	uint64 GetFramesRendered() const;

	// Rendering side, around every scene render.
	FOnSceneRender& GetOnPreSceneRender() { return OnPreSceneRender; }
	FOnSceneRender& GetOnPostSceneRender() { return OnPostSceneRender; }

	// Rendering side: drops compiled programs and cached GPU objects (before RHIExit).
	void ReleaseRenderResources_RenderThread();

private:
	FOnSceneRender OnPreSceneRender;
	FOnSceneRender OnPostSceneRender;
	mutable std::mutex StatsMutex;
	FRenderStats CurrentFrame; // guarded by StatsMutex
	FRenderStats LastFrame; // guarded by StatsMutex
	FRenderStats Total; // guarded by StatsMutex
	uint64 FramesRendered = 0; // guarded by StatsMutex
};

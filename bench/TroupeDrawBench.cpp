// Troupe's drawing costs. On the CPU (Null back end): one frame of the cluster passes, the cluster component's
// record and the proxy's legacy view processing (cull, sort, LOD bands, pooled buffer upload, batches) at 1k, 10k and
// 100k instances, beside a plain loop doing the same transform math, copies, culling and sort. On OpenGL (Mesa's
// llvmpipe): the render of a 640x360 frame with 1k and 10k humanoids in view, beside the same triangles drawn as
// one instanced static mesh.
#include "AnimSequence.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "DynamicRHI.h"
#include "Engine/Engine.h"
#include "Engine/GameInstance.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "MeshElementCollector.h"
#include "Modules/ModuleManager.h"
#include "RHICommandList.h"
#include "RenderCommands.h"
#include "RendererModule.h"
#include "Scene.h"
#include "SceneView.h"
#include "SkeletalMesh.h"
#include "TextureResource.h"
#include "TroupeClusterComponent.h"
#include "TroupeDeveloperSettings.h"
#include "TroupeHumanoid.h"
#include "TroupeInstanceBuffers.h"
#include "TroupeProxy.h"
#include "TroupeRenderParams.h"
#include "TroupeWorld.h"
#include "TroupeWorldSubsystem.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
void ReportPerInstance(benchmark::State& State, int64 Count)
{
	State.counters["ns_per_instance"] = benchmark::Counter(static_cast<double>(Count) * static_cast<double>(State.iterations()) * 1e-9,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

FSceneViewInitOptions ViewOf(int32 SizeX, int32 SizeY, const FVector& Location, const FRotator& Rotation)
{
	FSceneViewInitOptions Options;
	Options.ViewLocation = Location;
	Options.ViewRotation = Rotation;
	Options.FOV = 90.0f;
	Options.SizeX = SizeX;
	Options.SizeY = SizeY;
	return Options;
}

// A camera at the origin looking along +X; instances on a square grid ahead of it, all or most in view.
FVector GridLocation(int64 Index, int64 Count, double Spacing)
{
	const int64 Side = std::max<int64>(1, static_cast<int64>(std::ceil(std::sqrt(static_cast<double>(Count)))));
	return FVector(600.0 + static_cast<double>(Index / Side) * Spacing, (static_cast<double>(Index % Side) - Side * 0.5) * Spacing, -90.0);
}

// Count instances on a grid 120 units apart, each turned at random and showing its own one of 90 frames.
void SpawnCrowd(ATroupeWorld& Troupe, UTroupeRenderParams* RenderParams, int64 Count, uint32 Seed)
{
	std::mt19937 Random(Seed);
	std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
	for (int64 Index = 0; Index < Count; ++Index)
	{
		const FTroupeInstanceHandle Handle = Troupe.CreateInstance(
			FTransform(FRotator(0.0, Unit(Random) * 360.0, 0.0), GridLocation(Index, Count, 120.0), FVector(1.0)), RenderParams);
		Troupe.SOA.AnimationFrameIndices[static_cast<size_t>(Handle.InstanceIndex)] = static_cast<int32>(Index % 90);
	}
}

// ---- CPU frame on the Null back end ----

struct FCpuCrowd
{
	explicit FCpuCrowd(int64 Count)
	{
		RHIInit({});
		GetMutableDefault<UTroupeDeveloperSettings>()->bForceLegacyMode = true;
		World =
			UWorld::CreateWorld(EWorldType::Game, nullptr, "DrawBenchWorld", std::vector<UClass*>{UTroupeWorldSubsystem::StaticClass()});
		World->BeginPlay();
		Assets = FTroupeHumanoid::Build(World);
		Troupe = ATroupeWorld::Get(World, true);
		SpawnCrowd(*Troupe, Assets.RenderParams, Count, 3);
		Troupe->AssignInstancesToClusters();
		Troupe->RenderDescs.ForEach([this](int32, FTroupeInstanceRenderDescFinal& Desc) {
			Desc.Clusters.ForEach(
				[this](int32, FTroupeCluster& Cluster) { Component = static_cast<UTroupeClusterComponent*>(Cluster.Component); });
		});
		Proxy = std::make_unique<FTroupeProxy>(*Component, "Bench");
		Family.EngineShowFlags = FEngineShowFlags();
		View = std::make_unique<FSceneView>(ViewOf(640, 360, FVector(0.0), FRotator::ZeroRotator));
		View->Family = &Family;
	}
	~FCpuCrowd()
	{
		Proxy.reset();
		World->DestroyWorld();
		FTroupeInstanceBufferPools::EmptyAll();
		GetMutableDefault<UTroupeDeveloperSettings>()->bForceLegacyMode = false;
		RHIExit();
	}

	UWorld* World = nullptr;
	ATroupeWorld* Troupe = nullptr;
	UTroupeClusterComponent* Component = nullptr;
	FTroupeHumanoidAssets Assets;
	std::unique_ptr<FTroupeProxy> Proxy;
	FSceneViewFamily Family;
	std::unique_ptr<FSceneView> View;
};

void BM_ClusterAndViewFrame(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCpuCrowd Crowd(Count);
	uint32 Frame = 0;
	int64 Batches = 0;
	for (auto _ : State)
	{
		Crowd.Troupe->AssignInstancesToClusters();
		Crowd.Troupe->RemoveExpiredClustersAndRenderDescs(0.0f);
		Crowd.Proxy->UpdateInstances_RenderThread(Crowd.Component->BuildDynamicData(false));
		FMeshElementCollector Collector(FRHICommandListImmediate::Get(), 1);
		Crowd.Proxy->GetDynamicMeshElements({Crowd.View.get()}, Crowd.Family, 1u, Collector);
		Batches += Collector.GetMeshBatchCount(0);
		FTroupeInstanceBufferPools::RecycleAll(++Frame);
	}
	benchmark::DoNotOptimize(Batches);
	ReportPerInstance(State, Count);
}

// The rows of an instance's render transform from its location, rotation and scale, as the records write them.
void Rows(const FVector& L, const FQuat4f& Q, const FVector3f& S, FRenderTransform& Out)
{
	const double X2 = Q.X + Q.X, Y2 = Q.Y + Q.Y, Z2 = Q.Z + Q.Z;
	Out.TransformRows[0] =
		FVector3f(float((1.0 - (Q.Y * Y2 + Q.Z * Z2)) * S.X), float((Q.X * Y2 + Q.W * Z2) * S.X), float((Q.X * Z2 - Q.W * Y2) * S.X));
	Out.TransformRows[1] =
		FVector3f(float((Q.X * Y2 - Q.W * Z2) * S.Y), float((1.0 - (Q.X * X2 + Q.Z * Z2)) * S.Y), float((Q.Y * Z2 + Q.W * X2) * S.Y));
	Out.TransformRows[2] =
		FVector3f(float((Q.X * Z2 + Q.W * Y2) * S.Z), float((Q.Y * Z2 - Q.W * X2) * S.Z), float((1.0 - (Q.X * X2 + Q.Y * Y2)) * S.Z));
	Out.Origin = FVector3f(float(L.X), float(L.Y), float(L.Z));
}

// The same work done plainly: the transform rows and data words of every instance (current and previous), then
// the view's sphere test, squared distances, a sort by distance and the copies of the visible instances'
// transforms, frame indices and data indices into buffers.
void BM_ClusterAndViewFramePlainLoop(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCpuCrowd Crowd(Count);
	const FTroupeInstancesSOA& SOA = Crowd.Troupe->SOA;
	const FTroupeCluster& Cluster = *Crowd.Component->GetCluster();
	std::vector<int32> Order = Cluster.Instances;
	std::vector<FRenderTransform> Transforms(Order.size());
	std::vector<FRenderTransform> PrevTransforms(Order.size());
	std::vector<uint32> Words(Order.size() * 4);
	std::vector<float> Upload(Order.size() * 24);
	std::vector<uint32> Frames(Order.size() * 2);
	std::vector<uint32> DataIndex(Order.size());
	std::vector<uint32> Visible;
	std::vector<uint32> Distances;
	const FConvexVolume& Frustum = Crowd.View->ViewFrustum;
	const float Radius = Crowd.Proxy->GetInstanceRadius();
	for (auto _ : State)
	{
		for (size_t Position = 0; Position < Order.size(); ++Position)
		{
			const size_t Slot = static_cast<size_t>(Order[Position]);
			Rows(SOA.Locations[Slot], SOA.Rotations[Slot], SOA.Scales[Slot], Transforms[Position]);
			Rows(SOA.PrevLocations[Slot], SOA.PrevRotations[Slot], SOA.PrevScales[Slot], PrevTransforms[Position]);
			Words[Position * 4] = static_cast<uint32>(SOA.AnimationFrameIndices[Slot]);
			Words[Position * 4 + 1] = static_cast<uint32>(SOA.PrevAnimationFrameIndices[Slot]);
		}
		Visible.clear();
		for (uint32 Position = 0; Position < Order.size(); ++Position)
		{
			const FVector3f& O = Transforms[Position].Origin;
			if (Frustum.IntersectSphere(FVector(O), Radius))
			{
				Visible.push_back(Position);
			}
		}
		Distances.resize(Visible.size());
		for (size_t Item = 0; Item < Visible.size(); ++Item)
		{
			const FVector3f& O = Transforms[Visible[Item]].Origin;
			Distances[Item] = std::bit_cast<uint32>(O.X * O.X + O.Y * O.Y + O.Z * O.Z);
		}
		FTroupeProxy::RadixSortByDistance(Visible, Distances);
		for (size_t Item = 0; Item < Visible.size(); ++Item)
		{
			std::memcpy(Upload.data() + Item * 24, &Transforms[Visible[Item]], 48);
			std::memcpy(Upload.data() + Item * 24 + 12, &PrevTransforms[Visible[Item]], 48);
			Frames[2 * Item] = Words[Visible[Item] * 4];
			Frames[2 * Item + 1] = Words[Visible[Item] * 4 + 1];
			DataIndex[Item] = static_cast<uint32>(Item);
		}
		benchmark::DoNotOptimize(Upload.data());
		benchmark::DoNotOptimize(DataIndex.data());
	}
	ReportPerInstance(State, Count);
}

// ---- GPU-scene frame on the Null back end ----

// An engine with the Troupe module, a game world with a scene and the code-built humanoid, on the chosen back end;
// the benchmarks' scenes build on it. Teardown order matters: the world goes before the module, the render
// resources before the RHI.
struct FBenchSceneWorld
{
	FBenchSceneWorld(ERHIBackend Backend, const char* WorldName)
	{
		FRHIInitOptions Options;
		Options.Backend = Backend;
		bReady = RHIInit(Options);
		if (!bReady)
		{
			return;
		}
		Engine = NewObject<UEngine>();
		GEngine = Engine;
		Engine->Init();
		FModuleManager::Get().LoadModule("Troupe");
		GameInstance = NewObject<UGameInstance>();
		GameInstance->InitWithSubsystemClasses({});
		World = UWorld::CreateWorld(EWorldType::Game, GameInstance, WorldName, std::vector<UClass*>{UTroupeWorldSubsystem::StaticClass()});
		Scene = FRendererModule::Get().AllocateScene(World);
		World->BeginPlay();
		Engine->AddWorld(World);
		Assets = FTroupeHumanoid::Build(World);
	}
	~FBenchSceneWorld()
	{
		if (!bReady)
		{
			return;
		}
		Engine->RemoveWorld(World);
		World->DestroyWorld();
		GameInstance->Shutdown();
		FlushRenderingCommands();
		FModuleManager::Get().UnloadModule("Troupe");
		GEngine = nullptr;
		FlushRenderingCommands();
		FRendererModule::Get().ReleaseRenderResources_RenderThread();
		RHIExit();
	}
	FBenchSceneWorld(const FBenchSceneWorld&) = delete;
	FBenchSceneWorld& operator=(const FBenchSceneWorld&) = delete;

	bool bReady = false;
	UEngine* Engine = nullptr;
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	FScene* Scene = nullptr;
	FTroupeHumanoidAssets Assets;
};

// A scene-owned crowd in GPU-scene mode: the cluster components' proxies live in the scene, which lays out and
// uploads their instance data before every render.
struct FSceneCrowd : FBenchSceneWorld
{
	explicit FSceneCrowd(int64 Count) : FBenchSceneWorld(ERHIBackend::Null, "DrawBenchSceneWorld")
	{
		Troupe = ATroupeWorld::Get(World, true);
		SpawnCrowd(*Troupe, Assets.RenderParams, Count, 5);
		Engine->Tick(1.0f / 30.0f);
		Engine->Tick(1.0f / 30.0f);
		FlushRenderingCommands();
		Troupe->RenderDescs.ForEach([this](int32, FTroupeInstanceRenderDescFinal& Desc) {
			Desc.Clusters.ForEach(
				[this](int32, FTroupeCluster& Cluster) { Components.push_back(static_cast<UTroupeClusterComponent*>(Cluster.Component)); });
		});
	}

	ATroupeWorld* Troupe = nullptr;
	std::vector<UTroupeClusterComponent*> Components;
};

// Per frame in GPU-scene mode: every cluster's record, its write into the proxy's instance data and the scene's
// layout and upload of the instance table (current and previous world transforms, the data words).
void BM_GPUSceneFrame(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FSceneCrowd Crowd(Count);
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
	for (auto _ : State)
	{
		for (UTroupeClusterComponent* Component : Crowd.Components)
		{
			static_cast<FTroupeProxy*>(Component->SceneProxy)->UpdateInstances_RenderThread(Component->BuildDynamicData(false));
		}
		Crowd.Scene->PrepareForRender_RenderThread(RHICmdList);
	}
	benchmark::DoNotOptimize(Crowd.Scene->GetNumSceneInstances());
	ReportPerInstance(State, Count);
}

// The same work done plainly: current and previous transform rows and data words of every instance, then the
// table's current and previous world rows (the primitive sits at the origin) and the data words as floats.
void BM_GPUSceneFramePlainLoop(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FSceneCrowd Crowd(Count);
	const FTroupeInstancesSOA& SOA = Crowd.Troupe->SOA;
	std::vector<int32> Order;
	for (const UTroupeClusterComponent* Component : Crowd.Components)
	{
		Order.insert(Order.end(), Component->GetCluster()->Instances.begin(), Component->GetCluster()->Instances.end());
	}
	std::vector<FRenderTransform> Transforms(Order.size());
	std::vector<FRenderTransform> PrevTransforms(Order.size());
	std::vector<uint32> Words(Order.size() * 4);
	std::vector<float> Table(Order.size() * 12);
	std::vector<float> PrevTable(Order.size() * 12);
	std::vector<float> Custom(Order.size() * 4);
	for (auto _ : State)
	{
		for (size_t Position = 0; Position < Order.size(); ++Position)
		{
			const size_t Slot = static_cast<size_t>(Order[Position]);
			Rows(SOA.Locations[Slot], SOA.Rotations[Slot], SOA.Scales[Slot], Transforms[Position]);
			Rows(SOA.PrevLocations[Slot], SOA.PrevRotations[Slot], SOA.PrevScales[Slot], PrevTransforms[Position]);
			Words[Position * 4] = static_cast<uint32>(SOA.AnimationFrameIndices[Slot]);
			Words[Position * 4 + 1] = static_cast<uint32>(SOA.PrevAnimationFrameIndices[Slot]);
		}
		for (size_t Position = 0; Position < Order.size(); ++Position)
		{
			float Out[12];
			Transforms[Position].ToShaderRows(Out);
			std::memcpy(Table.data() + Position * 12, Out, sizeof(Out));
			PrevTransforms[Position].ToShaderRows(Out);
			std::memcpy(PrevTable.data() + Position * 12, Out, sizeof(Out));
		}
		std::memcpy(Custom.data(), Words.data(), Words.size() * sizeof(uint32));
		benchmark::DoNotOptimize(Table.data());
		benchmark::DoNotOptimize(PrevTable.data());
		benchmark::DoNotOptimize(Custom.data());
	}
	ReportPerInstance(State, Count);
}

// ---- GL frame ----

struct FGLScene : FBenchSceneWorld
{
	FGLScene() : FBenchSceneWorld(ERHIBackend::OpenGL, "DrawBenchGLWorld")
	{
		if (!bReady)
		{
			return;
		}
		Target = std::make_unique<FTextureRenderTargetResource>("DrawBenchTarget", 640, 360, EPixelFormat::PF_B8G8R8A8, true,
			FLinearColor(0, 0, 0, 0));
		Target->InitResource(FRHICommandListImmediate::Get());
	}

	// One render of the view; returns its milliseconds (the GPU finished).
	double RenderFrame()
	{
		auto Family = std::make_unique<FSceneViewFamilyContext>();
		Family->Scene = Scene;
		Family->RenderTarget = Target.get();
		FSceneViewInitOptions Options = ViewOf(640, 360, FVector(0.0, 0.0, 400.0), FRotator(-12.0, 0.0, 0.0));
		Options.BackgroundColor = FLinearColor(0.1f, 0.2f, 0.3f, 1.0f);
		Family->AddView(std::make_unique<FSceneView>(Options));
		const auto Start = std::chrono::steady_clock::now();
		FRendererModule::Get().BeginRenderingViewFamily(std::move(Family));
		FlushRenderingCommands();
		GDynamicRHI->Finish();
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
	}

	// Released before the world and the RHI (members go before the base's teardown).
	std::unique_ptr<FTextureRenderTargetResource> Target;
};

void RunGLFrames(benchmark::State& State, FGLScene& Scene)
{
	const uint64 Before = FRendererModule::Get().GetTotalStats().Triangles;
	for (auto _ : State)
	{
		State.SetIterationTime(Scene.RenderFrame() * 1e-3);
	}
	// No engine frame ends here, so the renderer's running totals give the triangles drawn.
	const uint64 Triangles = FRendererModule::Get().GetTotalStats().Triangles - Before;
	State.counters["triangles_per_second"] = benchmark::Counter(static_cast<double>(Triangles), benchmark::Counter::kIsRate);
	State.counters["triangles_per_frame"] = static_cast<double>(Triangles) / static_cast<double>(std::max<int64>(State.iterations(), 1));
}

void BM_GLTroupeFrame(benchmark::State& State)
{
	FGLScene Scene;
	if (!Scene.bReady)
	{
		State.SkipWithError("no OpenGL 4.5 context");
		return;
	}
	const int64 Count = State.range(0);
	ATroupeWorld* Troupe = ATroupeWorld::Get(Scene.World, true);
	for (int64 Index = 0; Index < Count; ++Index)
	{
		const FTroupeInstanceHandle Handle =
			Troupe->CreateInstance(FTransform(GridLocation(Index, Count, 150.0)), Scene.Assets.RenderParams);
		FTroupeAnimPlayParams Params;
		Params.Animation = Scene.Assets.Walk;
		Params.TransitionDuration = 0.0f;
		Params.StartAt = static_cast<float>(Index % 10) * 0.1f;
		Troupe->PlayAnimation(Handle.InstanceIndex, Params);
	}
	Scene.Engine->Tick(1.0f / 30.0f);
	Scene.Engine->Tick(1.0f / 30.0f);
	FlushRenderingCommands();
	RunGLFrames(State, Scene);
}

void BM_GLInstancedStaticMeshFrame(benchmark::State& State)
{
	FGLScene Scene;
	if (!Scene.bReady)
	{
		State.SkipWithError("no OpenGL 4.5 context");
		return;
	}
	const int64 Count = State.range(0);
	// The humanoid's own triangles, unskinned, as one static mesh.
	const FSkeletalMeshLODRenderData& LOD = Scene.Assets.Body->GetResourceForRendering()->LODRenderData[0];
	UStaticMesh* Mesh = NewObject<UStaticMesh>(Scene.World);
	FStaticMeshGeometry Geometry;
	Geometry.Positions = LOD.Positions;
	Geometry.Normals.assign(LOD.Positions.size(), FVector3f(0.0f, 0.0f, 1.0f));
	Geometry.UV0.assign(LOD.Positions.size(), FVector2f(0.0f, 0.0f));
	Geometry.Colors.assign(LOD.Positions.size(), FColor(255, 255, 255, 255));
	Geometry.Indices = LOD.Indices;
	Geometry.Sections = {{0, 0, static_cast<int32>(LOD.Indices.size() / 3)}};
	Mesh->SetGeometry(Geometry);
	AActor* Actor = Scene.World->SpawnActor<AActor>(FVector(0.0), FRotator::ZeroRotator);
	UInstancedStaticMeshComponent* Instances = NewObject<UInstancedStaticMeshComponent>(Actor);
	Actor->SetRootComponent(Instances);
	Instances->SetStaticMesh(Mesh);
	std::vector<FTransform> Transforms;
	for (int64 Index = 0; Index < Count; ++Index)
	{
		Transforms.emplace_back(GridLocation(Index, Count, 150.0));
	}
	Instances->AddInstances(Transforms, false);
	Instances->RegisterComponent();
	Scene.Engine->Tick(1.0f / 30.0f);
	FlushRenderingCommands();
	RunGLFrames(State, Scene);
}
} // namespace

BENCHMARK(BM_ClusterAndViewFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClusterAndViewFramePlainLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GPUSceneFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GPUSceneFramePlainLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLTroupeFrame)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GLInstancedStaticMeshFrame)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

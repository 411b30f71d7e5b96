// Other players' per-update and per-frame costs at 100, 1k and 10k remote players: ANPC_Manager::ProcessUpdates for
// one update of every player (from one thread, and from a parallel loop), with its game-thread tasks run; and the
// Troupe instance manager's Tick, serial and parallel, beside a plain loop doing the same arithmetic over plain
// arrays. Heap allocations are counted inside the timed loops (allocs_per_player, allocs_per_frame).
#include "AnimSequence.h"
#include "Async/ParallelFor.h"
#include "Async/TaskGraphInterfaces.h"
#include "Engine/World.h"
#include "HAL/CountingGlobalNew.h"
#include "Math/Quat.h"
#include "Player/NonAuthClients/NPC_Manager.h"
#include "Player/NonAuthClients/TroupeInstanceManager.h"
#include "TroupeHumanoid.h"
#include "TroupeWorld.h"
#include "TroupeWorldSubsystem.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{
constexpr float FrameDelta = 1.0f / 60.0f;

std::string IdOf(int64 Index)
{
	char Text[33];
	std::snprintf(Text, sizeof(Text), "%032llx", static_cast<unsigned long long>(Index));
	return Text;
}

// A world with the managers wired as the content wires them and Count remote players already spawned, each
// moving at 250 units/s in its own direction.
struct FRemoteCrowd
{
	explicit FRemoteCrowd(int64 Count)
	{
		World = UWorld::CreateWorld(EWorldType::Game, nullptr, "PlayersBenchWorld",
			std::vector<UClass*>{UVoxelWorldSubsystem::StaticClass(), UTroupeWorldSubsystem::StaticClass()});
		World->BeginPlay();
		Instances = World->SpawnActor<ATroupeInstanceManager>();
		Assets = FTroupeHumanoid::Build(Instances);
		Instances->RenderParams = {Assets.RenderParams};
		Instances->AnimationMap[ERemoteAnimState::Idle] = Assets.Idle;
		Instances->AnimationMap[ERemoteAnimState::Walking] = Assets.Walk;
		Remote = World->SpawnActor<ANPC_Manager>();
		Remote->SetTroupeInstanceManager(Instances);
		Remote->SetVoxelWorldController(World->GetSubsystem<UVoxelWorldSubsystem>());
		for (int64 Index = 0; Index < Count; ++Index)
		{
			FActorUpdateStruct Update;
			Update.UUID = IdOf(Index);
			Update.ChunkX = Index % 50;
			Update.State.Position = FVector(100.0, 200.0, 300.0);
			const double Angle = static_cast<double>(Index) * 0.01;
			Update.State.Velocity = FVector(std::cos(Angle) * 250.0, std::sin(Angle) * 250.0, 0.0);
			Updates.push_back(Update);
			Remote->ProcessUpdates(Update);
		}
		Pump();
		// The first update after the spawn starts the walking sequence.
		for (const FActorUpdateStruct& Update : Updates)
		{
			Remote->ProcessUpdates(Update);
		}
		Pump();
	}
	~FRemoteCrowd()
	{
		Pump();
		World->DestroyWorld();
		FTaskGraphInterface::Get().DiscardPendingGameThreadTasks();
	}
	static void Pump()
	{
		while (FTaskGraphInterface::Get().ProcessGameThreadTasks() > 0)
		{
		}
	}

	UWorld* World = nullptr;
	ATroupeInstanceManager* Instances = nullptr;
	ANPC_Manager* Remote = nullptr;
	FTroupeHumanoidAssets Assets;
	std::vector<FActorUpdateStruct> Updates;
};

void ReportPerPlayer(benchmark::State& State, int64 Count, int64 Allocations, const char* AllocName)
{
	State.counters["ns_per_player"] = benchmark::Counter(static_cast<double>(Count) * static_cast<double>(State.iterations()) * 1e-9,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	State.counters[AllocName] = static_cast<double>(Allocations) / static_cast<double>(State.iterations()) /
		(std::string(AllocName) == "allocs_per_player" ? static_cast<double>(Count) : 1.0);
}

void BM_ProcessUpdates(benchmark::State& State)
{
	const int64 Count = State.range(0);
	const bool bParallel = State.range(1) != 0;
	FRemoteCrowd Crowd(Count);
	int64 Allocations = 0;
	for (auto _ : State)
	{
		const int64 Before = CountingGlobalNew::Count();
		ParallelFor(
			static_cast<int32>(Count), [&Crowd](int32 Index) { Crowd.Remote->ProcessUpdates(Crowd.Updates[static_cast<size_t>(Index)]); },
			!bParallel);
		FRemoteCrowd::Pump();
		Allocations += CountingGlobalNew::Count() - Before;
	}
	ReportPerPlayer(State, Count, Allocations, "allocs_per_player");
}

void BM_Tick(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FRemoteCrowd Crowd(Count);
	Crowd.Instances->bParallelTick = State.range(1) != 0;
	Crowd.Instances->Tick(FrameDelta);
	int64 Allocations = 0;
	for (auto _ : State)
	{
		const int64 Before = CountingGlobalNew::Count();
		Crowd.Instances->Tick(FrameDelta);
		Allocations += CountingGlobalNew::Count() - Before;
		benchmark::ClobberMemory();
	}
	ReportPerPlayer(State, Count, Allocations, "allocs_per_frame");
}

// The same per-player arithmetic over plain arrays, serial: extrapolated target, smoothing toward it, rotator
// round trip through the stored quaternion.
void BM_TickPlainLoop(benchmark::State& State)
{
	const int64 Count = State.range(0);
	std::vector<FVector> Last(Count, FVector(100.0, 200.0, 300.0)), Velocity(Count), Locations(Count);
	std::vector<FRotator> LastRotation(Count, FRotator(0.0, 30.0, 0.0));
	std::vector<FQuat4f> Rotations(Count, FQuat4f(FRotator(0.0, 0.0, 0.0).Quaternion()));
	std::vector<float> Since(Count, 0.0f);
	for (int64 Index = 0; Index < Count; ++Index)
	{
		Velocity[Index] = FVector(std::cos(Index * 0.01) * 250.0, std::sin(Index * 0.01) * 250.0, 0.0);
	}
	for (auto _ : State)
	{
		for (int64 Index = 0; Index < Count; ++Index)
		{
			Since[Index] += FrameDelta;
			const FVector Target = Last[Index] + Velocity[Index] * static_cast<double>(Since[Index]);
			const double K = std::min(FrameDelta * 10.0f, 1.0f);
			Locations[Index] = Locations[Index] + (Target - Locations[Index]) * K;
			const FRotator Current = FQuat(Rotations[Index]).Rotator();
			const FRotator Next(Current.Pitch + FRotator::NormalizeAxis(LastRotation[Index].Pitch - Current.Pitch) * K,
				Current.Yaw + FRotator::NormalizeAxis(LastRotation[Index].Yaw - Current.Yaw) * K,
				Current.Roll + FRotator::NormalizeAxis(LastRotation[Index].Roll - Current.Roll) * K);
			Rotations[Index] = FQuat4f(Next.Quaternion());
		}
		benchmark::ClobberMemory();
	}
	ReportPerPlayer(State, Count, 0, "allocs_per_frame");
}
} // namespace

BENCHMARK(BM_ProcessUpdates)
	->ArgsProduct({{100, 1000, 10000}, {0, 1}})
	->ArgNames({"players", "parallel"})
	->Unit(benchmark::kMicrosecond)
	->UseRealTime();
BENCHMARK(BM_Tick)
	->ArgsProduct({{100, 1000, 10000}, {0, 1}})
	->ArgNames({"players", "parallel"})
	->Unit(benchmark::kMicrosecond)
	->UseRealTime();
BENCHMARK(BM_TickPlainLoop)->Arg(100)->Arg(1000)->Arg(10000)->ArgName("players")->Unit(benchmark::kMicrosecond)->UseRealTime();

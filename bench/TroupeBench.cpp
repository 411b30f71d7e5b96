// Troupe's per-frame costs: the pre-actor pass (previous-frame copies and animation advance) at 1k, 10k and 100k
// instances and the post-actor passes at 10k and 100k, each beside a plain structure-of-arrays loop doing the same
// arithmetic; instance churn beside a plain free-list loop; and baking a collection of about 2,400 frames.
#include "AnimSequence.h"
#include "AnimationRuntime.h"
#include "Async/ParallelFor.h"
#include "TroupeConsoleVariables.h"
#include "Engine/World.h"
#include "TroupeAnimCollection.h"
#include "TroupeHumanoid.h"
#include "TroupeRenderParams.h"
#include "TroupeWorld.h"
#include "TroupeWorldSubsystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace
{
constexpr float FrameDelta = 1.0f / 60.0f;

// A game world with a Troupe world holding Count instances, each looping one of the humanoid's sequences from a
// random start time at a random rate.
struct FCrowd
{
	explicit FCrowd(int64 Count)
	{
		World = UWorld::CreateWorld(EWorldType::Game, nullptr, "BenchWorld", std::vector<UClass*>{UTroupeWorldSubsystem::StaticClass()});
		World->BeginPlay();
		Assets = FTroupeHumanoid::Build(World);
		Troupe = ATroupeWorld::Get(World, true);
		std::mt19937 Random(7);
		std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
		UAnimSequence* Cycles[4] = {Assets.Idle, Assets.Walk, Assets.Run, Assets.Crouch};
		for (int64 Index = 0; Index < Count; ++Index)
		{
			const FTroupeInstanceHandle Handle =
				Troupe->CreateInstance(FTransform(FVector(Unit(Random) * 1e5, Unit(Random) * 1e5, 0.0)), Assets.RenderParams);
			FTroupeAnimPlayParams Params;
			Params.Animation = Cycles[Index % 4];
			Params.StartAt = Unit(Random) * Params.Animation->GetPlayLength();
			Params.PlayScale = 0.8f + 0.4f * Unit(Random);
			Params.TransitionDuration = 0.0f;
			Troupe->PlayAnimation(Handle.InstanceIndex, Params);
		}
	}
	~FCrowd() { World->DestroyWorld(); }

	UWorld* World = nullptr;
	ATroupeWorld* Troupe = nullptr;
	FTroupeHumanoidAssets Assets;
};

void ReportPerInstance(benchmark::State& State, int64 Count)
{
	State.counters["ns_per_instance"] = benchmark::Counter(static_cast<double>(Count) * static_cast<double>(State.iterations()) * 1e-9,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PreActorPass(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCrowd Crowd(Count);
	for (auto _ : State)
	{
		Crowd.Troupe->PreActorTickUpdate(LEVELTICK_All, FrameDelta);
		benchmark::ClobberMemory();
	}
	ReportPerInstance(State, Count);
}

// The same work written as one plain loop over plain arrays: copy the previous-frame values, advance each
// playing instance's time, wrap it, and turn it into a frame index.
void BM_PreActorPassPlainLoop(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCrowd Crowd(Count);
	const UTroupeAnimCollection& Collection = *Crowd.Assets.Collection;
	std::vector<FVector> Locations(Count), PrevLocations(Count);
	std::vector<FQuat4f> Rotations(Count), PrevRotations(Count);
	std::vector<FVector3f> Scales(Count), PrevScales(Count);
	std::vector<int32> Frames(Count), PrevFrames(Count);
	std::vector<uint32> Flags(Count, 0x2);
	std::vector<float> Times(Count), Rates(Count), Lengths(Count);
	std::vector<int32> FirstFrames(Count), Frequencies(Count), FrameCounts(Count);
	for (int64 Index = 0; Index < Count; ++Index)
	{
		const FTroupeInstanceAnimState& Anim = Crowd.Troupe->SOA.AnimStates[static_cast<size_t>(Index)];
		const FTroupeSequenceDef& Def = Collection.Sequences[Anim.SequenceIndex];
		Times[Index] = Anim.Time;
		Rates[Index] = Anim.PlayScale;
		Lengths[Index] = Def.Sequence->GetPlayLength();
		FirstFrames[Index] = Def.AnimationFrameIndex;
		Frequencies[Index] = Def.SampleFrequency;
		FrameCounts[Index] = Def.AnimationFrameCount;
	}
	for (auto _ : State)
	{
		std::copy(Locations.begin(), Locations.end(), PrevLocations.begin());
		std::copy(Rotations.begin(), Rotations.end(), PrevRotations.begin());
		std::copy(Scales.begin(), Scales.end(), PrevScales.begin());
		std::copy(Frames.begin(), Frames.end(), PrevFrames.begin());
		for (int64 Index = 0; Index < Count; ++Index)
		{
			if (Flags[Index] & 0x19)
			{
				continue;
			}
			float Time = Times[Index] + FrameDelta * Rates[Index];
			const float Length = Lengths[Index];
			if (Time > Length)
			{
				Time = (Flags[Index] & 0x2) ? std::fmod(Time, Length) : Length;
			}
			Times[Index] = Time;
			const int32 Offset = std::min(static_cast<int32>(static_cast<float>(Frequencies[Index]) * Time), FrameCounts[Index] - 1);
			Frames[Index] = FirstFrames[Index] + Offset;
		}
		benchmark::ClobberMemory();
	}
	ReportPerInstance(State, Count);
}

void BM_PostActorPasses(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCrowd Crowd(Count);
	for (auto _ : State)
	{
		Crowd.Troupe->PostActorTickUpdate(FrameDelta);
		benchmark::ClobberMemory();
	}
	ReportPerInstance(State, Count);
}

// What the post-actor passes read per instance once they cluster: its description link, one pass over them.
void BM_PostActorPassesPlainLoop(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCrowd Crowd(Count);
	const std::vector<FTroupeRenderDescLink> Links(Crowd.Troupe->SOA.RenderDescLinks.begin(),
		Crowd.Troupe->SOA.RenderDescLinks.begin() + Count);
	for (auto _ : State)
	{
		int64 Unclustered = 0;
		for (const FTroupeRenderDescLink& Link : Links)
		{
			Unclustered += Link.ClusterIndex < 0;
		}
		benchmark::DoNotOptimize(Unclustered);
	}
	ReportPerInstance(State, Count);
}

// The random orders the churn benchmarks destroy a batch in, shuffled before timing starts (shuffling in the
// timed loop cost about a tenth of each figure) and taken in turn.
class FDestructionOrders
{
public:
	explicit FDestructionOrders(int64 Batch)
	{
		std::mt19937 Random(3);
		for (std::vector<uint32>& Order : Orders)
		{
			Order.resize(static_cast<size_t>(Batch));
			std::iota(Order.begin(), Order.end(), 0u);
			std::shuffle(Order.begin(), Order.end(), Random);
		}
	}
	const std::vector<uint32>& Next() { return Orders[Turn++ % Orders.size()]; }

private:
	std::array<std::vector<uint32>, 16> Orders;
	size_t Turn = 0;
};

// Creating a batch of instances and destroying them again, in random order, on a store that already holds
// Live instances.
void BM_Churn(benchmark::State& State)
{
	const int64 Live = State.range(0);
	constexpr int64 Batch = 1000;
	FCrowd Crowd(Live);
	std::vector<FTroupeInstanceHandle> Handles(Batch);
	FDestructionOrders Orders(Batch);
	for (auto _ : State)
	{
		for (int64 Index = 0; Index < Batch; ++Index)
		{
			Handles[static_cast<size_t>(Index)] = Crowd.Troupe->CreateInstance(FTransform::Identity, Crowd.Assets.RenderParams);
		}
		for (const uint32 Index : Orders.Next())
		{
			Crowd.Troupe->DestroyInstance(Handles[Index]);
		}
		// Instances made since the last frame wait for the clustering pass; a frame passes per batch.
		Crowd.Troupe->PostActorTickUpdate(FrameDelta);
	}
	State.counters["ns_per_create_and_destroy"] =
		benchmark::Counter(static_cast<double>(Batch) * static_cast<double>(State.iterations()) * 1e-9,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same churn over plain arrays: a last-in first-out free list of slot indices, the per-slot writes a new instance needs (flags and
// version, description link, mesh list, transform and its previous-frame copy, frame indices, animation state, root
// motion) and a list of instances waiting for a cluster; destruction checks the version and undoes them. It does not
// look the description up: the caller is assumed to know it.
void BM_ChurnPlainLoop(benchmark::State& State)
{
	const int64 Live = State.range(0);
	constexpr int64 Batch = 1000;
	const size_t Capacity = static_cast<size_t>(Live + Batch);
	struct FSlot
	{
		uint32 Version = 1;
		uint32 Flags = 1;
	};
	std::vector<FSlot> Slots(Capacity);
	std::vector<FTroupeRenderDescLink> Links(Capacity);
	std::vector<uint8> Submeshes(Capacity * 16, 255);
	std::vector<FVector> Locations(Capacity), PrevLocations(Capacity);
	std::vector<FQuat4f> Rotations(Capacity), PrevRotations(Capacity);
	std::vector<FVector3f> Scales(Capacity), PrevScales(Capacity);
	std::vector<int32> Frames(Capacity), PrevFrames(Capacity), Positions(Capacity, -1), Unclustered;
	std::vector<FTroupeInstanceAnimState> AnimStates(Capacity);
	std::vector<FTransform3f> RootMotion(Capacity);
	std::vector<int32> FreeList;
	for (int64 Index = static_cast<int64>(Capacity) - 1; Index >= Live; --Index)
	{
		FreeList.push_back(static_cast<int32>(Index));
	}
	std::vector<FTroupeInstanceHandle> Handles(Batch);
	FDestructionOrders Orders(Batch);
	const FTransform Transform = FTransform::Identity;
	for (auto _ : State)
	{
		for (int64 Made = 0; Made < Batch; ++Made)
		{
			const int32 Index = FreeList.back();
			FreeList.pop_back();
			const size_t Slot = static_cast<size_t>(Index);
			Slots[Slot].Flags = 0x8;
			Links[Slot] = {0, INDEX_NONE, INDEX_NONE};
			Submeshes[Slot * 16] = 0;
			std::fill_n(Submeshes.begin() + static_cast<std::ptrdiff_t>(Slot * 16 + 1), 15, uint8(255));
			Locations[Slot] = PrevLocations[Slot] = Transform.GetTranslation();
			const FQuat Q = Transform.GetRotation();
			Rotations[Slot] = PrevRotations[Slot] =
				FQuat4f(static_cast<float>(Q.X), static_cast<float>(Q.Y), static_cast<float>(Q.Z), static_cast<float>(Q.W));
			Scales[Slot] = PrevScales[Slot] = FVector3f(Transform.GetScale3D());
			Frames[Slot] = PrevFrames[Slot] = 0;
			RootMotion[Slot] = FTransform3f::Identity;
			Positions[Slot] = static_cast<int32>(Unclustered.size());
			Unclustered.push_back(Index);
			Handles[static_cast<size_t>(Made)] = {Index, Slots[Slot].Version};
		}
		for (const uint32 Which : Orders.Next())
		{
			const FTroupeInstanceHandle Handle = Handles[Which];
			const size_t Slot = static_cast<size_t>(Handle.InstanceIndex);
			if (Slots[Slot].Version != Handle.Version)
			{
				continue;
			}
			AnimStates[Slot] = FTroupeInstanceAnimState();
			Frames[Slot] = 0;
			Slots[Slot].Version = Slots[Slot].Version + 1 == 0 ? 1 : Slots[Slot].Version + 1;
			Slots[Slot].Flags |= 1;
			const int32 Last = Unclustered.back();
			Unclustered[static_cast<size_t>(Positions[Slot])] = Last;
			Positions[static_cast<size_t>(Last)] = Positions[Slot];
			Unclustered.pop_back();
			Positions[Slot] = -1;
			Links[Slot] = FTroupeRenderDescLink();
			FreeList.push_back(Handle.InstanceIndex);
		}
		benchmark::ClobberMemory();
	}
	State.counters["ns_per_create_and_destroy"] =
		benchmark::Counter(static_cast<double>(Batch) * static_cast<double>(State.iterations()) * 1e-9,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A collection of about 2,400 frames: the humanoid's four sequences, seven times over, at 60 Hz.
void BM_Bake2400Frames(benchmark::State& State)
{
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, nullptr, "BakeWorld", std::vector<UClass*>{});
	FTroupeHumanoidAssets Assets = FTroupeHumanoid::Build(World);
	UTroupeAnimCollection* Collection = Assets.Collection;
	std::vector<FTroupeSequenceDef> Sequences;
	for (int32 Copy = 0; Copy < 7; ++Copy)
	{
		for (const FTroupeSequenceDef& Def : Assets.Collection->Sequences)
		{
			FTroupeSequenceDef Entry;
			Entry.Sequence = Def.Sequence;
			Entry.SampleFrequency = 60;
			Sequences.push_back(Entry);
		}
	}
	Collection->Sequences = Sequences;
	Collection->bHighPrecision = State.range(0) != 0;
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(Collection->InitAnimationBuffer());
	}
	State.counters["frames"] = Collection->FrameCountSequences;
	State.counters["bones"] = Collection->RenderBoneCount;
	World->DestroyWorld();
}
} // namespace

BENCHMARK(BM_PreActorPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreActorPassPlainLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostActorPasses)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostActorPassesPlainLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Churn)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChurnPlainLoop)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bake2400Frames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

namespace
{
// Generating transitions: each iteration creates 16 new 12-frame transitions between two of the humanoid's
// sequences and generates them (single-threaded, to compare with the plain loop); reported per bone per frame.
void BM_TransitionGeneration(benchmark::State& State)
{
	FCrowd Crowd(0);
	UTroupeAnimCollection& Collection = *Crowd.Assets.Collection;
	UE::Tasks::FScopedSingleThreadedParallelFor Serial;
	constexpr int32 PerIteration = 16;
	constexpr uint16 Frames = 12;
	uint32 Next = 0;
	for (auto _ : State)
	{
		TransitionsGeneratedThisFrame = 0;
		std::vector<uint16> Made;
		for (int32 Count = 0; Count < PerIteration; ++Count)
		{
			FTroupeTransitionKey Key;
			Key.FromSequence = 0;
			Key.ToSequence = 1;
			Key.FromFrame = Next++ % 100000;
			Key.FrameCount = Frames;
			Made.push_back(static_cast<uint16>(Collection.FindOrAddTransition(Key, false).Index));
		}
		Collection.GeneratePendingTransitions();
		State.PauseTiming();
		for (uint16 Index : Made)
		{
			Collection.ReleaseTransition(Index);
		}
		Collection.MoveReleasedTransitions();
		Collection.UploadPendingTransitions(nullptr);
		State.ResumeTiming();
	}
	State.counters["ns_per_bone_frame"] = benchmark::Counter(static_cast<double>(PerIteration) * Frames * Collection.AnimationBoneCount *
			static_cast<double>(State.iterations()) * 1e-9,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The blend itself as a plain loop: two local poses mixed per bone, put in component space and turned into skinning
// rows, for the same number of frames and bones (no sequence is sampled).
void BM_TransitionGenerationPlainBlend(benchmark::State& State)
{
	FCrowd Crowd(0);
	const UTroupeAnimCollection& Collection = *Crowd.Assets.Collection;
	const std::vector<FTransform>& Reference = Collection.GetBoneContainer().GetRefPoseArray();
	const std::vector<int32>& Parents = Collection.GetBoneContainer().GetParentIndices();
	std::vector<FTransform> Source(Reference), Target(Reference), Blended(Reference.size()), ComponentSpace(Reference.size());
	for (size_t Bone = 0; Bone < Target.size(); ++Bone)
	{
		Target[Bone].SetRotation(FQuat(FVector(0, 0, 1), 0.3) * Target[Bone].GetRotation());
	}
	std::vector<float> Rows(static_cast<size_t>(Collection.RenderBoneCount) * 12);
	constexpr int32 PerIteration = 16;
	constexpr int32 Frames = 12;
	for (auto _ : State)
	{
		for (int32 Transition = 0; Transition < PerIteration; ++Transition)
		{
			for (int32 D = 0; D < Frames; ++D)
			{
				const double Alpha = (D + 1) / 13.0;
				for (size_t Bone = 0; Bone < Source.size(); ++Bone)
				{
					FQuat Q = Source[Bone].GetRotation() * (1.0 - Alpha) + Target[Bone].GetRotation() * Alpha;
					Q.Normalize();
					Blended[Bone] = FTransform(Q, Source[Bone].GetTranslation() * (1.0 - Alpha) + Target[Bone].GetTranslation() * Alpha,
						Source[Bone].GetScale3D() * (1.0 - Alpha) + Target[Bone].GetScale3D() * Alpha);
				}
				FAnimationRuntime::FillUpComponentSpaceTransforms(Parents, Blended, ComponentSpace);
				Collection.ComputeSkinningRows(ComponentSpace, Rows.data());
				benchmark::DoNotOptimize(Rows.data());
			}
		}
	}
	State.counters["ns_per_bone_frame"] = benchmark::Counter(static_cast<double>(PerIteration) * Frames * Collection.AnimationBoneCount *
			static_cast<double>(State.iterations()) * 1e-9,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ReportPerEntry(benchmark::State& State, int64 Count)
{
	State.counters["ns_per_entry"] = benchmark::Counter(static_cast<double>(Count) * static_cast<double>(State.iterations()) * 1e-9,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The timer and lifespan passes over Count entries that are not due (the usual frame), beside a plain loop that
// checks the same handles' versions and times.
void BM_TimerAndLifespanPasses(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCrowd Crowd(Count);
	for (int64 Index = 0; Index < Count; ++Index)
	{
		const FTroupeInstanceHandle Handle = Crowd.Troupe->GetHandle(static_cast<int32>(Index));
		Crowd.Troupe->SetTimer(Handle, 1e6f, true, true);
		Crowd.Troupe->SetLifespan(Handle, 1e6f);
	}
	for (auto _ : State)
	{
		Crowd.Troupe->TickTimers();
		Crowd.Troupe->TickLifespans();
		benchmark::ClobberMemory();
	}
	ReportPerEntry(State, Count);
}

void BM_TimerAndLifespanPassesPlainLoop(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCrowd Crowd(Count);
	struct FEntry
	{
		FTroupeInstanceHandle Handle;
		double Time;
	};
	std::vector<FEntry> Timers, Lifespans;
	for (int64 Index = 0; Index < Count; ++Index)
	{
		const FTroupeInstanceHandle Handle = Crowd.Troupe->GetHandle(static_cast<int32>(Index));
		Timers.push_back({Handle, 1e6});
		Lifespans.push_back({Handle, 1e6});
	}
	const std::vector<FTroupeInstanceSlot>& Slots = Crowd.Troupe->SOA.Slots;
	for (auto _ : State)
	{
		int64 Due = 0;
		const double Now = Crowd.World->GetTimeSeconds();
		for (const std::vector<FEntry>* List : {&Timers, &Lifespans})
		{
			for (const FEntry& Entry : *List)
			{
				Due += Slots[static_cast<size_t>(Entry.Handle.InstanceIndex)].Version == Entry.Handle.Version && Now >= Entry.Time;
			}
		}
		benchmark::DoNotOptimize(Due);
	}
	ReportPerEntry(State, Count);
}

// Placing Count attached instances (pairs of a parent and one child at its root) from their parents, beside a plain
// loop composing the same transforms.
void BM_ChildTransforms(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCrowd Crowd(2 * Count);
	for (int64 Pair = 0; Pair < Count; ++Pair)
	{
		Crowd.Troupe->AttachChild(Crowd.Troupe->GetHandle(static_cast<int32>(2 * Pair)),
			Crowd.Troupe->GetHandle(static_cast<int32>(2 * Pair + 1)), "", FTransform(FVector(0, 0, 100)));
	}
	for (auto _ : State)
	{
		Crowd.Troupe->UpdateChildTransforms();
		benchmark::ClobberMemory();
	}
	ReportPerEntry(State, Count);
}

void BM_ChildTransformsPlainLoop(benchmark::State& State)
{
	const int64 Count = State.range(0);
	FCrowd Crowd(2 * Count);
	const FTransform Relative(FVector(0, 0, 100));
	std::vector<FTransform> Parents(static_cast<size_t>(Count)), Children(static_cast<size_t>(Count));
	for (int64 Pair = 0; Pair < Count; ++Pair)
	{
		Parents[static_cast<size_t>(Pair)] = Crowd.Troupe->GetInstanceTransform(static_cast<int32>(2 * Pair));
	}
	for (auto _ : State)
	{
		for (size_t Pair = 0; Pair < Parents.size(); ++Pair)
		{
			Children[Pair] = Relative * Parents[Pair];
		}
		benchmark::DoNotOptimize(Children.data());
	}
	ReportPerEntry(State, Count);
}
} // namespace

BENCHMARK(BM_TransitionGeneration)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransitionGenerationPlainBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimerAndLifespanPasses)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimerAndLifespanPassesPlainLoop)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChildTransforms)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChildTransformsPlainLoop)->Arg(10000)->Unit(benchmark::kMicrosecond);

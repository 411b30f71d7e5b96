// The phases of a world tick in order (recorded from every hook), clocks, and world origin shifts.
#include "EngineTestHelpers.h"

#include "Async/TaskGraphInterfaces.h"

#include <limits>

namespace
{
// Logs the tick group it is in whenever it ticks, so the place of each group can be read from the
// shared log.
class APhaseActor : public AActor
{
	GENERATED_CLASS(APhaseActor, AActor)
public:
	APhaseActor()
	{
		// Actors do not tick unless they ask for it here.
		PrimaryActorTick.bCanEverTick = true;
		Root = CreateDefaultSubobject<USceneComponent>("Root");
	}
	void Tick(float DeltaSeconds) override { Record(std::string("actor:") + LexToString(PrimaryActorTick.TickGroup)); }
	USceneComponent* Root = nullptr;
};

// Only exists in worlds whose FTestWorld is given this class, so the other tests do not see its
// entry.
class UPhaseTickable : public UTickableWorldSubsystem
{
	GENERATED_CLASS(UPhaseTickable, UTickableWorldSubsystem)
public:
	void Tick(float DeltaTime) override { Record("tickable subsystem"); }
};

// Records the end-of-frame update it is asked for.
class UPhasePrimitive : public UPrimitiveComponent
{
	GENERATED_CLASS(UPhasePrimitive, UPrimitiveComponent)
protected:
	void SendRenderDynamicData_Concurrent() override
	{
		Super::SendRenderDynamicData_Concurrent();
		Record("end-of-frame dynamic data");
	}
	void SendRenderTransform_Concurrent() override
	{
		Super::SendRenderTransform_Concurrent();
		Record("end-of-frame transform");
	}
};

// Notes each origin offset it receives and then lets the base class do the move. The child, 10
// units from the root, shows whether attached components move along with it exactly once.
class AShiftRecorder : public AActor
{
	GENERATED_CLASS(AShiftRecorder, AActor)
public:
	AShiftRecorder()
	{
		Root = CreateDefaultSubobject<USceneComponent>("Root");
		Child = CreateDefaultSubobject<USceneComponent>("Child");
		Child->SetupAttachment(Root);
		Child->SetRelativeLocation(FVector(10.0, 0.0, 0.0));
	}
	void ApplyWorldOffset(const FVector& InOffset, bool bWorldShift) override
	{
		Offsets.push_back(InOffset);
		bLastWasWorldShift = bWorldShift;
		// The base call is what moves the actor; APinnedActor leaves it out and so stays where it
		// is.
		Super::ApplyWorldOffset(InOffset, bWorldShift);
	}
	USceneComponent* Root = nullptr;
	USceneComponent* Child = nullptr;
	std::vector<FVector> Offsets;
	bool bLastWasWorldShift = false;
};

// Keeps its place whatever the origin does.
class APinnedActor : public AShiftRecorder
{
	GENERATED_CLASS(APinnedActor, AShiftRecorder)
public:
	// Notes the offset without calling either base version, so neither the position nor
	// bLastWasWorldShift changes.
	void ApplyWorldOffset(const FVector& InOffset, bool bWorldShift) override { Offsets.push_back(InOffset); }
};
} // namespace

IMPLEMENT_CLASS(APhaseActor);
IMPLEMENT_CLASS(UPhaseTickable);
IMPLEMENT_CLASS(UPhasePrimitive);
IMPLEMENT_CLASS(AShiftRecorder);
IMPLEMENT_CLASS(APinnedActor);

class WorldTickTest : public ::testing::Test
{
protected:
	// The log is shared by all tests, so entries of an earlier one must not leak into this one.
	void SetUp() override { TestLog().clear(); }
	void TearDown() override
	{
		// The world delegates are global and outlive the test, while the hooks point to a world
		// local to the test body. Handles does not say which delegate a handle came from, so each
		// is offered to all five; handles are unique, and a Remove that finds no match changes
		// nothing.
		for (FDelegateHandle& Handle : Handles)
		{
			FWorldDelegates::OnWorldTickStart.Remove(Handle);
			FWorldDelegates::OnWorldPreActorTick.Remove(Handle);
			FWorldDelegates::OnWorldPostActorTick.Remove(Handle);
			FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates.Remove(Handle);
			FWorldDelegates::OnWorldTickEnd.Remove(Handle);
		}
	}
	// Hooks the five world events of a tick. The delegates fire for every world, so each hook logs
	// only when the ticking world is the one under test.
	void HookAll(UWorld* World)
	{
		// Builds one hook per name; World and Name are captured by value because the hooks outlive
		// this call.
		auto Recorder = [World](const char* Name) {
			return [World, Name](UWorld* Ticking, ELevelTick, float) {
				if (Ticking == World)
				{
					Record(Name);
				}
			};
		};
		Handles.push_back(FWorldDelegates::OnWorldTickStart.AddLambda(Recorder("tick start")));
		Handles.push_back(FWorldDelegates::OnWorldPreActorTick.AddLambda(Recorder("pre-actor tick")));
		Handles.push_back(FWorldDelegates::OnWorldPostActorTick.AddLambda(Recorder("post-actor tick")));
		// This delegate passes only the world, without tick type or delta, so the shared recorder
		// does not fit its signature.
		Handles.push_back(FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates.AddLambda([World](UWorld* Ticking) {
			if (Ticking == World)
			{
				Record("pre-send end-of-frame updates");
			}
		}));
		Handles.push_back(FWorldDelegates::OnWorldTickEnd.AddLambda(Recorder("tick end")));
	}
	std::vector<FDelegateHandle> Handles;
};

TEST_F(WorldTickTest, PhasesRunInTheDocumentedOrder)
{
	FTestWorld Test(EWorldType::Game, {UPhaseTickable::StaticClass()});
	HookAll(Test.World);
	// Spawned in the order post, pre, during, which differs from the order expected below, so
	// spawn order alone cannot make the test pass.
	APhaseActor* Post = Test.World->SpawnActor<APhaseActor>();
	Post->PrimaryActorTick.TickGroup = TG_PostUpdateWork;
	APhaseActor* Pre = Test.World->SpawnActor<APhaseActor>();
	Pre->PrimaryActorTick.TickGroup = TG_PrePhysics;
	APhaseActor* During = Test.World->SpawnActor<APhaseActor>();
	During->PrimaryActorTick.TickGroup = TG_DuringPhysics;
	UPhasePrimitive* Primitive = NewObject<UPhasePrimitive>(Pre, "Primitive");
	Primitive->SetupAttachment(Pre->Root);
	Primitive->RegisterComponent();
	FTimerHandle Timer;
	// The 0.05 s delay is shorter than the 0.1 s tick, so the timer is due within the one tick
	// recorded.
	Test.World->GetTimerManager().SetTimer(
		Timer, [] { Record("timer"); }, 0.05f, false);
	// Work queued for the end of the frame during the actor ticks is sent in step 10.
	Handles.push_back(FWorldDelegates::OnWorldPostActorTick.AddLambda(
		[Primitive](UWorld*, ELevelTick, float) { Primitive->MarkRenderDynamicDataDirty(); }));
	// Drops whatever spawning and registering have logged, so that the comparison covers exactly
	// one tick.
	TestLog().clear();

	Test.Tick(0.1f);
	// Only the dynamic data was marked dirty after the actor ticks, so the transform hook of the
	// primitive must not appear.
	EXPECT_EQ(TestLog(),
		(std::vector<std::string>{
			"tick start",
			"pre-actor tick",
			"actor:TG_PrePhysics",
			"actor:TG_DuringPhysics",
			"actor:TG_PostUpdateWork",
			"tickable subsystem",
			"timer",
			"post-actor tick",
			"pre-send end-of-frame updates",
			"end-of-frame dynamic data",
			"tick end",
		}));
}

TEST_F(WorldTickTest, TimeOnlyTickRunsClocksAndWorldEventsButNoActors)
{
	FTestWorld Test(EWorldType::Game, {UPhaseTickable::StaticClass()});
	HookAll(Test.World);
	Test.World->SpawnActor<APhaseActor>();
	// Ticks the world directly to choose the tick type. Neither the actor nor the subsystem may
	// log, yet the world events fire and the clock advances by the full 0.5 s.
	Test.World->Tick(LEVELTICK_TimeOnly, 0.5f);
	EXPECT_EQ(TestLog(),
		(std::vector<std::string>{"tick start", "pre-actor tick", "post-actor tick", "pre-send end-of-frame updates", "tick end"}));
	EXPECT_DOUBLE_EQ(Test.World->GetTimeSeconds(), 0.5);
}

TEST_F(WorldTickTest, EngineFrameWrapsWorldTicksWithCoreDelegatesAndRunsGameThreadTasks)
{
	FTestWorld Test;
	HookAll(Test.World);
	UEngine* Engine = NewObject<UEngine>();
	Engine->AddWorld(Test.World);
	const FDelegateHandle Begin = FCoreDelegates::OnBeginFrame.AddLambda([] { Record("begin frame"); });
	const FDelegateHandle End = FCoreDelegates::OnEndFrame.AddLambda([] { Record("end frame"); });
	// Only queued at this point: the log must show it after the frame has begun and before the
	// world ticks.
	AsyncTask(ENamedThreads::GameThread, [] { Record("game-thread task"); });
	const uint64 FramesBefore = GFrameCounter;
	Engine->Tick(0.1f);
	// TearDown knows only the world delegates, so these two hooks have to be removed here.
	FCoreDelegates::OnBeginFrame.Remove(Begin);
	FCoreDelegates::OnEndFrame.Remove(End);
	EXPECT_EQ(TestLog(),
		(std::vector<std::string>{"begin frame", "game-thread task", "tick start", "pre-actor tick", "post-actor tick",
			"pre-send end-of-frame updates", "tick end", "end frame"}));
	// One engine tick counts as one frame.
	EXPECT_EQ(GFrameCounter, FramesBefore + 1);
	// The world belongs to Test, so it is taken out of the engine before the engine is destroyed.
	Engine->RemoveWorld(Test.World);
	Engine->ConditionalBeginDestroy();
}

TEST_F(WorldTickTest, ClocksFollowDilationPauseAndIgnoreBadDeltas)
{
	FTestWorld Test;
	Test.World->SetTimeDilation(2.0f);
	Test.Tick(0.25f);
	// 0.25 s at double speed is 0.5 s of game time, and the delta seconds report the scaled value
	// too.
	EXPECT_DOUBLE_EQ(Test.World->GetTimeSeconds(), 0.5);
	EXPECT_FLOAT_EQ(Test.World->GetDeltaSeconds(), 0.5f);
	Test.World->SetPaused(true);
	Test.Tick(0.25f);
	EXPECT_DOUBLE_EQ(Test.World->GetTimeSeconds(), 0.5);
	// Three clocks part here after two ticks of 0.25 s. Game time stood still in the paused one
	// and stays at 0.5; unpaused time is dilated but ignores the pause, giving 1.0; real time
	// ignores both, giving 0.5.
	EXPECT_DOUBLE_EQ(Test.World->GetUnpausedTimeSeconds(), 1.0);
	EXPECT_DOUBLE_EQ(Test.World->GetRealTimeSeconds(), 0.5);
	Test.World->SetPaused(false);
	// A negative delta must not turn the clock back, and a NaN must not get into it, since any sum
	// with NaN stays NaN.
	Test.Tick(-1.0f);
	Test.Tick(std::numeric_limits<float>::quiet_NaN());
	EXPECT_DOUBLE_EQ(Test.World->GetTimeSeconds(), 0.5);
	// Dilation is clamped, not refused: 1000 becomes 20 and 0 becomes 0.0001, so game time cannot
	// be stopped this way.
	Test.World->SetTimeDilation(1000.0f);
	EXPECT_FLOAT_EQ(Test.World->GetTimeDilation(), 20.0f);
	Test.World->SetTimeDilation(0.0f);
	EXPECT_FLOAT_EQ(Test.World->GetTimeDilation(), 0.0001f);
}

TEST_F(WorldTickTest, OriginShiftMovesEveryActorOnceThroughItsHook)
{
	FTestWorld Test;
	AShiftRecorder* Mover = Test.World->SpawnActor<AShiftRecorder>(FVector(1000.0, 2000.0, 3000.0), FRotator::ZeroRotator);
	APinnedActor* Pinned = Test.World->SpawnActor<APinnedActor>(FVector(5.0, 5.0, 5.0), FRotator::ZeroRotator);
	std::vector<std::pair<FIntVector, FIntVector>> Events;
	const FDelegateHandle Handle = FWorldDelegates::OnPostWorldOriginOffset.AddLambda(
		[&Events](UWorld*, FIntVector Src, FIntVector Dst) { Events.emplace_back(Src, Dst); });

	EXPECT_TRUE(Test.World->SetNewWorldOrigin(FIntVector(1600, 0, -1600)));
	FWorldDelegates::OnPostWorldOriginOffset.Remove(Handle);
	EXPECT_EQ(Test.World->OriginLocation, FIntVector(1600, 0, -1600));
	ASSERT_EQ(Mover->Offsets.size(), 1u);
	// The offset is the old origin minus the new one: 0 - 1600 = -1600 in X and 0 + 1600 = 1600 in
	// Z.
	EXPECT_TRUE(Mover->Offsets[0].Equals(FVector(-1600.0, 0.0, 1600.0)));
	EXPECT_TRUE(Mover->bLastWasWorldShift);
	EXPECT_TRUE(Mover->GetActorLocation().Equals(FVector(-600.0, 2000.0, 4600.0)));
	// The root went from 1000 to -600 and the child keeps its 10 units, giving -590. Had the child
	// also been moved on its own, it would be at -2190.
	EXPECT_TRUE(Mover->Child->GetComponentLocation().Equals(FVector(-590.0, 2000.0, 4600.0)));
	EXPECT_TRUE(Pinned->GetActorLocation().Equals(FVector(5.0, 5.0, 5.0)));
	ASSERT_EQ(Events.size(), 1u);
	// The first value is the origin before the shift, the second the one after it.
	EXPECT_EQ(Events[0].first, FIntVector(0, 0, 0));

	// The same origin again moves nothing and succeeds.
	EXPECT_TRUE(Test.World->SetNewWorldOrigin(FIntVector(1600, 0, -1600)));
	EXPECT_EQ(Mover->Offsets.size(), 1u);
}

TEST_F(WorldTickTest, RefusedOriginShiftChangesNothing)
{
	FTestWorld Test;
	AShiftRecorder* Mover = Test.World->SpawnActor<AShiftRecorder>(FVector(1.0, 2.0, 3.0), FRotator::ZeroRotator);
	// First way to refuse: rebasing is switched off for the world.
	Test.World->bEnableWorldOriginRebasing = false;
	EXPECT_FALSE(Test.World->SetNewWorldOrigin(FIntVector(100, 0, 0)));
	Test.World->bEnableWorldOriginRebasing = true;
	int32 VetoCalls = 0;
	// Second way to refuse: the callback returns true to allow a shift and false to stop it. With
	// the limit of 50, X = 100 is refused and X = 10 goes through.
	Test.World->WorldOriginShiftVeto = [&VetoCalls](UWorld*, const FIntVector&, const FIntVector& Requested) {
		++VetoCalls;
		return Requested.X < 50;
	};
	EXPECT_FALSE(Test.World->SetNewWorldOrigin(FIntVector(100, 0, 0)));
	EXPECT_EQ(VetoCalls, 1);
	EXPECT_EQ(Test.World->OriginLocation, FIntVector(0, 0, 0));
	EXPECT_TRUE(Mover->Offsets.empty());
	EXPECT_TRUE(Mover->GetActorLocation().Equals(FVector(1.0, 2.0, 3.0)));
	EXPECT_TRUE(Test.World->SetNewWorldOrigin(FIntVector(10, 0, 0)));
	// Just the permitted shift reached the actor; the two refused ones left no offset behind.
	EXPECT_EQ(Mover->Offsets.size(), 1u);
}

TEST_F(WorldTickTest, RequestedOriginIsAppliedAtTheStartOfTheNextTick)
{
	FTestWorld Test;
	HookAll(Test.World);
	AShiftRecorder* Mover = Test.World->SpawnActor<AShiftRecorder>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	// This delegate is not among those TearDown clears, so the test removes the hook itself.
	const FDelegateHandle Handle =
		FWorldDelegates::OnPreWorldOriginOffset.AddLambda([](UWorld*, FIntVector, FIntVector) { Record("origin shift"); });
	Test.World->RequestNewWorldOrigin(FIntVector(0, 0, 500));
	EXPECT_TRUE(Test.World->IsOriginShiftRequested());
	// A request only notes the new origin; nothing moves until the world ticks.
	EXPECT_EQ(Test.World->OriginLocation, FIntVector(0, 0, 0));
	TestLog().clear();
	Test.Tick();
	FWorldDelegates::OnPreWorldOriginOffset.Remove(Handle);
	// Stops the test here if the log is too short, because the next lines index into it.
	ASSERT_GE(TestLog().size(), 2u);
	EXPECT_EQ(TestLog()[0], "origin shift");
	EXPECT_EQ(TestLog()[1], "tick start");
	EXPECT_EQ(Test.World->OriginLocation, FIntVector(0, 0, 500));
	EXPECT_TRUE(Mover->GetActorLocation().Equals(FVector(0.0, 0.0, -500.0)));
	Test.Tick();
	// The first tick used up the request, so the second one must not shift again.
	EXPECT_EQ(Mover->Offsets.size(), 1u);
}

/*
 * Runs the Troupe module from load to unload and checks what it registers, which hooks it binds
 * and which steps a frame takes. The shared fixture makes its worlds first and an engine with the
 * module second, then ticks them through that engine. Frame order is seen through
 * TroupeFrameTrace, whose observer notes each recorded step by name, so tests compare lists of
 * strings. Console variables, GEngine and the frame globals outlive a single test, so a test that
 * changes a variable or sets GEngine puts it back before it ends. The last test uses the frame
 * fixture instead and checks the effects of the steps rather than their order.
 */
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "Engine/WorldDelegates.h"
#include "HAL/IConsoleManager.h"
#include "Misc/CoreDelegates.h"
#include "Serialization/CustomVersion.h"
#include "SkeletalMeshComponent.h"
#include "ShaderCore.h"
#include "TroupeConsoleVariables.h"
#include "TroupeCustomVersion.h"
#include "TroupeFrameTrace.h"
#include "UniformBuffer.h"
#include "VertexFactoryType.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// An actor that records its tick among Troupe's steps.
class ATroupeTraceActor : public AActor
{
	GENERATED_CLASS(ATroupeTraceActor, AActor)

public:
	// Actor ticking is opt-in: without this flag Tick would not be called and ActorTick would be
	// absent from the recorded steps.
	ATroupeTraceActor() { PrimaryActorTick.bCanEverTick = true; }
	void Tick(float DeltaSeconds) override { TroupeFrameTrace::Record("ActorTick"); }
};

namespace
{
// Collects step names for as long as it lives. Tests make it after their warm-up frames, so that
// Steps holds only the frames under test.
class FTraceRecorder
{
public:
	FTraceRecorder()
	{
		// The observer holds this recorder's address, so the recorder must stay where it was made.
		// Each name is copied into a std::string, as a string_view does not own its text.
		TroupeFrameTrace::SetObserver([this](std::string_view Step) { Steps.emplace_back(Step); });
	}
	// An empty observer replaces the lambda, which would otherwise write into a destroyed recorder
	// at the next step.
	~FTraceRecorder() { TroupeFrameTrace::SetObserver({}); }
	std::vector<std::string> Steps;
};
} // namespace

IMPLEMENT_CLASS(ATroupeTraceActor);

// The set-up the module's tests share. Nothing is made until a test asks, so the start-up tests can bring an engine
// and the module up themselves: StartWorlds makes the worlds, then the engine with the module started, then adds
// the worlds to it; StartTroupe does that for one game world and builds the test assets and its Troupe world.
class TroupeModuleTests : public ::testing::Test
{
protected:
	~TroupeModuleTests() override
	{
		// The engine lets go of the worlds first; then they go, the last made first.
		Engine.reset();
		// Popping one at a time fixes the order; a deque's own destructor promises none for its
		// elements.
		while (!Worlds.empty())
		{
			Worlds.pop_back();
		}
	}

	// Worlds of the given types, each with Troupe's world subsystem, ticked in this order.
	void StartWorlds(std::initializer_list<EWorldType::Type> Types = {EWorldType::Game})
	{
		for (EWorldType::Type Type : Types)
		{
			// Built in place at the end of the deque, so worlds made earlier are not moved and
			// references to them stay valid.
			Worlds.emplace_back(Type);
		}
		Engine.emplace();
		for (FTroupeTestWorld& World : Worlds)
		{
			Engine->Engine->AddWorld(World.World);
		}
	}

	// Calling Troupe() is what gives the world its Troupe world; a test that uses StartWorlds
	// alone runs without one.
	ATroupeWorld* StartTroupe()
	{
		StartWorlds();
		Assets = FTroupeTestAssets::Build(Outer.Get());
		return Worlds.front().Troupe();
	}

	// A new instance of the assets' render params in Troupe, playing as Params say.
	FTroupeInstanceHandle Play(ATroupeWorld* Troupe, const FTroupeAnimPlayParams& Params)
	{
		const FTroupeInstanceHandle Handle = Troupe->CreateInstance(FTransform::Identity, Assets.RenderParams);
		// PlayAnimation takes the bare slot index, while the caller gets the full handle, which
		// can still be checked for validity later.
		Troupe->PlayAnimation(Handle.InstanceIndex, Params);
		return Handle;
	}
	// Shorthand for the common case: params not named here keep their defaults.
	FTroupeInstanceHandle Play(ATroupeWorld* Troupe, UAnimSequenceBase* Animation, float StartAt = 0.0f, bool bLoop = true)
	{
		FTroupeAnimPlayParams Params;
		Params.Animation = Animation;
		Params.StartAt = StartAt;
		Params.bLoop = bLoop;
		return Play(Troupe, Params);
	}

	// Needs StartWorlds or StartTroupe first, since Engine is an empty optional until then.
	void Tick(float DeltaSeconds, int32 Frames = 1) { Engine->Tick(DeltaSeconds, Frames); }

	// Declared first and so destroyed last: the assets are built under it, and the worlds that use
	// them are gone by then.
	FTestOuter Outer;
	std::deque<FTroupeTestWorld> Worlds;
	// Stays empty in the start-up tests, which create their own UEngine and load the module by
	// hand.
	std::optional<FTroupeTestEngine> Engine;
	FTroupeTestAssets Assets;
};

// Names, defaults and help are pinned letter for letter, odd spellings included, because configs
// and scripts refer to variables by name.
TEST_F(TroupeModuleTests, ConsoleVariablesAreRegisteredAsWritten)
{
	struct FCase
	{
		const char* Name;
		const char* Default;
		const char* Help;
	};
	// Defaults are compared as text, so "40000.0" and "40000" would count as different although
	// they are the same number.
	const std::vector<FCase> Cases = {
		{"troupe.DisableTransition", "false", "if true no animation will be played with transition."},
		{"troupe.DisableTransitionGeneration", "false", "true if no more transition should be generated. only those in cache are used."},
		{"troupe.ForcePerInstanceLocalBounds", "false", ""},
		{"Troupe.CallAnimNotifies", "true", ""},
		{"troupe.ClusterCellSize", "40000.0", ""},
		{"troupe.DisableFrustumCull", "false", ""},
		{"troupe.DisableGridCull", "false", ""},
		{"troupe.DisableSectionsUnification", "false", ""},
		{"troupe.DistanceScale", "1.0", "scale used for distance based LOD. higher value results in higher LOD."},
		{"troupe.FlatInstaneRun", "false", ""},
		{"Troupe.LocalBoundUpdateInterval", "0.04", ""},
		{"troupe.NumInstancePerGridCell", "256", ""},
		{"troupe.UseStaticDrawList", "false", ""},
	};
	for (const FCase& Case : Cases)
	{
		IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(Case.Name);
		ASSERT_NE(Variable, nullptr) << Case.Name;
		EXPECT_EQ(Variable->GetString(), Case.Default) << Case.Name;
		EXPECT_EQ(Variable->GetHelp(), std::string(Case.Help)) << Case.Name;
	}
	// The same variable in capitals: lookup must ignore case.
	IConsoleVariable* CellSize = IConsoleManager::Get().FindConsoleVariable("TROUPE.CLUSTERCELLSIZE");
	ASSERT_NE(CellSize, nullptr);
	// Setting the variable through the console must reach the global that the code reads, here as
	// 123.0f.
	CellSize->Set("123");
	EXPECT_EQ(GTroupeClusterCellSize, 123.0f);
	// The variable lives on after this test, and other tests expect the inverse of 40000.
	CellSize->Set("40000");
}

// The test starts no world, engine or module itself, so everything it looks up has to be
// registered without one.
TEST_F(TroupeModuleTests, LoadTimeRegistrations)
{
	for (const char* Name : {"TroupeVF2", "TroupeVF4", "TroupeVF6", "TroupeVF8"})
	{
		const FVertexFactoryType* Type = FVertexFactoryType::GetVFByName(Name);
		ASSERT_NE(Type, nullptr) << Name;
		EXPECT_EQ(Type->GetShaderFilename(), "/Plugin/Troupe/Private/TroupeVertexFactory.ush");
		// The flag word is compared whole, so adding or dropping a single flag fails here.
		EXPECT_EQ(static_cast<uint32>(Type->GetFlags()), 16538u);
	}
	std::vector<std::string> Order;
	for (const FVertexFactoryType* Type : FVertexFactoryType::GetTypeList())
	{
		// Searching backwards from position 0 can only match at the start, which makes this a
		// prefix test; other vertex factories in the list are passed over.
		if (Type->GetName().rfind("TroupeVF", 0) == 0)
		{
			Order.push_back(Type->GetName());
		}
	}
	// Checks order as well as presence: the types must be listed from 2 to 8.
	EXPECT_EQ(Order, (std::vector<std::string>{"TroupeVF2", "TroupeVF4", "TroupeVF6", "TroupeVF8"}));

	const std::optional<FCustomVersion> Version = FCurrentCustomVersions::Get(FTroupeCustomVersion::GUID);
	ASSERT_TRUE(Version.has_value());
	EXPECT_EQ(Version->Version, 0);
	EXPECT_EQ(Version->FriendlyName, "TroupeVer");
	// The GUID is the key under which saved data stores this version, so a changed value would no
	// longer match existing assets.
	EXPECT_EQ(FTroupeCustomVersion::GUID, FGuid(0x01C01A2C, 0xF25D4159, 0x00084EE0, 0xCAE6E1F3));

	struct FStruct
	{
		const char* ShaderName;
		uint32 Size;
	};
	// Pins the size of each parameter struct, so that a member added or removed on the C++ side is
	// noticed.
	for (const FStruct& Struct : std::vector<FStruct>{{"TroupeAC", 32}, {"TroupeVertexFetch", 64}, {"TroupeVF", 48}})
	{
		const FShaderParametersMetadata* Metadata = FShaderParametersMetadata::FindStructByShaderName(Struct.ShaderName);
		ASSERT_NE(Metadata, nullptr) << Struct.ShaderName;
		EXPECT_EQ(Metadata->GetSize(), Struct.Size);
	}
}

TEST_F(TroupeModuleTests, StartingAfterEngineInitInstallsTheHooksAtOnce)
{
	// This local hides the fixture's Engine member, which stays empty, so the fixture's destructor
	// has nothing to shut down.
	UEngine* Engine = NewObject<UEngine>();
	GEngine = Engine;
	// Init runs before the module is loaded, so there is no later init event to wait for: the
	// hooks must be in place when LoadModule returns.
	Engine->Init();
	FTroupeModule* Module = static_cast<FTroupeModule*>(FModuleManager::Get().LoadModule("Troupe"));
	ASSERT_NE(Module, nullptr);
	EXPECT_TRUE(Module->AreWorldDelegatesRegistered());
	EXPECT_TRUE(FWorldDelegates::OnWorldPreActorTick.IsBound());
	// The vertex factories name their shader file under this virtual directory, so it has to be
	// mapped for the file to be found.
	EXPECT_NE(AllShaderSourceDirectoryMappings().count("/Plugin/Troupe"), 0u);
	// Unloaded while the engine still exists, because shutdown unbinds from delegates that belong
	// to the engine.
	FModuleManager::Get().UnloadModule("Troupe");
	GEngine = nullptr;
	Engine->ConditionalBeginDestroy();
}

TEST_F(TroupeModuleTests, StartingBeforeEngineInitWaitsForItAndShutdownUnbindsEverything)
{
	UEngine* Engine = NewObject<UEngine>();
	GEngine = Engine;
	FTroupeModule* Module = static_cast<FTroupeModule*>(FModuleManager::Get().LoadModule("Troupe"));
	ASSERT_NE(Module, nullptr);
	// The engine exists but has not been initialised, so the world hooks must not be there yet;
	// Init below brings them.
	EXPECT_FALSE(Module->AreWorldDelegatesRegistered());
	Engine->Init();
	EXPECT_TRUE(Module->AreWorldDelegatesRegistered());
	// These positive checks give the later ones their meaning: a delegate found unbound after
	// unloading really had been bound.
	EXPECT_TRUE(Engine->GetPostRenderDelegateEx().IsBound());
	EXPECT_TRUE(FCoreDelegates::OnBeginFrame.IsBound());

	FModuleManager::Get().UnloadModule("Troupe");
	// Nothing may call into the module once it is gone: the frame and render bindings go too.
	EXPECT_FALSE(Engine->GetPreRenderDelegateEx().IsBound());
	EXPECT_FALSE(Engine->GetPostRenderDelegateEx().IsBound());
	EXPECT_FALSE(FCoreDelegates::OnBeginFrame.IsBound());
	EXPECT_FALSE(FCoreDelegates::OnEndFrame.IsBound());
	// The binding that waited for Init must be gone as well, or a later Init would call into an
	// unloaded module.
	EXPECT_FALSE(FCoreDelegates::OnPostEngineInit.IsBound());
	EXPECT_FALSE(FWorldDelegates::OnWorldPreActorTick.IsBound());
	EXPECT_FALSE(FWorldDelegates::OnWorldPostActorTick.IsBound());
	EXPECT_FALSE(FWorldDelegates::OnWorldTickStart.IsBound());
	EXPECT_FALSE(FWorldDelegates::OnWorldTickEnd.IsBound());
	EXPECT_FALSE(FWorldDelegates::OnWorldPreSendAllEndOfFrameUpdates.IsBound());
	GEngine = nullptr;
	Engine->ConditionalBeginDestroy();
}

TEST_F(TroupeModuleTests, OneFrameRunsTroupesStepsInOrder)
{
	ATroupeWorld* Troupe = StartTroupe();
	Worlds.front().World->SpawnActor<ATroupeTraceActor>();
	// Walk lasts 0.5 s, so two frames of 0.1 s take it from 0.35 to 0.45 and then past its end.
	Play(Troupe, Assets.Walk, 0.35f, false);
	// An empty lambda is enough, as the test looks only at where the delegate's step falls in the
	// frame.
	Troupe->PreActorTickDelegate.BindLambda([](ATroupeWorld*, ELevelTick, float) {});
	// The first frame crosses FootR, the second finishes the sequence, the third reports it.
	Tick(0.1f, 2);
	// Any value but 0 would do: it shows that the recorded frame itself resets the counter.
	TransitionsGeneratedThisFrame = 9;

	FTraceRecorder Recorder;
	Tick(0.1f);
	// The whole list is compared, so a step added, dropped, repeated or moved fails.
	// AnimationsNotified is not expected, because FootR was crossed in the first warm-up frame and
	// the animation has ended since.
	const std::vector<std::string> Expected = {
		"ResetTransitionBudget",
		"PreActorTickUpdate",
		"AnimationsFinished",
		"CopyPreviousFrame",
		"AdvanceAnimation",
		"TickTimers",
		"ApplyRootMotion",
		"PreActorTickDelegate",
		"ActorTick",
		"PostActorTickUpdate",
		"TickLifespans",
		"UpdateTransitionsAndChildTransforms",
		"UpdateNegativeDeterminantInstances",
		"AssignInstancesToClusters",
		"RemoveExpiredClustersAndRenderDescs",
		"UpdateDynamicPoses",
	};
	EXPECT_EQ(Recorder.Steps, Expected);
	EXPECT_EQ(TransitionsGeneratedThisFrame, 0);
	// The division is done in float and then widened. A double division gives a slightly different
	// number, which EXPECT_DOUBLE_EQ would reject.
	EXPECT_DOUBLE_EQ(InvClusterCellSize, static_cast<double>(1.0f / 40000.0f));
}

TEST_F(TroupeModuleTests, NotifiesAreDispatchedAfterTheDelegateInTheSameFrame)
{
	ATroupeWorld* Troupe = StartTroupe();
	// The frame takes Walk from 0.05 to 0.15, which crosses FootL and so queues a notify.
	Play(Troupe, Assets.Walk, 0.05f);
	Troupe->PreActorTickDelegate.BindLambda([](ATroupeWorld*, ELevelTick, float) {});
	FTraceRecorder Recorder;
	Tick(0.1f);
	// Index of the first record of a step, or the number of steps if it was not recorded.
	const auto Position = [&](const char* Step) {
		return std::find(Recorder.Steps.begin(), Recorder.Steps.end(), Step) - Recorder.Steps.begin();
	};
	// Must come first: a missing step has the largest position and would pass the next comparison.
	ASSERT_LT(Position("AnimationsNotified"), static_cast<std::ptrdiff_t>(Recorder.Steps.size()));
	EXPECT_LT(Position("PreActorTickDelegate"), Position("AnimationsNotified"));
	EXPECT_LT(Position("AnimationsNotified"), Position("PostActorTickUpdate"));
}

TEST_F(TroupeModuleTests, WorldsWithoutATroupeWorldRunNoPass)
{
	// Both worlds have the subsystem, but Troupe() is not called on either, so no Troupe world
	// exists.
	StartWorlds({EWorldType::Game, EWorldType::Editor});
	FTraceRecorder Recorder;
	Tick(0.1f, 3);
	// Three frames over two worlds give three resets, not six: the budget is reset once per engine
	// frame.
	EXPECT_EQ(Recorder.Steps, (std::vector<std::string>{"ResetTransitionBudget", "ResetTransitionBudget", "ResetTransitionBudget"}));
	EXPECT_EQ(ATroupeWorld::Get(Worlds.front().World, false), nullptr);
}

TEST_F(TroupeModuleTests, AZeroDeltaFrameRefreshesPreviousValuesWithoutAdvancing)
{
	ATroupeWorld* Troupe = StartTroupe();
	const FTroupeInstanceHandle Handle = Play(Troupe, Assets.Idle);
	Tick(0.1f);
	const size_t Slot = static_cast<size_t>(Handle.InstanceIndex);
	// Written straight into the arrays, so the current location differs from the previous one
	// until a frame copies it over.
	Troupe->SOA.Locations[Slot] = FVector(5.0, 0.0, 0.0);
	const int32 Frame = Troupe->SOA.AnimationFrameIndices[Slot];
	FTraceRecorder Recorder;
	Tick(0.0f);
	EXPECT_EQ(Troupe->SOA.PrevLocations[Slot], FVector(5.0, 0.0, 0.0));
	// Previous and current frame index end up equal, so the instance shows no leftover motion
	// during a zero-length frame.
	EXPECT_EQ(Troupe->SOA.PrevAnimationFrameIndices[Slot], Frame);
	EXPECT_EQ(Troupe->SOA.AnimationFrameIndices[Slot], Frame);
	EXPECT_EQ(std::count(Recorder.Steps.begin(), Recorder.Steps.end(), "AdvanceAnimation"), 0);
	// Timers still get their pass; only the advance is skipped.
	EXPECT_EQ(std::count(Recorder.Steps.begin(), Recorder.Steps.end(), "TickTimers"), 1);
}

TEST_F(TroupeModuleTests, ClusterCellSizeOfZeroGivesAZeroInverse)
{
	StartWorlds();
	// Called for its effect: without a Troupe world the frame would run no Troupe pass.
	Worlds.front().Troupe();
	IConsoleVariable* CellSize = IConsoleManager::Get().FindConsoleVariable("troupe.ClusterCellSize");
	// Zero would otherwise divide to infinity, and a negative size must end up at 0 as well.
	for (const char* Value : {"0", "-10"})
	{
		CellSize->Set(Value);
		Tick(0.1f);
		EXPECT_EQ(InvClusterCellSize, 0.0) << Value;
	}
	// Puts the default back and shows that the inverse recovers from 0.
	CellSize->Set("40000");
	Tick(0.1f);
	EXPECT_DOUBLE_EQ(InvClusterCellSize, static_cast<double>(1.0f / 40000.0f));
}

TEST_F(TroupeModuleTests, TwoWorldsAreUpdatedIndependently)
{
	StartWorlds({EWorldType::Game, EWorldType::PIE});
	Assets = FTroupeTestAssets::Build(Outer.Get());
	ATroupeWorld* A = Worlds[0].Troupe();
	ATroupeWorld* B = Worlds[1].Troupe();
	ASSERT_NE(A, B);
	FTroupeAnimPlayParams Idle;
	Idle.Animation = Assets.Idle;
	const FTroupeInstanceHandle HA = Play(A, Idle);
	// Changed after A's instance started playing, so only B runs at double speed: one frame of 0.1
	// s gives 0.1 in A and 0.2 in B. A world updated twice, or with the other's state, would miss
	// its value.
	Idle.PlayScale = 2.0f;
	const FTroupeInstanceHandle HB = Play(B, Idle);
	Tick(0.1f);
	EXPECT_NEAR(A->SOA.AnimStates[static_cast<size_t>(HA.InstanceIndex)].Time, 0.1f, 1e-6);
	EXPECT_NEAR(B->SOA.AnimStates[static_cast<size_t>(HB.InstanceIndex)].Time, 0.2f, 1e-6);
}

namespace
{
class TroupeFrameWorkTest : public FTroupeFrameTest
{
};
} // namespace

TEST_F(TroupeFrameWorkTest, EveryStepOfAFrameDoesItsWork)
{
	// One frame with something for every step: a finish event from the last frame, an animation to advance, a
	// timer and a lifespan that are due, root motion to apply, a transition to generate, a child to place and a
	// dynamic pose to stage; each step is seen to have done its part.
	FTestOuter DynOuter;
	// A second asset set, so that the dynamic pose setting does not touch the shared one. PostLoad
	// is run by hand below, after MaxDynamicPose is set.
	FTroupeTestAssets Dyn = FTroupeTestAssets::Build(DynOuter.Get(), false);
	Dyn.Collection->MaxDynamicPose = 1;
	Dyn.Collection->PostLoad();

	const FTroupeInstanceHandle Finisher = Create();
	FTroupeAnimPlayParams Once;
	Once.Animation = Assets.Walk;
	// 0.49 plus the 0.05 s frame passes Walk's end at 0.5, so the finish event is waiting when the
	// main frame starts.
	Once.StartAt = 0.49f;
	Once.bLoop = false;
	Troupe->PlayAnimation(Finisher.InstanceIndex, Once);
	Frame(0.05f);
	int32 FinishBroadcasts = 0;
	Troupe->OnAnimationFinishedDelegate.AddLambda([&](ATroupeWorld*, const std::vector<FTroupeAnimFinishEvent>&) { ++FinishBroadcasts; });

	const FTroupeInstanceHandle Walker = Create();
	FTroupeAnimPlayParams Idle;
	Idle.Animation = Assets.Idle;
	Troupe->PlayAnimation(Walker.InstanceIndex, Idle);
	// Set directly on the slot: root motion has to be both extracted from the animation and
	// applied to the instance for the walker to move.
	Troupe->SOA.Slots[Slot(Walker)].Flags |= ETroupeInstanceFlags::ExtractRootMotion | ETroupeInstanceFlags::ApplyRootMotion;
	FTroupeAnimPlayParams Walk;
	Walk.Animation = Assets.Walk;
	Walk.TransitionDuration = 0.1f;
	// Idle is already playing, so this request has a pose to blend from and asks for a transition.
	Troupe->PlayAnimation(Walker.InstanceIndex, Walk);
	// Without an assigned transition the empty pending list checked below would prove nothing.
	ASSERT_NE(Troupe->SOA.AnimStates[Slot(Walker)].TransitionIndex, FTroupeInstanceAnimState::NoIndex);
	const FVector WalkerBefore = Troupe->SOA.Locations[Slot(Walker)];

	const FTroupeInstanceHandle Doomed = Create();
	Troupe->SetLifespan(Doomed, 0.0f);
	int32 TimerCalls = 0;
	FTroupeGeneralNativeDelegate Count;
	Count.BindLambda([&](FTroupeInstanceHandle, const std::string&, UObject*) { ++TimerCalls; });
	// One-shot and shorter than the 0.05 s frame, so it is due exactly once. The handle is valid
	// and the interval above 0, so SetTimer returns data to bind to.
	Troupe->SetTimer(Walker, 0.01f, false, true)->SetNative(Count);
	const FTroupeInstanceHandle Child = Create();
	Troupe->AttachChild(Walker, Child, "", FTransform(FVector(0, 0, 50)));

	// Uses the second set's render params, as only that collection was given a dynamic pose.
	const FTroupeInstanceHandle Posed = Troupe->CreateInstance(FTransform::Identity, Dyn.RenderParams);
	AActor* Actor = Test.World->SpawnActor<AActor>();
	USkeletalMeshComponent* Component = NewObject<USkeletalMeshComponent>(Actor);
	Actor->SetRootComponent(Component);
	Component->SetSkeletalMesh(Dyn.Body);
	Component->RegisterComponent();
	UTroupeWorldSubsystem::TroupeBindToComponent(Test.World, Posed, Component, 0, false);
	const int32 PosedFrame = Troupe->SOA.AnimationFrameIndices[Slot(Posed)];

	Frame(0.05f);
	EXPECT_EQ(FinishBroadcasts, 1) << "AnimationsFinished";
	EXPECT_GT(Troupe->SOA.AnimStates[Slot(Walker)].Time, 0.0f) << "AdvanceAnimation";
	EXPECT_EQ(TimerCalls, 1) << "TickTimers";
	EXPECT_GT((Troupe->SOA.Locations[Slot(Walker)] - WalkerBefore).Size(), 0.0) << "ApplyRootMotion";
	EXPECT_FALSE(Troupe->IsValidHandle(Doomed)) << "TickLifespans";
	EXPECT_TRUE(Assets.Collection->GetPendingTransitions().empty()) << "UpdateTransitionsAndChildTransforms generated";
	// Compared with the walker's transform after the frame, so the child must have been placed
	// after root motion moved its parent.
	EXPECT_TRUE(Troupe->GetInstanceTransform(Child.InstanceIndex)
					.GetTranslation()
					.Equals(Troupe->GetInstanceTransform(Walker.InstanceIndex).TransformPosition(FVector(0, 0, 50)), 1e-3))
		<< "child placed";
	EXPECT_NE(Troupe->SOA.AnimationFrameIndices[Slot(Posed)], PosedFrame) << "UpdateDynamicPoses";
}

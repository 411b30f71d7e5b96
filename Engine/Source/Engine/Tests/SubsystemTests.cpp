// Game-instance and world subsystems: which classes are made, in which order they start and stop, lookup, and
// what each kind can reach.
#include "EngineTestHelpers.h"

#include <algorithm>

namespace
{
class UTestServiceC;

// Does nothing but log its start and stop. It serves as the plain service that other classes and
// tests look up.
class UTestServiceA : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UTestServiceA, UGameInstanceSubsystem)
public:
	void Initialize(FSubsystemCollectionBase& Collection) override { Record("A.Initialize"); }
	void Deinitialize() override { Record("A.Deinitialize"); }
};

// Asks for C before it goes on, so C starts first and stops last.
class UTestServiceB : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UTestServiceB, UGameInstanceSubsystem)
public:
	void Initialize(FSubsystemCollectionBase& Collection) override
	{
		// C is started inside this call if it is not running yet, so its log entry comes before
		// the one for B. The returned pointer is kept to compare it with a normal lookup.
		Dependency = Cast<UGameInstanceSubsystem>(Collection.InitializeDependency(ServiceCClass()));
		Record("B.Initialize");
	}
	void Deinitialize() override { Record("B.Deinitialize"); }
	UGameInstanceSubsystem* Dependency = nullptr;
	// Defined further down, because StaticClass of C cannot be called until that class is
	// complete.
	static UClass* ServiceCClass();
};

class UTestServiceC : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UTestServiceC, UGameInstanceSubsystem)
public:
	void Initialize(FSubsystemCollectionBase& Collection) override { Record("C.Initialize"); }
	void Deinitialize() override
	{
		// Siblings are still reachable while the collection stops.
		Record(std::string("C.Deinitialize sees A=") + (GetGameInstance()->GetSubsystem<UTestServiceA>() ? "yes" : "no"));
	}
};

// Marked as abstract where it is implemented, so Init must pass over it.
class UTestAbstractService : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UTestAbstractService, UGameInstanceSubsystem)
};

class UTestRefusingService : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UTestRefusingService, UGameInstanceSubsystem)
public:
	// A concrete class that turns down its own creation, so a lookup has to give null.
	bool ShouldCreateSubsystem(UObject* Outer) const override { return false; }
};

// Together with UTestCycleB this forms a loop in which each asks for the other while it starts.
// Initialize is defined below, once both classes are complete.
class UTestCycleA : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UTestCycleA, UGameInstanceSubsystem)
public:
	void Initialize(FSubsystemCollectionBase& Collection) override;
	// Starts as a non-null marker, so that a later null can only come from InitializeDependency
	// and not from a call that never happened. It must never be dereferenced.
	USubsystem* Got = reinterpret_cast<USubsystem*>(1);
};

class UTestCycleB : public UGameInstanceSubsystem
{
	GENERATED_CLASS(UTestCycleB, UGameInstanceSubsystem)
public:
	void Initialize(FSubsystemCollectionBase& Collection) override { Got = Collection.InitializeDependency(UTestCycleA::StaticClass()); }
	USubsystem* Got = reinterpret_cast<USubsystem*>(1);
};

UClass* UTestServiceB::ServiceCClass()
{
	return UTestServiceC::StaticClass();
}

void UTestCycleA::Initialize(FSubsystemCollectionBase& Collection)
{
	Got = Collection.InitializeDependency(UTestCycleB::StaticClass());
}

// Implements the wiring interface; records what its world and timers look like.
class UTestWiredService : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UTestWiredService, UGameInstanceSubsystem)
public:
	void PostSubsystemInit() override
	{
		++Wired;
		// A game instance can exist before it has a world. The wiring is counted either way, but
		// the timer is set only when there is a world to hold it.
		if (UWorld* World = GetWorld())
		{
			World->GetTimerManager().SetTimer(Timer, this, &UTestWiredService::OnTimer, 1.0f, true);
		}
	}
	void OnTimer() { ++TimerCalls; }
	int32 Wired = 0;
	int32 TimerCalls = 0;
	FTimerHandle Timer;
};

class UTestWorldSubsystem : public UWorldSubsystem
{
	GENERATED_CLASS(UTestWorldSubsystem, UWorldSubsystem)
public:
	void Initialize(FSubsystemCollectionBase& Collection) override
	{
		Record("World.Initialize");
		// Looked up during Initialize, so the world and its game instance must already be
		// connected and the game services running by then.
		ServiceFromWorld = GetWorld()->GetGameInstance()->GetSubsystem<UTestServiceA>();
	}
	void PostInitialize() override { Record("World.PostInitialize"); }
	void OnWorldBeginPlay(UWorld& InWorld) override { Record("World.OnWorldBeginPlay"); }
	void Deinitialize() override { Record("World.Deinitialize"); }
	UTestServiceA* ServiceFromWorld = nullptr;
};

// Replaces the inherited world type rule with a narrower one, so the two can be compared in one
// table.
class UTestGameOnlySubsystem : public UWorldSubsystem
{
	GENERATED_CLASS(UTestGameOnlySubsystem, UWorldSubsystem)
public:
	bool DoesSupportWorldType(EWorldType::Type WorldType) const override
	{
		return WorldType == EWorldType::Game || WorldType == EWorldType::PIE;
	}
};

class UTestTickableSubsystem : public UTickableWorldSubsystem
{
	GENERATED_CLASS(UTestTickableSubsystem, UTickableWorldSubsystem)
public:
	void Tick(float DeltaTime) override
	{
		++Ticks;
		LastDelta = DeltaTime;
	}
	// Lets a test switch ticking off and on without removing the subsystem.
	bool IsTickable() const override { return bTickable; }
	int32 Ticks = 0;
	float LastDelta = 0.0f;
	bool bTickable = true;
};
} // namespace

// These lines make the classes known by type, and Init finds the concrete ones without being given
// a list. Any service added here is therefore created in each test that calls Init.
IMPLEMENT_CLASS(UTestServiceA);
IMPLEMENT_CLASS(UTestServiceB);
IMPLEMENT_CLASS(UTestServiceC);
IMPLEMENT_ABSTRACT_CLASS(UTestAbstractService);
IMPLEMENT_CLASS(UTestRefusingService);
IMPLEMENT_CLASS(UTestCycleA);
IMPLEMENT_CLASS(UTestCycleB);
IMPLEMENT_CLASS(UTestWiredService);
IMPLEMENT_CLASS(UTestWorldSubsystem);
IMPLEMENT_CLASS(UTestGameOnlySubsystem);
IMPLEMENT_CLASS(UTestTickableSubsystem);

class SubsystemTest : public ::testing::Test
{
protected:
	// The log is shared by all tests, so entries left by an earlier one would break the exact
	// comparisons.
	void SetUp() override { TestLog().clear(); }
};

TEST_F(SubsystemTest, DependenciesStartFirstAndEverythingStopsInReverse)
{
	UGameInstance* GameInstance = NewObject<UGameInstance>();
	GameInstance->InitWithSubsystemClasses({UTestServiceA::StaticClass(), UTestServiceB::StaticClass(), UTestServiceC::StaticClass()});
	// The list says A, B, C, but B asks for C during its own start, so C finishes first. When the
	// turn of C comes it is already running and is not started again.
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"A.Initialize", "C.Initialize", "B.Initialize"}));
	UTestServiceB* B = GameInstance->GetSubsystem<UTestServiceB>();
	ASSERT_NE(B, nullptr);
	EXPECT_EQ(B->Dependency, GameInstance->GetSubsystem<UTestServiceC>());
	EXPECT_EQ(GameInstance->GetAllSubsystems().size(), 3u);

	// Cleared so that the next comparison holds only the stop entries.
	TestLog().clear();
	GameInstance->Shutdown();
	// The order is the reverse of the real start order A, C, B, not of the list. A is the last to
	// stop, which is why C can still find it.
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"B.Deinitialize", "C.Deinitialize sees A=yes", "A.Deinitialize"}));
	// After Shutdown a lookup gives null and not a stopped service.
	EXPECT_EQ(GameInstance->GetSubsystem<UTestServiceA>(), nullptr);
	GameInstance->ConditionalBeginDestroy();
}

TEST_F(SubsystemTest, InitCreatesEveryRegisteredConcreteClassOnce)
{
	UGameInstance* GameInstance = NewObject<UGameInstance>();
	// Takes no list and goes through the registered classes, including the cycle and wiring ones
	// above. For this reason the test looks for single classes and does not compare the full
	// count.
	GameInstance->Init();
	EXPECT_NE(GameInstance->GetSubsystem<UTestServiceA>(), nullptr);
	EXPECT_NE(GameInstance->GetSubsystem<UTestServiceC>(), nullptr);
	EXPECT_EQ(GameInstance->GetSubsystem<UTestAbstractService>(), nullptr);
	EXPECT_EQ(GameInstance->GetSubsystem<UTestRefusingService>(), nullptr);
	const auto& All = GameInstance->GetAllSubsystems();
	// C can be reached in two ways, through its own registration and as a dependency of B. It must
	// still exist once and be started once.
	EXPECT_EQ(std::count_if(All.begin(), All.end(), [](USubsystem* S) { return S->IsA<UTestServiceC>(); }), 1);
	EXPECT_EQ(std::count(TestLog().begin(), TestLog().end(), "C.Initialize"), 1);
	GameInstance->Shutdown();
	GameInstance->ConditionalBeginDestroy();
}

TEST_F(SubsystemTest, LookupIsNullWhenAbsentOrWithoutGameInstance)
{
	UGameInstance* GameInstance = NewObject<UGameInstance>();
	GameInstance->InitWithSubsystemClasses({UTestServiceA::StaticClass()});
	// The static form takes a context object and accepts null, while the member form is called on
	// the instance itself.
	EXPECT_NE(UGameInstance::GetSubsystem<UTestServiceA>(GameInstance), nullptr);
	// The class is registered but was not in the list, so it was not created.
	EXPECT_EQ(GameInstance->GetSubsystem<UTestServiceC>(), nullptr);
	EXPECT_EQ(UGameInstance::GetSubsystem<UTestServiceA>(nullptr), nullptr);
	EXPECT_EQ(UWorld::GetSubsystem<UTestWorldSubsystem>(nullptr), nullptr);
	GameInstance->Shutdown();
	GameInstance->ConditionalBeginDestroy();
}

TEST_F(SubsystemTest, DependencyCycleIsRefusedWithoutHanging)
{
	UGameInstance* GameInstance = NewObject<UGameInstance>();
	// Only A is listed. B comes into being because A asks for it.
	GameInstance->InitWithSubsystemClasses({UTestCycleA::StaticClass()});
	UTestCycleA* A = GameInstance->GetSubsystem<UTestCycleA>();
	UTestCycleB* B = GameInstance->GetSubsystem<UTestCycleB>();
	ASSERT_NE(A, nullptr);
	ASSERT_NE(B, nullptr);
	// A starts and asks for B, and B starts and asks for A. A is still starting, so B gets null
	// and finishes, and then A receives B. The result depends on who starts first.
	EXPECT_EQ(B->Got, nullptr);
	EXPECT_EQ(A->Got, B);
	GameInstance->Shutdown();
	GameInstance->ConditionalBeginDestroy();
}

TEST_F(SubsystemTest, GameInstanceSubsystemCopesWithoutWorldAndUsesItsTimersWithOne)
{
	UGameInstance* GameInstance = NewObject<UGameInstance>();
	GameInstance->InitWithSubsystemClasses({UTestWiredService::StaticClass()});
	UTestWiredService* Service = GameInstance->GetSubsystem<UTestWiredService>();
	ASSERT_NE(Service, nullptr);
	EXPECT_EQ(Service->GetWorld(), nullptr);
	// First pass without a world: the call is counted and no timer is set.
	ISubsystemInitializable::Execute_PostSubsystemInit(Service);
	EXPECT_EQ(Service->Wired, 1);
	EXPECT_FALSE(Service->Timer.IsValid());

	// The world gets an empty list of subsystem classes. Creating it with this game instance is
	// what lets the service find it.
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "W", std::vector<UClass*>{});
	EXPECT_EQ(Service->GetWorld(), World);
	EXPECT_TRUE(Service->Implements<USubsystemInitializable>());
	// Second pass, now with a world, so the repeating one-second timer is set.
	ISubsystemInitializable::Execute_PostSubsystemInit(Service);
	// 25 frames of 0.1 make 2.5 seconds, so the timer fires near 1 and 2. Stopping halfway to 3
	// keeps rounding in the summed steps from changing the count.
	for (int32 Frame = 0; Frame < 25; ++Frame)
	{
		World->Tick(LEVELTICK_All, 0.1f);
	}
	EXPECT_EQ(Service->TimerCalls, 2);
	World->DestroyWorld();
	// The service outlives the world, so its way to the world must be cut when the world goes.
	EXPECT_EQ(Service->GetWorld(), nullptr);
	GameInstance->Shutdown();
	GameInstance->ConditionalBeginDestroy();
}

TEST_F(SubsystemTest, WorldSubsystemLifeCycleAndReachOfGameInstanceServices)
{
	{
		// The inner block ends the test world before the log is read, so that the stop entries are
		// in it as well.
		FTestWorld Test(EWorldType::Game, {UTestWorldSubsystem::StaticClass()}, {UTestServiceA::StaticClass()});
		UTestWorldSubsystem* Subsystem = Test.World->GetSubsystem<UTestWorldSubsystem>();
		ASSERT_NE(Subsystem, nullptr);
		EXPECT_EQ(Subsystem->ServiceFromWorld, Test.GameInstance->GetSubsystem<UTestServiceA>());
		EXPECT_EQ(&Subsystem->GetWorldRef(), Test.World);
	}
	// The game service starts before the world subsystem and stops after it, so a world subsystem
	// can rely on it for its whole life.
	EXPECT_EQ(TestLog(),
		(std::vector<std::string>{"A.Initialize", "World.Initialize", "World.PostInitialize", "World.OnWorldBeginPlay",
			"World.Deinitialize", "A.Deinitialize"}));
}

TEST_F(SubsystemTest, WorldTypeDecidesWhichSubsystemsExist)
{
	// One world type with the expected result for the inherited rule and for the game-only rule.
	struct FCase
	{
		EWorldType::Type Type;
		bool bDefaultFilter;
		bool bGameOnly;
	};
	// The two rules differ only for Editor, where the inherited one says yes and the narrower one
	// says no.
	const FCase Cases[] = {
		{EWorldType::Game, true, true},
		{EWorldType::PIE, true, true},
		{EWorldType::Editor, true, false},
		{EWorldType::EditorPreview, false, false},
		{EWorldType::GamePreview, false, false},
		{EWorldType::None, false, false},
		{EWorldType::Inactive, false, false},
	};
	for (const FCase& Case : Cases)
	{
		// Adds the world type to a failure message, since all cases share the same two checks.
		SCOPED_TRACE(LexToString(Case.Type));
		FTestWorld Test(Case.Type, {UTestWorldSubsystem::StaticClass(), UTestGameOnlySubsystem::StaticClass()},
			{UTestServiceA::StaticClass()}, false);
		EXPECT_EQ(Test.World->GetSubsystem<UTestWorldSubsystem>() != nullptr, Case.bDefaultFilter);
		EXPECT_EQ(UWorld::GetSubsystem<UTestGameOnlySubsystem>(Test.World) != nullptr, Case.bGameOnly);
	}
}

TEST_F(SubsystemTest, TickableWorldSubsystemTicksWhileTickableAndNotPaused)
{
	FTestWorld Test(EWorldType::Game, {UTestTickableSubsystem::StaticClass()});
	UTestTickableSubsystem* Subsystem = Test.World->GetSubsystem<UTestTickableSubsystem>();
	ASSERT_NE(Subsystem, nullptr);
	// Half speed turns each frame of 0.2 into a delta of 0.1, so the subsystem receives dilated
	// time and not raw frame time.
	Test.World->SetTimeDilation(0.5f);
	Test.Tick(0.2f, 3);
	EXPECT_EQ(Subsystem->Ticks, 3);
	EXPECT_FLOAT_EQ(Subsystem->LastDelta, 0.1f);
	Subsystem->bTickable = false;
	Test.Tick(0.2f);
	EXPECT_EQ(Subsystem->Ticks, 3);
	// Switched back on before pausing, so that the pause alone is the reason for the missing tick.
	Subsystem->bTickable = true;
	Test.World->SetPaused(true);
	Test.Tick(0.2f);
	EXPECT_EQ(Subsystem->Ticks, 3);
}

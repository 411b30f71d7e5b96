// Actors in a world: spawning (plain and deferred), construction, BeginPlay timing, tick groups, intervals,
// destruction phases and timing, and lookup in spawn order.
#include "EngineTestHelpers.h"

namespace
{
class IRecordingMarker;
// The interface has no methods. It exists so that GetAllActorsWithInterface has something to
// match: ARecordingActor carries it, and so does ARudeActor by inheritance, while AOtherActor does
// not.
class URecordingMarker : public UInterface
{
	GENERATED_UINTERFACE_BODY(URecordingMarker, IRecordingMarker)
};
class IRecordingMarker
{
	GENERATED_IINTERFACE_BODY(URecordingMarker, IRecordingMarker)
};

// Writes its life-cycle calls to the shared TestLog, prefixed with Tag. Tests compare the log with
// an exact list of strings, so a new Record call here changes the expected lists below.
class URecordingComponent : public UActorComponent
{
	GENERATED_CLASS(URecordingComponent, UActorComponent)
public:
	URecordingComponent() { PrimaryComponentTick.bCanEverTick = true; }
	void OnRegister() override
	{
		Super::OnRegister();
		Record(Tag + ".OnRegister");
	}
	void BeginPlay() override
	{
		Super::BeginPlay();
		Record(Tag + ".BeginPlay");
	}
	void EndPlay(const EEndPlayReason::Type Reason) override
	{
		Record(Tag + ".EndPlay." + LexToString(Reason));
		Super::EndPlay(Reason);
	}
	void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) override
	{
		Record(Tag + ".Tick");
	}
	std::string Tag = "Comp";
};

// Logs its life-cycle calls next to those of its Part component, so one log shows how the two
// interleave. Entries are prefixed by Tag(), which reads Label at the moment of the call.
class ARecordingActor : public AActor, public IRecordingMarker
{
	GENERATED_CLASS(ARecordingActor, AActor)
public:
	ARecordingActor()
	{
		PrimaryActorTick.bCanEverTick = true;
		Root = CreateDefaultSubobject<USceneComponent>("Root");
		RootComponent = Root;
		Part = CreateDefaultSubobject<URecordingComponent>("Part");
	}
	void OnConstruction(const FTransform& Transform) override
	{
		ConstructedAt = Transform.GetLocation();
		Record(Tag() + ".OnConstruction");
	}
	void BeginPlay() override
	{
		// Recorded before the base call because the base starts the components. That is why the
		// expected logs show "Actor.BeginPlay" ahead of "Comp.BeginPlay"; EndPlay follows the same
		// pattern.
		Record(Tag() + ".BeginPlay");
		Super::BeginPlay();
	}
	void EndPlay(const EEndPlayReason::Type Reason) override
	{
		Record(Tag() + ".EndPlay." + LexToString(Reason));
		Super::EndPlay(Reason);
	}
	void Tick(float DeltaSeconds) override
	{
		Record(Tag() + ".Tick");
		TickDeltas.push_back(DeltaSeconds);
	}
	void Destroyed() override
	{
		Record(Tag() + ".Destroyed");
		Super::Destroyed();
	}
	void BeginDestroy() override
	{
		// Marks the moment the object is being freed, which comes later than Destroyed and
		// EndPlay. Tests use the gap between them to tell ending play from releasing memory.
		Record(Tag() + ".BeginDestroy");
		Super::BeginDestroy();
	}
	std::string Tag() const { return Label.empty() ? std::string("Actor") : Label; }

	USceneComponent* Root = nullptr;
	URecordingComponent* Part = nullptr;
	std::string Label;
	int32 SpawnValue = 0;
	FVector ConstructedAt;
	// One entry per tick, so the size doubles as a tick count that survives TestLog().clear().
	std::vector<float> TickDeltas;
};

// Overrides Destroyed without calling the base: the world still ends its play.
class ARudeActor : public ARecordingActor
{
	GENERATED_CLASS(ARudeActor, ARecordingActor)
public:
	void Destroyed() override { Record("Rude.Destroyed"); }
};

class AOtherActor : public AActor
{
	GENERATED_CLASS(AOtherActor, AActor)
};

// Nothing in the C++ class is pure virtual. It counts as abstract through IMPLEMENT_ABSTRACT_CLASS
// below, and SpawnActor refuses it on that ground.
class AAbstractActor : public AActor
{
	GENERATED_CLASS(AAbstractActor, AActor)
};

// Spawns an actor whose log entries start with Label and whose component's start with Label +
// "Comp", both ticking in Group. Construction is deferred so that names and groups are in place
// before OnConstruction and BeginPlay run. The component registers before the deferred spawn
// returns, so that one entry still reads "Comp.OnRegister".
ARecordingActor* SpawnLabelled(UWorld* World, const std::string& Label, ETickingGroup Group = TG_PrePhysics)
{
	FActorSpawnParameters Params;
	Params.bDeferConstruction = true;
	ARecordingActor* Actor = World->SpawnActor<ARecordingActor>(Params);
	Actor->Label = Label;
	Actor->Part->Tag = Label + "Comp";
	Actor->PrimaryActorTick.TickGroup = Group;
	Actor->Part->PrimaryComponentTick.TickGroup = Group;
	Actor->FinishSpawning(FTransform::Identity);
	return Actor;
}
} // namespace

IMPLEMENT_INTERFACE(URecordingMarker);
IMPLEMENT_CLASS(URecordingComponent);
IMPLEMENT_CLASS(ARecordingActor);
IMPLEMENT_CLASS(ARudeActor);
IMPLEMENT_CLASS(AOtherActor);
IMPLEMENT_ABSTRACT_CLASS(AAbstractActor);

class ActorTest : public ::testing::Test
{
protected:
	// The log outlives a single test and also receives what earlier worlds wrote while being torn
	// down, so it is emptied before the test body starts.
	void SetUp() override { TestLog().clear(); }
	FTestWorld Test;
};

TEST_F(ActorTest, SpawnConstructsRegistersAndBeginsPlayInOrder)
{
	const FTransform Where(FRotator(0.0, 90.0, 0.0), FVector(100.0, 200.0, 300.0));
	ARecordingActor* Actor = Test.World->SpawnActor<ARecordingActor>(ARecordingActor::StaticClass(), Where);
	ASSERT_NE(Actor, nullptr);
	// The component registers before the actor is constructed, and the actor's BeginPlay entry
	// precedes its component's. The unlabelled actor logs as "Actor" and its part under the
	// default tag "Comp".
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"Comp.OnRegister", "Actor.OnConstruction", "Actor.BeginPlay", "Comp.BeginPlay"}));
	EXPECT_EQ(Actor->GetRootComponent(), Actor->Root);
	EXPECT_EQ(Actor->Part->GetOwner(), Actor);
	EXPECT_EQ(Actor->GetComponents().size(), 2u);
	EXPECT_EQ(Actor->FindComponentByClass<URecordingComponent>(), Actor->Part);
	EXPECT_TRUE(Actor->GetActorLocation().Equals(FVector(100.0, 200.0, 300.0)));
	// OnConstruction already receives the final spawn transform, so construction code can rely on
	// the location.
	EXPECT_TRUE(Actor->ConstructedAt.Equals(FVector(100.0, 200.0, 300.0)));
	EXPECT_NEAR(Actor->GetActorRotation().Yaw, 90.0, 1e-9);
	EXPECT_TRUE(Actor->HasActorBegunPlay());
	EXPECT_EQ(Actor->GetWorld(), Test.World);
}

TEST_F(ActorTest, ActorsSpawnedBeforeWorldBeginsPlayBeginWithIt)
{
	// The last argument leaves this world without BeginPlay. The fixture's own world has already
	// begun play, so it cannot show this case.
	FTestWorld Fresh(EWorldType::Game, {}, {}, false);
	ARecordingActor* Actor = Fresh.World->SpawnActor<ARecordingActor>();
	EXPECT_FALSE(Actor->HasActorBegunPlay());
	Fresh.Tick();
	// A frame passes, yet the actor does not tick, because it has not begun play.
	EXPECT_TRUE(Actor->TickDeltas.empty());
	Fresh.World->BeginPlay();
	EXPECT_TRUE(Actor->HasActorBegunPlay());
	EXPECT_TRUE(Actor->Part->HasBegunPlay());
}

TEST_F(ActorTest, DeferredSpawnWaitsForFinishSpawning)
{
	ARecordingActor* Actor = Test.World->SpawnActorDeferred<ARecordingActor>(ARecordingActor::StaticClass(),
		FTransform(FVector(1.0, 2.0, 3.0)), nullptr, nullptr, ESpawnActorCollisionHandlingMethod::AlwaysSpawn);
	ASSERT_NE(Actor, nullptr);
	// Registration has happened, but OnConstruction and BeginPlay wait. In this gap the caller can
	// set values such as SpawnValue that those two calls may read.
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"Comp.OnRegister"}));
	EXPECT_FALSE(Actor->HasActorBegunPlay());
	Actor->SpawnValue = 7;
	// The transform given here replaces the one given at the spawn: the actor ends at (5, 0, 0),
	// not (1, 2, 3). A second call returns false and changes nothing, so the identity transform
	// does not move it back to the origin.
	EXPECT_TRUE(Actor->FinishSpawning(FTransform(FVector(5.0, 0.0, 0.0))));
	EXPECT_FALSE(Actor->FinishSpawning(FTransform::Identity));
	EXPECT_TRUE(Actor->HasActorBegunPlay());
	EXPECT_TRUE(Actor->GetActorLocation().Equals(FVector(5.0, 0.0, 0.0)));
	EXPECT_EQ(TestLog().back(), "Comp.BeginPlay");
}

TEST_F(ActorTest, SpawnRefusesBadClassesAndTakenNames)
{
	EXPECT_EQ(Test.World->SpawnActor(nullptr), nullptr);
	// A component class is a valid class but not an actor class, so it is refused with null, as
	// the null class and the abstract one are.
	EXPECT_EQ(Test.World->SpawnActor(USceneComponent::StaticClass()), nullptr);
	EXPECT_EQ(Test.World->SpawnActor(AAbstractActor::StaticClass()), nullptr);
	FActorSpawnParameters Params;
	Params.Name = "Unique";
	AActor* First = Test.World->SpawnActor<AOtherActor>(Params);
	ASSERT_NE(First, nullptr);
	EXPECT_EQ(First->GetName(), "Unique");
	EXPECT_EQ(Test.World->SpawnActor<AOtherActor>(Params), nullptr);
	First->Destroy();
	// A destroyed actor stays in memory until the frame ends. The tick lets it be freed, after
	// which its name can be used again.
	Test.Tick();
	EXPECT_NE(Test.World->SpawnActor<AOtherActor>(Params), nullptr);
}

TEST_F(ActorTest, TickGroupsRunInOrderWithComponentsAfterTheirActor)
{
	// The spawn order is deliberately different from the group order, so the expected sequence can
	// come from the tick groups alone.
	SpawnLabelled(Test.World, "Late", TG_PostUpdateWork);
	SpawnLabelled(Test.World, "Early", TG_PrePhysics);
	SpawnLabelled(Test.World, "Mid", TG_DuringPhysics);
	SpawnLabelled(Test.World, "Post", TG_PostPhysics);
	TestLog().clear();
	Test.Tick();
	EXPECT_EQ(TestLog(),
		(std::vector<std::string>{"Early.Tick", "EarlyComp.Tick", "Mid.Tick", "MidComp.Tick", "Post.Tick", "PostComp.Tick", "Late.Tick",
			"LateComp.Tick"}));
}

TEST_F(ActorTest, TickEnableDisableAndInterval)
{
	ARecordingActor* Actor = SpawnLabelled(Test.World, "A");
	Actor->Part->SetComponentTickEnabled(false);
	Test.Tick(0.1f);
	ASSERT_EQ(Actor->TickDeltas.size(), 1u);
	EXPECT_FLOAT_EQ(Actor->TickDeltas[0], 0.1f);

	Actor->SetActorTickEnabled(false);
	EXPECT_FALSE(Actor->IsActorTickEnabled());
	Test.Tick(0.1f, 3);
	EXPECT_EQ(Actor->TickDeltas.size(), 1u);

	Actor->TickDeltas.clear();
	Actor->SetActorTickInterval(0.3f);
	Actor->SetActorTickEnabled(true);
	// Frames of 1/8 s (exact in binary): the first check schedules, then a tick comes whenever 0.3 s of game time
	// passed since the due time, with the time since the previous tick.
	Test.Tick(0.125f, 10);
	// Counting from the first of the ten frames as 0, ticks are due at 0.3, 0.6, 0.9 and 1.2. The
	// first frames to reach them are at 0.375, 0.625 and 1.0, which gives deltas of 0.375, 0.25
	// and 0.375. The tenth frame is at 1.125, short of the fourth due time. Due times advance by
	// the interval and not from the late tick, or the second delta would be 0.375 as well.
	ASSERT_EQ(Actor->TickDeltas.size(), 3u);
	EXPECT_FLOAT_EQ(Actor->TickDeltas[0], 0.375f);
	EXPECT_FLOAT_EQ(Actor->TickDeltas[1], 0.25f);
	EXPECT_FLOAT_EQ(Actor->TickDeltas[2], 0.375f);

	ARecordingActor* NeverTicks = SpawnLabelled(Test.World, "N");
	NeverTicks->PrimaryActorTick.bCanEverTick = false;
	// Enabling has no effect while bCanEverTick is false, so the query still answers false.
	NeverTicks->SetActorTickEnabled(true);
	EXPECT_FALSE(NeverTicks->IsActorTickEnabled());
}

TEST_F(ActorTest, PausedWorldTicksOnlyWhatTicksWhenPaused)
{
	ARecordingActor* Normal = SpawnLabelled(Test.World, "Normal");
	ARecordingActor* Always = SpawnLabelled(Test.World, "Always");
	Always->PrimaryActorTick.bTickEvenWhenPaused = true;
	Test.World->SetPaused(true);
	const double Before = Test.World->GetTimeSeconds();
	Test.Tick(0.1f, 2);
	EXPECT_TRUE(Normal->TickDeltas.empty());
	EXPECT_EQ(Always->TickDeltas.size(), 2u);
	// Game time stands still during the pause while real time goes on: two frames of 0.1 s give
	// the 0.2 checked next.
	EXPECT_EQ(Test.World->GetTimeSeconds(), Before);
	EXPECT_NEAR(Test.World->GetRealTimeSeconds(), 0.2, 1e-6);
}

TEST_F(ActorTest, DestroyEndsPlayAtOnceAndFreesAtTheEndOfTheFrame)
{
	ARecordingActor* Actor = SpawnLabelled(Test.World, "Doomed");
	TWeakObjectPtr<ARecordingActor> Weak(Actor);
	TestLog().clear();
	EXPECT_TRUE(Actor->Destroy());
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"Doomed.Destroyed", "Doomed.EndPlay.Destroyed", "DoomedComp.EndPlay.Destroyed"}));
	EXPECT_FALSE(IsValid(Actor));
	// A plain weak pointer turns invalid as soon as Destroy is called, although the object still
	// exists. Get(true) also returns objects that are pending destruction, so it becomes null once
	// the memory is really released.
	EXPECT_FALSE(Weak.IsValid());
	EXPECT_TRUE(Actor->IsActorBeingDestroyed());
	EXPECT_TRUE(Actor->Destroy());
	// Still in memory (and listed) until the frame ends; it no longer ticks.
	EXPECT_NE(Weak.Get(true), nullptr);
	TestLog().clear();
	Test.Tick();
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"Doomed.BeginDestroy"}));
	EXPECT_EQ(Weak.Get(true), nullptr);
	EXPECT_EQ(Test.World->GetNumActors(), 0);
}

TEST_F(ActorTest, DestroyedOverrideWithoutBaseStillEndsPlay)
{
	ARudeActor* Actor = Test.World->SpawnActor<ARudeActor>();
	TestLog().clear();
	Actor->Destroy();
	// The override skips the base call, yet actor and component still end play with the Destroyed
	// reason. Cleanup placed in EndPlay therefore does not depend on overrides of Destroyed.
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"Rude.Destroyed", "Actor.EndPlay.Destroyed", "Comp.EndPlay.Destroyed"}));
}

TEST_F(ActorTest, DestroyInsideTickAndSpawnInsideTick)
{
	ARecordingActor* First = SpawnLabelled(Test.World, "First");
	ARecordingActor* Second = SpawnLabelled(Test.World, "Second");
	First->Part->SetComponentTickEnabled(false);
	Second->Part->SetComponentTickEnabled(false);
	FDelegateHandle Handle = FWorldDelegates::OnWorldPreActorTick.AddLambda([&](UWorld* World, ELevelTick, float) {
		// The delegate is shared by all worlds, hence the world check. IsValid(Second) turns false
		// after the Destroy below, so the swap happens once.
		if (World == Test.World && IsValid(Second))
		{
			Second->Destroy();
			SpawnLabelled(Test.World, "Newborn");
		}
	});
	TestLog().clear();
	Test.Tick();
	// Must come before the next tick: by then Second has been freed and the lambda would still
	// read it. The lambda also captures locals by reference, so it must not outlive this test.
	FWorldDelegates::OnWorldPreActorTick.Remove(Handle);
	// The newborn begins play at once but ticks from the next frame; the destroyed one never ticks again.
	EXPECT_EQ(std::count(TestLog().begin(), TestLog().end(), "First.Tick"), 1);
	EXPECT_EQ(std::count(TestLog().begin(), TestLog().end(), "Second.Tick"), 0);
	EXPECT_EQ(std::count(TestLog().begin(), TestLog().end(), "Newborn.Tick"), 0);
	TestLog().clear();
	Test.Tick();
	EXPECT_EQ(std::count(TestLog().begin(), TestLog().end(), "Newborn.Tick"), 1);
}

TEST_F(ActorTest, LookupByClassAndInterfaceFollowsSpawnOrderAndSkipsTheDestroyed)
{
	ARecordingActor* A = SpawnLabelled(Test.World, "A");
	AActor* Other = Test.World->SpawnActor<AOtherActor>();
	// An ARudeActor held as its base type, so the iteration below also proves that derived classes
	// match.
	ARecordingActor* B = Test.World->SpawnActor<ARudeActor>();
	ARecordingActor* C = SpawnLabelled(Test.World, "C");

	std::vector<ARecordingActor*> Iterated;
	for (TActorIterator<ARecordingActor> It(Test.World); It; ++It)
	{
		Iterated.push_back(*It);
	}
	EXPECT_EQ(Iterated, (std::vector<ARecordingActor*>{A, B, C}));

	std::vector<AActor*> All;
	UGameplayStatics::GetAllActorsOfClass(Test.World, AActor::StaticClass(), All);
	ASSERT_GE(All.size(), 4u);
	EXPECT_EQ(All[0], A);
	EXPECT_EQ(All[1], Other);

	B->Destroy();
	std::vector<AActor*> Marked;
	UGameplayStatics::GetAllActorsWithInterface(A, URecordingMarker::StaticClass(), Marked);
	// B is missing although it carries the interface and no frame has ended since its Destroy:
	// lookups skip actors that are still in memory but pending destruction.
	EXPECT_EQ(Marked, (std::vector<AActor*>{A, C}));
	EXPECT_EQ(UGameplayStatics::GetActorOfClass(Test.World, ARudeActor::StaticClass()), nullptr);
	EXPECT_EQ(UGameplayStatics::GetActorOfClass(C->Part, ARecordingActor::StaticClass()), A);

	// Destroying while iterating is safe and skips the destroyed ones.
	int32 Seen = 0;
	for (TActorIterator<ARecordingActor> It(Test.World); It; ++It)
	{
		++Seen;
		C->Destroy();
	}
	// A and C are alive when the loop starts. The first step visits A and destroys C, so the
	// iterator finds nothing further and the count stays at 1.
	EXPECT_EQ(Seen, 1);
}

TEST_F(ActorTest, ComponentDestroyedAloneLeavesTheActorRunning)
{
	ARecordingActor* Actor = SpawnLabelled(Test.World, "A");
	URecordingComponent* Part = Actor->Part;
	TWeakObjectPtr<URecordingComponent> Weak(Part);
	TestLog().clear();
	Part->DestroyComponent();
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"AComp.EndPlay.Destroyed"}));
	EXPECT_FALSE(IsValid(Part));
	EXPECT_EQ(Actor->FindComponentByClass<URecordingComponent>(), nullptr);
	Test.Tick();
	// Part points to freed memory from here on, so the check goes through the weak pointer.
	EXPECT_EQ(Weak.Get(true), nullptr);
	EXPECT_TRUE(IsValid(Actor));
	EXPECT_EQ(Actor->TickDeltas.size(), 1u);
}

TEST_F(ActorTest, LifeSpanDestroysAfterGameTime)
{
	ARecordingActor* Actor = SpawnLabelled(Test.World, "Mortal");
	TWeakObjectPtr<ARecordingActor> Weak(Actor);
	Actor->SetLifeSpan(0.5f);
	Test.Tick(0.2f, 2);
	EXPECT_TRUE(Weak.IsValid());
	// Two frames of 0.2 s use up 0.4 of the 0.5 s. The third frame brings the game time to 0.6,
	// past the expiry, and the timer fires.
	EXPECT_NEAR(Actor->GetLifeSpan(), 0.1f, 1e-5);
	// Destroyed by the timer and freed at the end of that same frame.
	Test.Tick(0.2f);
	EXPECT_EQ(Weak.Get(true), nullptr);
}

TEST_F(ActorTest, WorldTeardownEndsPlayOfEveryActorWithQuit)
{
	// Allocated on the heap so that the test can tear the world down midway and still read the log
	// afterwards.
	auto* World = new FTestWorld();
	SpawnLabelled(World->World, "X");
	SpawnLabelled(World->World, "Y");
	TestLog().clear();
	delete World;
	// Y was spawned last and ends play first, so teardown runs in reverse spawn order. The reason
	// is Quit, and no Destroyed entry comes ahead of it.
	EXPECT_EQ(TestLog()[0], "Y.EndPlay.Quit");
	EXPECT_EQ(TestLog()[2], "X.EndPlay.Quit");
	EXPECT_NE(std::find(TestLog().begin(), TestLog().end(), "X.BeginDestroy"), TestLog().end());
}

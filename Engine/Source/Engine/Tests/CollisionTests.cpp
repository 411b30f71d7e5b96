// Shape overlap math, overlap events between shape components once per frame, collision settings and blocking
// sweeps.
#include "EngineTestHelpers.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/ProceduralMeshComponent.h"
#include "Engine/StaticMesh.h"

namespace
{
// Overlap partner whose root box overlaps everything and blocks nothing. With half sizes of 100,
// two unturned boxes meet while their centres are less than 200 apart on each axis.
class AShapeActor : public AActor
{
	GENERATED_CLASS(AShapeActor, AActor)
public:
	AShapeActor()
	{
		Box = CreateDefaultSubobject<UBoxComponent>("Box");
		Box->InitBoxExtent(FVector(100.0, 100.0, 100.0));
		Box->SetCollisionProfileName("OverlapAllDynamic", false);
		RootComponent = Box;
	}
	// The entry names the other actor, so it also tells which side was notified: an entry with the
	// walker's name was written by the gate.
	void NotifyActorBeginOverlap(AActor* Other) override { Record("begin:" + Other->GetName()); }
	void NotifyActorEndOverlap(AActor* Other) override { Record("end:" + Other->GetName()); }
	UBoxComponent* Box = nullptr;
};

// A moving sphere of radius 16 that blocks every channel. The sphere is the root, so a swept move
// of the actor sweeps the sphere. Query collision is enough for this, as no physics body is
// simulated.
class ABallActor : public AActor
{
	GENERATED_CLASS(ABallActor, AActor)
public:
	ABallActor()
	{
		Sphere = CreateDefaultSubobject<USphereComponent>("Sphere");
		Sphere->InitSphereRadius(16.0f);
		Sphere->SetCollisionProfileName("Custom", false);
		Sphere->SetCollisionEnabled(ECollisionEnabled::QueryOnly);
		Sphere->SetCollisionResponseToAllChannels(ECR_Block);
		RootComponent = Sphere;
	}
	void NotifyHit(UPrimitiveComponent* MyComp, AActor* Other, UPrimitiveComponent* OtherComp, bool bSelfMoved, FVector HitLocation,
		FVector HitNormal, FVector NormalImpulse, const FHitResult& Hit) override
	{
		// Keeps a copy of each hit, so a test can count them or look at the first one after later
		// frames have added more.
		Hits.push_back(Hit);
	}
	USphereComponent* Sphere = nullptr;
	std::vector<FHitResult> Hits;
};

// A wall 20 units thick in X and 1000 wide in Y and Z, so a ball flying along X near the axis
// cannot miss it. Its faces lie 10 units before and behind the actor's location.
class AWallActor : public AActor
{
	GENERATED_CLASS(AWallActor, AActor)
public:
	AWallActor()
	{
		Box = CreateDefaultSubobject<UBoxComponent>("Wall");
		Box->InitBoxExtent(FVector(10.0, 500.0, 500.0));
		Box->SetCollisionProfileName("BlockAll", false);
		RootComponent = Box;
	}
	UBoxComponent* Box = nullptr;
};

// Receives the component delegates. Its entries carry no names, which keeps them apart from the
// "begin:" and "end:" entries of the actor notifications in the same log.
class UOverlapListener : public UObject
{
	GENERATED_CLASS(UOverlapListener, UObject)
public:
	void OnBegin(UPrimitiveComponent* Overlapped, AActor* OtherActor, UPrimitiveComponent* OtherComp, int32 BodyIndex, bool bFromSweep,
		const FHitResult& Sweep)
	{
		Record("component begin");
	}
	void OnEnd(UPrimitiveComponent* Overlapped, AActor* OtherActor, UPrimitiveComponent* OtherComp, int32 BodyIndex)
	{
		Record("component end");
	}
};

// Short form for the case tables. Rotation comes before scale, so a case that only scales must
// still pass a zero rotator. Rotators are given as pitch, yaw, roll.
FTransform At(double X, double Y = 0.0, double Z = 0.0, const FRotator& Rotation = FRotator::ZeroRotator,
	const FVector& Scale = FVector(1.0, 1.0, 1.0))
{
	return FTransform(Rotation, FVector(X, Y, Z), Scale);
}
} // namespace

IMPLEMENT_CLASS(AShapeActor);
IMPLEMENT_CLASS(ABallActor);
IMPLEMENT_CLASS(AWallActor);
IMPLEMENT_CLASS(UOverlapListener);

// Runs pairs of shapes placed just inside and just outside their contact distance, so a wrong
// radius, scale or rotation flips at least one result.
TEST(CollisionShapeTest, OverlapTable)
{
	const FCollisionShape UnitBox = FCollisionShape::MakeBox(FVector(1.0, 1.0, 1.0));
	const FCollisionShape Sphere = FCollisionShape::MakeSphere(1.0f);
	const FCollisionShape Capsule = FCollisionShape::MakeCapsule(1.0f, 3.0f);
	struct FCase
	{
		const char* Name;
		FCollisionShape A;
		FTransform TA;
		FCollisionShape B;
		FTransform TB;
		bool bOverlap;
	};
	// Touching counts: 1 + 1 = 2.0 overlaps, 2.001 does not. A sphere scaled (5, 5, 1) keeps
	// radius 1, so 2.5 is out of reach. At a box corner the gap is diagonal: 0.8 past both faces
	// gives 1.13, more than the radius of 1, while 0.6 gives 0.85. The turned box reaches 1.414 +
	// 1 = 2.414, between 2.3 and 2.5. Pitch 90 lays the capsule along X, so its tip and the sphere
	// meet up to 3 + 1 = 4. Roll 90 lays it along Y, leaving 1.5 between two segments of radius 1.
	const FCase Cases[] = {
		{"spheres touching", Sphere, At(0), Sphere, At(2.0), true},
		{"spheres apart", Sphere, At(0), Sphere, At(2.001), false},
		{"sphere scaled by its smallest axis", Sphere, At(0, 0, 0, FRotator::ZeroRotator, FVector(5.0, 5.0, 1.0)), Sphere, At(2.5), false},
		{"box and sphere on a face", UnitBox, At(0), Sphere, At(1.99), true},
		{"box and sphere near a corner (outside)", UnitBox, At(0), Sphere, At(1.8, 1.8, 0.0), false},
		{"box and sphere near a corner (inside)", UnitBox, At(0), Sphere, At(1.6, 1.6, 0.0), true},
		{"boxes overlapping", UnitBox, At(0), UnitBox, At(1.9, 1.9, 1.9), true},
		{"boxes apart", UnitBox, At(0), UnitBox, At(2.1), false},
		// A 45-degree turn makes the corner reach sqrt(2): boxes 2.3 apart now meet.
		{"rotated box reaches with its corner", UnitBox, At(0, 0, 0, FRotator(0.0, 45.0, 0.0)), UnitBox, At(2.3), true},
		{"rotated box edge separates", UnitBox, At(0, 0, 0, FRotator(0.0, 45.0, 0.0)), UnitBox, At(2.5), false},
		{"scaled box", UnitBox, At(0, 0, 0, FRotator::ZeroRotator, FVector(3.0, 1.0, 1.0)), UnitBox, At(3.9), true},
		// The capsule's segment runs from Z -2 to 2, its tips at +-3.
		{"capsule tip and sphere", Capsule, At(0), Sphere, At(0, 0, 3.9), true},
		{"capsule tip and sphere apart", Capsule, At(0), Sphere, At(0, 0, 4.1), false},
		{"capsule side and sphere", Capsule, At(0), Sphere, At(2.1, 0, 2.0), false},
		{"capsule lying down", Capsule, At(0, 0, 0, FRotator(90.0, 0.0, 0.0)), Sphere, At(3.9), true},
		{"capsule lying down, sphere above its middle", Capsule, At(0, 0, 0, FRotator(90.0, 0.0, 0.0)), Sphere, At(0, 0, 2.1), false},
		{"capsules crossing", Capsule, At(0), Capsule, At(1.5, 0, 0, FRotator(0.0, 0.0, 90.0)), true},
		{"capsule and box", Capsule, At(0), UnitBox, At(0, 0, 3.9), true},
		{"capsule and box apart", Capsule, At(0), UnitBox, At(2.5, 0, 0), false},
		{"lines never overlap", FCollisionShape(), At(0), Sphere, At(0), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(CollisionShapes::Overlap(Case.A, Case.TA, Case.B, Case.TB), Case.bOverlap);
		// The same pair with its arguments swapped must give the same answer, whichever shape type
		// comes first.
		EXPECT_EQ(CollisionShapes::Overlap(Case.B, Case.TB, Case.A, Case.TA), Case.bOverlap);
	}
}

// Bounds are aligned to the world axes after the shape is placed. A yaw of 90 degrees therefore
// swaps the half sizes in X and Y: (1, 2, 3) becomes (2, 1, 3), still centred on the shape's
// location.
TEST(CollisionShapeTest, BoundsOfPlacedShapes)
{
	const FBoxSphereBounds Rotated =
		CollisionShapes::CalcBounds(FCollisionShape::MakeBox(FVector(1.0, 2.0, 3.0)), At(5, 0, 0, FRotator(0.0, 90.0, 0.0)));
	EXPECT_TRUE(Rotated.Origin.Equals(FVector(5.0, 0.0, 0.0)));
	// The tolerance absorbs rounding, since the sine and cosine of a right angle do not come out
	// exact.
	EXPECT_TRUE(Rotated.BoxExtent.Equals(FVector(2.0, 1.0, 3.0), 1e-9));
	const FBoxSphereBounds Capsule = CollisionShapes::CalcBounds(FCollisionShape::MakeCapsule(1.0f, 3.0f), At(0));
	// The capsule's radius gives X and Y. The half height of 3 already includes the round caps, so
	// nothing is added to it in Z.
	EXPECT_TRUE(Capsule.BoxExtent.Equals(FVector(1.0, 1.0, 3.0), 1e-9));
}

// Gives each test its own world in which play has begun, and an empty log. The log is shared by
// the whole test binary, so entries of an earlier test would otherwise show up in exact
// comparisons.
class CollisionTest : public ::testing::Test
{
protected:
	// Runs after the world member has been built, so whatever its start-up recorded is dropped as
	// well.
	void SetUp() override { TestLog().clear(); }
	FTestWorld Test;
};

// Follows one pair through apart, overlapping, still overlapping and apart again. Moving an actor
// only changes its place; the next world tick compares the shapes, updates both sides' overlap
// lists and sends the events.
TEST_F(CollisionTest, OverlapEventsComeOncePerFrameForBothSides)
{
	// The gate covers X -100 to 100 and the walker starts at 900 to 1100, so the first tick has
	// nothing to report.
	AShapeActor* Gate = Test.World->SpawnActor<AShapeActor>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	AShapeActor* Walker = Test.World->SpawnActor<AShapeActor>(FVector(1000.0, 0.0, 0.0), FRotator::ZeroRotator);
	UOverlapListener* Listener = NewObject<UOverlapListener>();
	Gate->Box->OnComponentBeginOverlap.AddDynamic(Listener, &UOverlapListener::OnBegin);
	Gate->Box->OnComponentEndOverlap.AddDynamic(Listener, &UOverlapListener::OnEnd);
	int32 ActorDelegateCalls = 0;
	Gate->OnActorBeginOverlap.AddLambda([&](AActor* Self, AActor* Other) { ++ActorDelegateCalls; });

	Test.Tick();
	EXPECT_TRUE(TestLog().empty());
	// The walker now covers X 50 to 250 and shares 50 units with the gate.
	Walker->SetActorLocation(FVector(150.0, 0.0, 0.0));
	// Nothing until the frame's overlap update.
	EXPECT_TRUE(TestLog().empty());
	EXPECT_FALSE(Gate->IsOverlappingActor(Walker));
	Test.Tick();
	// The order is fixed: the gate's component delegate, then the gate's actor notification, then
	// the walker's. Only the gate's box has a listener, hence a single component entry.
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"component begin", "begin:" + Walker->GetName(), "begin:" + Gate->GetName()}));
	EXPECT_EQ(ActorDelegateCalls, 1);
	EXPECT_TRUE(Gate->IsOverlappingActor(Walker));
	std::vector<AActor*> Overlapping;
	// The walker's own list must hold the gate too, as an overlap is stored on both sides.
	Walker->GetOverlappingActors(Overlapping);
	EXPECT_EQ(Overlapping, (std::vector<AActor*>{Gate}));

	TestLog().clear();
	// An overlap that lasts sends nothing more in later frames.
	Test.Tick(0.1f, 3);
	EXPECT_TRUE(TestLog().empty());
	// The walker covers X 400 to 600 now, clear of the gate.
	Walker->SetActorLocation(FVector(500.0, 0.0, 0.0));
	Test.Tick();
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"component end", "end:" + Walker->GetName(), "end:" + Gate->GetName()}));
	EXPECT_FALSE(Gate->IsOverlappingActor(Walker));
	// The listener does not belong to the test world, so the test ends its life itself.
	Listener->ConditionalBeginDestroy();
}

// Both actors spawn at the same place and overlap fully, so a missing overlap can only come from
// the setting under test. Each case changes one actor alone, which shows that one unwilling side
// is enough to prevent the overlap.
TEST_F(CollisionTest, SettingsThatPreventOverlaps)
{
	AShapeActor* A = Test.World->SpawnActor<AShapeActor>();
	AShapeActor* B = Test.World->SpawnActor<AShapeActor>();
	struct FCase
	{
		const char* Name;
		std::function<void()> Apply;
		std::function<void()> Undo;
	};
	// Each case must undo exactly what it applied, because the next one starts from the state left
	// behind. "Physics only" counts as off because overlaps need query collision.
	const FCase Cases[] = {
		{"overlap events off", [&] { B->Box->SetGenerateOverlapEvents(false); }, [&] { B->Box->SetGenerateOverlapEvents(true); }},
		{"no collision", [&] { B->Box->SetCollisionEnabled(ECollisionEnabled::NoCollision); },
			[&] { B->Box->SetCollisionEnabled(ECollisionEnabled::QueryOnly); }},
		{"physics only", [&] { B->Box->SetCollisionEnabled(ECollisionEnabled::PhysicsOnly); },
			[&] { B->Box->SetCollisionEnabled(ECollisionEnabled::QueryOnly); }},
		{"ignores the other's channel", [&] { A->Box->SetCollisionResponseToChannel(ECC_WorldDynamic, ECR_Ignore); },
			[&] { A->Box->SetCollisionResponseToChannel(ECC_WorldDynamic, ECR_Overlap); }},
		{"actor collision off", [&] { A->SetActorEnableCollision(false); }, [&] { A->SetActorEnableCollision(true); }},
	};
	Test.Tick();
	ASSERT_TRUE(A->IsOverlappingActor(B));
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Case.Apply();
		// A changed setting takes effect in the overlap list with the next frame's update, so a
		// tick follows both the change and its undoing.
		Test.Tick();
		EXPECT_FALSE(A->IsOverlappingActor(B));
		Case.Undo();
		// The overlap must come back without either actor moving.
		Test.Tick();
		EXPECT_TRUE(A->IsOverlappingActor(B));
	}
}

TEST_F(CollisionTest, DestroyingAnOverlappingActorEndsItsOverlaps)
{
	AShapeActor* A = Test.World->SpawnActor<AShapeActor>();
	AShapeActor* B = Test.World->SpawnActor<AShapeActor>();
	Test.Tick();
	ASSERT_TRUE(A->IsOverlappingActor(B));
	TestLog().clear();
	// The name is copied first, so the expected entry does not depend on an actor that is already
	// destroyed.
	const std::string BName = B->GetName();
	B->Destroy();
	// The end event is sent inside Destroy, with no tick in between. Searching for the entry
	// leaves open what else the log holds.
	EXPECT_NE(std::find(TestLog().begin(), TestLog().end(), "end:" + BName), TestLog().end());
	EXPECT_FALSE(A->IsOverlappingActor(B));
	// Later frames must not bring the destroyed actor's box back into the list.
	Test.Tick(0.1f, 2);
	std::vector<UPrimitiveComponent*> Components;
	A->Box->GetOverlappingComponents(Components);
	EXPECT_TRUE(Components.empty());
}

// Covers the three outcomes of a swept move: stopped by a blocking shape, free when it starts
// inside one, and free when the pair only overlaps.
TEST_F(CollisionTest, SweepStopsAtABlockingShapeAndReportsTheHit)
{
	AWallActor* Wall = Test.World->SpawnActor<AWallActor>(FVector(200.0, 0.0, 0.0), FRotator::ZeroRotator);
	ABallActor* Ball = Test.World->SpawnActor<ABallActor>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	FHitResult Hit;
	// The second argument asks for a sweep; the hit is written to the third.
	Ball->SetActorLocation(FVector(400.0, 0.0, 0.0), true, &Hit);
	ASSERT_TRUE(Hit.bBlockingHit);
	EXPECT_EQ(Hit.GetActor(), Wall);
	EXPECT_EQ(Hit.GetComponent(), Wall->Box);
	// The wall's near face is at X = 190; the ball's centre stops 16 units before it.
	EXPECT_NEAR(Ball->GetActorLocation().X, 174.0, 0.2);
	// The normal points from the wall back towards the ball, against the move.
	EXPECT_TRUE(Hit.Normal.Equals(FVector(-1.0, 0.0, 0.0), 1e-3));
	ASSERT_EQ(Ball->Hits.size(), 1u);

	// Without a sweep the move goes through; a sweep that starts inside may move out.
	Ball->SetActorLocation(FVector(200.0, 0.0, 0.0));
	EXPECT_NEAR(Ball->GetActorLocation().X, 200.0, 1e-9);
	// The ball starts at the wall's centre and leaves it. The same hit variable still held a
	// blocking hit, so the check below also shows that each sweep overwrites it.
	Ball->SetActorLocation(FVector(600.0, 0.0, 0.0), true, &Hit);
	EXPECT_FALSE(Hit.bBlockingHit);
	EXPECT_NEAR(Ball->GetActorLocation().X, 600.0, 1e-9);

	// A shape that only overlaps does not block.
	Wall->Box->SetCollisionResponseToChannel(ECC_WorldDynamic, ECR_Overlap);
	// The way back from 600 to 0 crosses the wall at 200. The ball still blocks every channel, so
	// the weaker response of the pair decides.
	Ball->SetActorLocation(FVector(0.0, 0.0, 0.0), true, &Hit);
	EXPECT_FALSE(Hit.bBlockingHit);
}

// Checks the spawn point against blocking shapes. At the origin the ball lies inside the wall; at
// X = 100 it reaches down to 84, far from the wall's face at 10.
TEST_F(CollisionTest, SpawnThatWouldCollideCanBeRefused)
{
	Test.World->SpawnActor<AWallActor>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	FActorSpawnParameters Params;
	Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::DontSpawnIfColliding;
	EXPECT_EQ(Test.World->SpawnActor<ABallActor>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator, Params), nullptr);
	EXPECT_NE(Test.World->SpawnActor<ABallActor>(FVector(100.0, 0.0, 0.0), FRotator::ZeroRotator, Params), nullptr);
	Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
	// The occupied place that was refused above is accepted once the handling is set to always
	// spawn.
	EXPECT_NE(Test.World->SpawnActor<ABallActor>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator, Params), nullptr);
}

namespace
{
// The blocking ball with a movement component that drives its root. With no gravity, no friction
// and full bounciness it keeps its speed, which makes its path easy to compute.
class AProjectileActor : public ABallActor
{
	GENERATED_CLASS(AProjectileActor, ABallActor)
public:
	AProjectileActor()
	{
		Movement = CreateDefaultSubobject<UProjectileMovementComponent>("Movement");
		Movement->ProjectileGravityScale = 0.0f;
		Movement->bShouldBounce = true;
		Movement->Bounciness = 1.0f;
		Movement->Friction = 0.0f;
		Movement->bRotationFollowsVelocity = true;
		// No velocity until the spawner sets one; registration picks the root up again.
		Movement->StopSimulating(FHitResult());
	}
	UProjectileMovementComponent* Movement = nullptr;
};
} // namespace

IMPLEMENT_CLASS(AProjectileActor);

// Spawning is deferred because FinishSpawning turns the velocity and speeds into the starting
// velocity; they have to be set before it.
TEST_F(CollisionTest, ProjectileFliesBouncesAndFalls)
{
	Test.World->SpawnActor<AWallActor>(FVector(200.0, 0.0, 0.0), FRotator::ZeroRotator);
	AProjectileActor* Ball = Test.World->SpawnActorDeferred<AProjectileActor>(AProjectileActor::StaticClass(), FTransform::Identity);
	// With an initial speed given, this vector only supplies the direction: (2, 0, 0) becomes (1,
	// 0, 0), times 400, then cut to the maximum speed of 300.
	Ball->Movement->Velocity = FVector(2.0, 0.0, 0.0);
	Ball->Movement->InitialSpeed = 400.0f;
	Ball->Movement->MaxSpeed = 300.0f;
	Ball->FinishSpawning(FTransform::Identity);
	ASSERT_FALSE(Ball->Movement->HasStoppedSimulation());
	EXPECT_TRUE(Ball->Movement->Velocity.Equals(FVector(300.0, 0.0, 0.0)));

	// 300 units per second for a quarter of a second gives 75.
	Test.Tick(0.25f);
	EXPECT_NEAR(Ball->GetActorLocation().X, 75.0, 1e-6);
	EXPECT_TRUE(Ball->GetVelocity().Equals(FVector(300.0, 0.0, 0.0)));
	// The next second reaches the wall (face at 190, centre stops 16 before it) and comes back.
	Test.Tick(0.25f, 4);
	// From 75 to 174 takes 99 units, a third of a second. The rest of that second carries the ball
	// back, to about X = -27.
	ASSERT_FALSE(Ball->Hits.empty());
	EXPECT_LT(Ball->Movement->Velocity.X, 0.0);
	// The rotation follows the velocity, which now points along -X.
	EXPECT_NEAR(Ball->GetActorRotation().Yaw, 180.0, 1e-6);
	EXPECT_LT(Ball->GetActorLocation().X, 174.1);

	// With gravity it falls, and without bouncing the first hit stops it.
	Ball->Movement->ProjectileGravityScale = 1.0f;
	const double Z = Ball->GetActorLocation().Z;
	Test.Tick(0.1f);
	EXPECT_LT(Ball->GetActorLocation().Z, Z);
	int32 Stops = 0;
	Ball->Movement->OnProjectileStop.AddLambda([&Stops](const FHitResult&) { ++Stops; });
	Ball->Movement->bShouldBounce = false;
	// Gravity goes off again so the last flight heads straight for the wall.
	Ball->Movement->ProjectileGravityScale = 0.0f;
	// Fast enough to reach the wall within the two frames. The stop must be reported once, and a
	// stopped projectile keeps no velocity.
	Ball->Movement->Velocity = FVector(3000.0, 0.0, 0.0);
	Test.Tick(0.25f, 2);
	EXPECT_EQ(Stops, 1);
	EXPECT_TRUE(Ball->Movement->HasStoppedSimulation());
	EXPECT_TRUE(Ball->GetVelocity().IsZero());
}

namespace
{
// A floor made like a chunk section: one quad of two triangles at Z = 0, 1000 units square.
class AFloorActor : public AActor
{
	GENERATED_CLASS(AFloorActor, AActor)
public:
	AFloorActor()
	{
		Mesh = CreateDefaultSubobject<UProceduralMeshComponent>("Mesh");
		RootComponent = Mesh;
	}
	// Fills section 0, so a second call replaces the floor and can switch its collision. The two
	// triangles share the diagonal from corner 0 to corner 2 and wind the same way.
	void Build(bool bCollision)
	{
		const std::vector<FVector> Vertices = {FVector(-500, -500, 0), FVector(500, -500, 0), FVector(500, 500, 0), FVector(-500, 500, 0)};
		Mesh->CreateMeshSection_LinearColor(0, Vertices, {0, 2, 1, 0, 3, 2}, {}, {}, {}, {}, bCollision);
	}
	UProceduralMeshComponent* Mesh = nullptr;
};

// Separately drawn voxels: instances of a 100-unit cube mesh.
class AInstancesActor : public AActor
{
	GENERATED_CLASS(AInstancesActor, AActor)
public:
	AInstancesActor()
	{
		// Starts without a mesh or instances, so there is nothing to hit until a test adds them.
		Instances = CreateDefaultSubobject<UInstancedStaticMeshComponent>("Instances");
		RootComponent = Instances;
	}
	UInstancedStaticMeshComponent* Instances = nullptr;
};
} // namespace

IMPLEMENT_CLASS(AFloorActor);
IMPLEMENT_CLASS(AInstancesActor);

TEST_F(CollisionTest, SweepsHitMeshSectionsWithCollisionAndMeshInstances)
{
	AFloorActor* Floor = Test.World->SpawnActor<AFloorActor>(FVector(1000.0, 0.0, 0.0), FRotator::ZeroRotator);
	Floor->Build(true);
	// The ball starts 200 above the floor and is swept to 200 below it. It should rest one radius
	// above, at Z = 16.
	ABallActor* Ball = Test.World->SpawnActor<ABallActor>(FVector(1000.0, 0.0, 200.0), FRotator::ZeroRotator);
	FHitResult Hit;
	Ball->SetActorLocation(FVector(1000.0, 0.0, -200.0), true, &Hit);
	ASSERT_TRUE(Hit.bBlockingHit);
	EXPECT_EQ(Hit.GetActor(), Floor);
	EXPECT_NEAR(Ball->GetActorLocation().Z, 16.0, 0.2);
	EXPECT_TRUE(Hit.Normal.Equals(FVector(0.0, 0.0, 1.0), 1e-3));

	// Beside the quad the ball falls past; a section built without collision never blocks.
	Ball->SetActorLocation(FVector(1600.0, 0.0, 200.0));
	// The floor ends at X = 1500 and the ball's edge is at 1584.
	Ball->SetActorLocation(FVector(1600.0, 0.0, -200.0), true, &Hit);
	EXPECT_FALSE(Hit.bBlockingHit);
	Floor->Build(false);
	// Moves without a sweep put the ball back at a start point, whatever lies in between.
	Ball->SetActorLocation(FVector(1000.0, 0.0, 200.0));
	Ball->SetActorLocation(FVector(1000.0, 0.0, -200.0), true, &Hit);
	EXPECT_FALSE(Hit.bBlockingHit);

	UStaticMesh* Cube = NewObject<UStaticMesh>();
	FStaticMeshGeometry Geometry;
	// Two triangles are enough here: the points span 100 units on each axis, and the second
	// triangle lies in the plane X = 0 that the ball meets first.
	Geometry.Positions = {FVector3f(0, 0, 0), FVector3f(100, 0, 0), FVector3f(0, 100, 0), FVector3f(0, 0, 100)};
	Geometry.Indices = {0, 1, 2, 0, 2, 3};
	ASSERT_TRUE(Cube->SetGeometry(Geometry));
	AInstancesActor* Voxels = Test.World->SpawnActor<AInstancesActor>(FVector(0.0, 2000.0, 0.0), FRotator::ZeroRotator);
	// Instances sit relative to the actor at Y = 2000, so this line runs through the middle of
	// their cells in Y and Z.
	Ball->SetActorLocation(FVector(-300.0, 2050.0, 50.0));
	Ball->SetActorLocation(FVector(300.0, 2050.0, 50.0), true, &Hit);
	EXPECT_FALSE(Hit.bBlockingHit) << "no mesh yet, nothing to hit";
	Voxels->Instances->SetStaticMesh(Cube);
	Voxels->Instances->AddInstance(FTransform(FVector(0.0, 0.0, 0.0)));
	// The second instance begins at X = 200, leaving a gap of 100 behind the first.
	Voxels->Instances->AddInstance(FTransform(FVector(200.0, 0.0, 0.0)));
	Ball->SetActorLocation(FVector(-300.0, 2050.0, 50.0));
	Ball->SetActorLocation(FVector(300.0, 2050.0, 50.0), true, &Hit);
	ASSERT_TRUE(Hit.bBlockingHit);
	EXPECT_EQ(Hit.GetActor(), Voxels);
	// The first face is at X = 0, less the radius of 16.
	EXPECT_NEAR(Ball->GetActorLocation().X, -16.0, 0.2);
	// From between the two cubes the ball reaches the second one's near face (X = 200).
	Ball->SetActorLocation(FVector(150.0, 2050.0, 50.0));
	// At 150 the ball covers 134 to 166 and touches neither instance at the start.
	Ball->SetActorLocation(FVector(400.0, 2050.0, 50.0), true, &Hit);
	ASSERT_TRUE(Hit.bBlockingHit);
	EXPECT_NEAR(Ball->GetActorLocation().X, 184.0, 0.2);
}

TEST_F(CollisionTest, ProjectileInitialVelocityIsInTheSpawnFrameAndLandsOnAMeshFloor)
{
	AFloorActor* Floor = Test.World->SpawnActor<AFloorActor>(FVector(0.0, 0.0, 0.0), FRotator::ZeroRotator);
	Floor->Build(true);
	const FTransform Spawn(FRotator(0.0, 90.0, 0.0), FVector(0.0, 0.0, 100.0));
	AProjectileActor* Ball = Test.World->SpawnActorDeferred<AProjectileActor>(AProjectileActor::StaticClass(), Spawn);
	Ball->Movement->Velocity = FVector(1.0, 0.0, 0.0);
	Ball->Movement->InitialSpeed = 200.0f;
	// Without bounciness the ball settles on the floor. Bouncing itself stays enabled, so the
	// first contact does not end the simulation.
	Ball->Movement->Bounciness = 0.0f;
	Ball->FinishSpawning(Spawn);
	// Local +X of a spawn turned 90 degrees in yaw is world +Y.
	EXPECT_TRUE(Ball->Movement->Velocity.Equals(FVector(0.0, 200.0, 0.0), 1e-6));

	// Gravity switched on while flying: it falls onto the floor and stays above it.
	Ball->Movement->ProjectileGravityScale = 1.0f;
	// Two seconds at 200 units per second carry it at most about 400 along Y, still over the
	// floor, which ends at 500.
	Test.Tick(0.05f, 40);
	ASSERT_FALSE(Ball->Hits.empty());
	// The first hit is checked because later frames may add further contacts.
	EXPECT_EQ(Ball->Hits.front().GetActor(), Floor);
	EXPECT_NEAR(Ball->GetActorLocation().Z, 16.0, 0.5);
	EXPECT_GT(Ball->GetActorLocation().Y, 0.0);

	// With local space off the velocity is taken as given.
	AProjectileActor* World = Test.World->SpawnActorDeferred<AProjectileActor>(AProjectileActor::StaticClass(), Spawn);
	World->Movement->Velocity = FVector(1.0, 0.0, 0.0);
	World->Movement->InitialSpeed = 200.0f;
	// Must be set before FinishSpawning, which would otherwise turn the velocity by the spawn's
	// yaw as above.
	World->Movement->bInitialVelocityInLocalSpace = false;
	World->FinishSpawning(Spawn);
	EXPECT_TRUE(World->Movement->Velocity.Equals(FVector(200.0, 0.0, 0.0), 1e-6));
}

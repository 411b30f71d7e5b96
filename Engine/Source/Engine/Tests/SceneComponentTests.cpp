// Scene component transforms: relative and world, attachment rules, absolute parts, propagation to children
// and the transform-update hook.
#include "EngineTestHelpers.h"

namespace
{
// Counts calls of the transform hook and stores the location that is visible from inside it.
class UTransformWatcher : public USceneComponent
{
	GENERATED_CLASS(UTransformWatcher, USceneComponent)
public:
	void OnUpdateTransform(EUpdateTransformFlags Flags, ETeleportType Teleport) override
	{
		++Updates;
		// Read during the call, so a test can tell whether the world transform was already up to
		// date when the hook ran.
		LastSeen = GetComponentLocation();
	}
	int32 Updates = 0;
	FVector LastSeen;
};

// A chain of three components: Root, Arm at +100 X with a yaw of 90, and Hand at +50 X from Arm.
// With the actor at the origin, Hand is at (100, 50, 0), the starting point for the numbers in
// many of the tests below.
class AHierarchyActor : public AActor
{
	GENERATED_CLASS(AHierarchyActor, AActor)
public:
	AHierarchyActor()
	{
		Root = CreateDefaultSubobject<USceneComponent>("Root");
		Arm = CreateDefaultSubobject<USceneComponent>("Arm");
		Hand = CreateDefaultSubobject<UTransformWatcher>("Hand");
		RootComponent = Root;
		Arm->SetupAttachment(Root);
		Hand->SetupAttachment(Arm);
		Arm->SetRelativeLocation(FVector(100.0, 0.0, 0.0));
		Arm->SetRelativeRotation(FRotator(0.0, 90.0, 0.0));
		Hand->SetRelativeLocation(FVector(50.0, 0.0, 0.0));
	}
	USceneComponent* Root = nullptr;
	USceneComponent* Arm = nullptr;
	UTransformWatcher* Hand = nullptr;
};

// Construction creates components but sets no root.
class ARootlessActor : public AActor
{
	GENERATED_CLASS(ARootlessActor, AActor)
public:
	ARootlessActor()
	{
		// Child is created before the component it hangs from, so creation order alone would pick
		// the wrong root.
		Child = CreateDefaultSubobject<USceneComponent>("Child");
		Top = CreateDefaultSubobject<USceneComponent>("Top");
		Child->SetupAttachment(Top);
	}
	USceneComponent* Child = nullptr;
	USceneComponent* Top = nullptr;
};

// Turning by 90 degrees leaves tiny rounding errors, so locations are compared with a tolerance
// and not exactly.
bool Near(const FVector& A, const FVector& B)
{
	return A.Equals(B, 1e-6);
}
} // namespace

// Each class with GENERATED_CLASS above has its matching line here, outside the unnamed namespace.
// A new test class needs both.
IMPLEMENT_CLASS(UTransformWatcher);
IMPLEMENT_CLASS(AHierarchyActor);
IMPLEMENT_CLASS(ARootlessActor);

class SceneComponentTest : public ::testing::Test
{
protected:
	FTestWorld Test;
};

TEST_F(SceneComponentTest, WorldTransformsComposeDownTheHierarchy)
{
	AHierarchyActor* Actor = Test.World->SpawnActor<AHierarchyActor>(FVector(10.0, 0.0, 0.0), FRotator::ZeroRotator);
	// Arm at +100 X turned 90 degrees, so the hand's +50 X lies along world +Y.
	EXPECT_TRUE(Near(Actor->Arm->GetComponentLocation(), FVector(110.0, 0.0, 0.0)));
	EXPECT_TRUE(Near(Actor->Hand->GetComponentLocation(), FVector(110.0, 50.0, 0.0)));
	EXPECT_NEAR(Actor->Hand->GetComponentRotation().Yaw, 90.0, 1e-9);
	EXPECT_TRUE(Near(Actor->Hand->GetForwardVector(), FVector(0.0, 1.0, 0.0)));

	// The actor turns about its own location (10, 0, 0). Arm's offset of +100 X becomes +100 Y,
	// and Arm now faces 180 degrees, so Hand's 50 points along -X: 10 - 50 = -40.
	Actor->SetActorRotation(FRotator(0.0, 90.0, 0.0));
	EXPECT_TRUE(Near(Actor->Arm->GetComponentLocation(), FVector(10.0, 100.0, 0.0)));
	EXPECT_TRUE(Near(Actor->Hand->GetComponentLocation(), FVector(-40.0, 100.0, 0.0)));
	// The scale doubles both offsets but not the actor's own location: X is 10 - 100 = -90 and Y
	// is 200.
	Actor->SetActorScale3D(FVector(2.0, 2.0, 2.0));
	EXPECT_TRUE(Near(Actor->Hand->GetComponentLocation(), FVector(-90.0, 200.0, 0.0)));
	EXPECT_TRUE(Near(Actor->Hand->GetComponentScale(), FVector(2.0, 2.0, 2.0)));
}

TEST_F(SceneComponentTest, MovingTheOwnerUpdatesChildrenAtOnceThroughTheHook)
{
	AHierarchyActor* Actor = Test.World->SpawnActor<AHierarchyActor>();
	// The hook is called only while this flag is set, so it has to be on before the move.
	Actor->Hand->bWantsOnUpdateTransform = true;
	Actor->AddActorWorldOffset(FVector(0.0, 0.0, 7.0));
	// Hand is two levels below the component that moved, and one move must give exactly one call.
	EXPECT_EQ(Actor->Hand->Updates, 1);
	EXPECT_TRUE(Near(Actor->Hand->LastSeen, FVector(100.0, 50.0, 7.0)));
	Actor->Hand->bWantsOnUpdateTransform = false;
	Actor->AddActorWorldOffset(FVector(0.0, 0.0, 1.0));
	// The count stays at 1 after the second move, because the flag was cleared first.
	EXPECT_EQ(Actor->Hand->Updates, 1);
}

TEST_F(SceneComponentTest, WorldSettersOnAChildKeepItsParent)
{
	AHierarchyActor* Actor = Test.World->SpawnActor<AHierarchyActor>();
	// The target is the very place where Arm is, so the relative location comes out as zero.
	Actor->Hand->SetWorldLocation(FVector(100.0, 0.0, 0.0));
	EXPECT_TRUE(Near(Actor->Hand->GetRelativeLocation(), FVector(0.0, 0.0, 0.0)));
	Actor->Hand->SetWorldRotation(FRotator(0.0, 0.0, 0.0));
	// Arm has a yaw of 90 in the world, so Hand needs -90 relative to it to end at 0.
	EXPECT_NEAR(Actor->Hand->GetRelativeRotation().Yaw, -90.0, 1e-9);
	EXPECT_EQ(Actor->Hand->GetAttachParent(), Actor->Arm);
	Actor->Hand->SetWorldScale3D(FVector(3.0, 3.0, 3.0));
	EXPECT_TRUE(Near(Actor->Hand->GetComponentScale(), FVector(3.0, 3.0, 3.0)));
}

TEST_F(SceneComponentTest, RelativeRotationKeepsTheGivenRotator)
{
	AHierarchyActor* Actor = Test.World->SpawnActor<AHierarchyActor>();
	// A yaw of 360 is the same direction as 0. It must come back as 360, which shows that the
	// given rotator is stored and not worked out again from a normalized rotation.
	Actor->Arm->SetRelativeRotation(FRotator(20.0, 360.0, -20.0));
	EXPECT_DOUBLE_EQ(Actor->Arm->GetRelativeRotation().Yaw, 360.0);
	EXPECT_DOUBLE_EQ(Actor->Arm->GetRelativeRotation().Pitch, 20.0);
	Actor->SetActorRotation(FRotator(0.0, 270.0, 0.0));
	// The same holds when the rotation is set through the actor: 270 does not turn into -90.
	EXPECT_DOUBLE_EQ(Actor->GetRootComponent()->GetRelativeRotation().Yaw, 270.0);
}

TEST_F(SceneComponentTest, AttachmentRulesDecideTheNewRelativeTransform)
{
	AHierarchyActor* Parent = Test.World->SpawnActor<AHierarchyActor>(FVector(1000.0, 0.0, 0.0), FRotator(0.0, 90.0, 0.0));
	AHierarchyActor* Child = Test.World->SpawnActor<AHierarchyActor>(FVector(0.0, 500.0, 0.0), FRotator::ZeroRotator);

	// Keeping the world transform means that the relative one is worked out from the turned
	// parent. The child must not move at this point.
	EXPECT_TRUE(Child->AttachToActor(Parent, FAttachmentTransformRules::KeepWorldTransform));
	EXPECT_TRUE(Near(Child->GetActorLocation(), FVector(0.0, 500.0, 0.0)));
	EXPECT_EQ(Child->GetAttachParentActor(), Parent);
	Parent->AddActorWorldOffset(FVector(0.0, 0.0, 10.0));
	// The parent's 10 on Z carries over to the child, which shows that the link is live.
	EXPECT_TRUE(Near(Child->GetActorLocation(), FVector(0.0, 500.0, 10.0)));

	Child->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
	EXPECT_TRUE(Near(Child->GetActorLocation(), FVector(0.0, 500.0, 10.0)));
	EXPECT_EQ(Child->GetAttachParentActor(), nullptr);

	// Snapping drops the child's own offset, so it lands on Arm with a relative location of zero.
	EXPECT_TRUE(Child->GetRootComponent()->AttachToComponent(Parent->Arm, FAttachmentTransformRules::SnapToTargetIncludingScale));
	EXPECT_TRUE(Near(Child->GetActorLocation(), Parent->Arm->GetComponentLocation()));
	EXPECT_TRUE(Near(Child->GetRootComponent()->GetRelativeLocation(), FVector::ZeroVector));

	// The relative values stay and are now read as world values. The relative location was zero,
	// so the actor jumps to the world origin.
	Child->GetRootComponent()->DetachFromComponent(FDetachmentTransformRules::KeepRelativeTransform);
	EXPECT_TRUE(Near(Child->GetActorLocation(), FVector::ZeroVector));
}

TEST_F(SceneComponentTest, AttachmentRefusesCyclesAndSelf)
{
	AHierarchyActor* Actor = Test.World->SpawnActor<AHierarchyActor>();
	// Hand hangs below Root, so this attachment would close a loop, and walking the parents would
	// never end.
	EXPECT_FALSE(Actor->Root->AttachToComponent(Actor->Hand, FAttachmentTransformRules::KeepRelativeTransform));
	EXPECT_FALSE(Actor->Hand->AttachToComponent(Actor->Hand, FAttachmentTransformRules::KeepRelativeTransform));
	EXPECT_FALSE(Actor->Hand->AttachToComponent(nullptr, FAttachmentTransformRules::KeepRelativeTransform));
	// The refused calls must leave the old attachment as it was.
	EXPECT_TRUE(Actor->Hand->IsAttachedTo(Actor->Root));
	std::vector<USceneComponent*> Descendants;
	Actor->Root->GetChildrenComponents(true, Descendants);
	// The list includes grandchildren, with each parent ahead of its own child.
	EXPECT_EQ(Descendants, (std::vector<USceneComponent*>{Actor->Arm, Actor->Hand}));
}

TEST_F(SceneComponentTest, AbsoluteLocationIgnoresTheParent)
{
	AHierarchyActor* Actor = Test.World->SpawnActor<AHierarchyActor>(FVector(10.0, 0.0, 0.0), FRotator::ZeroRotator);
	// Only the location is made absolute. Rotation and scale still come from the parent.
	Actor->Hand->SetAbsolute(true, false, false);
	Actor->Hand->SetWorldLocation(FVector(5.0, 5.0, 5.0));
	Actor->AddActorWorldOffset(FVector(100.0, 0.0, 0.0));
	EXPECT_TRUE(Near(Actor->Hand->GetComponentLocation(), FVector(5.0, 5.0, 5.0)));
	// Rotation is still inherited, so Hand keeps Arm's yaw of 90 while its location stays put.
	EXPECT_NEAR(Actor->Hand->GetComponentRotation().Yaw, 90.0, 1e-9);
}

TEST_F(SceneComponentTest, FirstUnattachedSceneComponentBecomesTheRoot)
{
	ARootlessActor* Actor = Test.World->SpawnActor<ARootlessActor>(FVector(3.0, 0.0, 0.0), FRotator::ZeroRotator);
	// Child is skipped because it is attached to Top. The spawn location then goes to Top, and
	// Child follows it with no offset of its own.
	EXPECT_EQ(Actor->GetRootComponent(), Actor->Top);
	EXPECT_TRUE(Near(Actor->Child->GetComponentLocation(), FVector(3.0, 0.0, 0.0)));
}

TEST_F(SceneComponentTest, DestroyingAMiddleComponentKeepsItsChildrenInPlace)
{
	AHierarchyActor* Actor = Test.World->SpawnActor<AHierarchyActor>();
	const FVector HandBefore = Actor->Hand->GetComponentLocation();
	Actor->Arm->DestroyComponent();
	// Hand moves up to the parent of the destroyed component. Its relative transform has to change
	// for that, since Arm's offset and turn are gone.
	EXPECT_EQ(Actor->Hand->GetAttachParent(), Actor->Root);
	EXPECT_TRUE(Near(Actor->Hand->GetComponentLocation(), HandBefore));
	Test.Tick();
	// Moved after a full frame, to show that the new link to Root still works once the destroyed
	// component has been through a tick.
	Actor->AddActorWorldOffset(FVector(1.0, 0.0, 0.0));
	EXPECT_TRUE(Near(Actor->Hand->GetComponentLocation(), HandBefore + FVector(1.0, 0.0, 0.0)));
}

TEST_F(SceneComponentTest, HiddenAndVisibleFlags)
{
	AHierarchyActor* Actor = Test.World->SpawnActor<AHierarchyActor>();
	EXPECT_TRUE(Actor->Hand->IsVisible());
	Actor->SetActorHiddenInGame(true);
	EXPECT_TRUE(Actor->IsHidden());
	// Hiding the actor is enough to make its components report that they are not visible.
	EXPECT_FALSE(Actor->Hand->IsVisible());
	Actor->SetActorHiddenInGame(false);
	// The second argument passes the change on to the children, so Hand's own flag is cleared too.
	Actor->Root->SetVisibility(false, true);
	EXPECT_FALSE(Actor->Hand->GetVisibleFlag());
	// Without passing it on, only Arm changes. Arm counts as visible although Root is still off,
	// so a component's visibility does not depend on its parent's flag.
	Actor->Arm->SetVisibility(true, false);
	EXPECT_TRUE(Actor->Arm->IsVisible());
	EXPECT_FALSE(Actor->Hand->IsVisible());
}

// The bridges between engine objects and Troupe instances: the instance component (one instance per registration,
// following its owner, sockets from the render params), the Troupe character (its instance ends with it) and the
// function library (skeletal mesh components from an instance; spawning free-standing components).

#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "Character_Troupe.h"
#include "Components/ActorComponent.h"
#include "Components/SceneComponent.h"
#include "SkeletalMeshComponent.h"
#include "TroupeFunctionLibrary.h"
#include "TroupeInstanceComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// A component class that cannot be made.
class UTestAbstractComponent : public USceneComponent
{
	GENERATED_CLASS(UTestAbstractComponent, USceneComponent)
};
// Registers the class as abstract, so that the spawn table below can check that such a class is
// refused.
IMPLEMENT_ABSTRACT_CLASS(UTestAbstractComponent);

namespace
{
// The base fixture supplies the world, the assets and the Troupe actor, as well as Create and
// Frame, which the tests below use.
class TroupeComponentTest : public FTroupeFrameTest
{
protected:
	UWorld* World = Test.World;

	UTroupeInstanceComponent* SpawnWithComponent(const FVector& Location, AActor** OutActor = nullptr)
	{
		AActor* Actor = World->SpawnActor<AActor>(Location, FRotator::ZeroRotator);
		UTroupeInstanceComponent* Component = NewObject<UTroupeInstanceComponent>(Actor);
		// The render params and the location are set before registration, because registering is
		// what creates the instance from them.
		Component->RenderParams = Assets.RenderParams;
		// As the root, the component moves with its actor, which is what the tests rely on when
		// they move the owner.
		Actor->SetRootComponent(Component);
		Component->SetWorldLocation(Location);
		Component->RegisterComponent();
		if (OutActor != nullptr)
		{
			*OutActor = Actor;
		}
		return Component;
	}
};
} // namespace

TEST_F(TroupeComponentTest, AnInstanceComponentOwnsOneInstanceThatFollowsIt)
{
	AActor* Owner = nullptr;
	UTroupeInstanceComponent* Component = SpawnWithComponent(FVector(10, 0, 0), &Owner);
	ASSERT_TRUE(Troupe->IsValidHandle(Component->Handle));
	EXPECT_TRUE(Component->bWantsOnUpdateTransform);
	EXPECT_EQ(Troupe->GetInstanceTransform(Component->Handle.InstanceIndex).GetTranslation(), FVector(10, 0, 0));

	// Registering again (as after a property change) leaves exactly one instance.
	Component->UnregisterComponent();
	Component->RegisterComponent();
	EXPECT_EQ(Troupe->GetNumInstances(), 1);

	// Moving the owner moves the instance at once, not a frame later.
	Owner->SetActorLocation(FVector(-50, 20, 5));
	// No Frame call lies between the move and this check, so the new location must have been
	// passed on during the move itself.
	EXPECT_EQ(Troupe->GetInstanceTransform(Component->Handle.InstanceIndex).GetTranslation(), FVector(-50, 20, 5));

	Component->SetRenderParams(nullptr);
	EXPECT_EQ(Troupe->GetNumInstances(), 0) << "a null argument destroys the instance and builds none";
	// The handle goes back to its default value, so an old index cannot be used by mistake, and
	// the component stops asking for transform updates.
	EXPECT_EQ(Component->Handle, FTroupeInstanceHandle());
	EXPECT_FALSE(Component->bWantsOnUpdateTransform);
	Component->SetRenderParams(Assets.RenderParams);
	EXPECT_EQ(Troupe->GetNumInstances(), 1);

	Owner->Destroy();
	// The instance count is read after a frame has run, so removal may complete during that frame.
	Frame();
	EXPECT_EQ(Troupe->GetNumInstances(), 0) << "destroyed with its component";
}

TEST_F(TroupeComponentTest, SocketsComeFromTheRenderParams)
{
	UTroupeInstanceComponent* Component = SpawnWithComponent(FVector::ZeroVector);
	// The body (first mesh) has no socket of its own; the hat has "HatSocket" on head, and the skeleton
	// "SkeletonSocket" on spine (not cached).
	std::vector<FComponentSocketDescription> Sockets;
	Component->QuerySupportedSockets(Sockets);
	// Matches name and kind together, because a bone and a socket could be listed under the same
	// name.
	const auto Has = [&](const std::string& Name, EComponentSocketType::Type Type) {
		return std::any_of(Sockets.begin(), Sockets.end(),
			[&](const FComponentSocketDescription& S) { return S.Name == Name && S.Type == Type; });
	};
	EXPECT_TRUE(Has("HatSocket", EComponentSocketType::Socket));
	EXPECT_TRUE(Has("head", EComponentSocketType::Bone));
	EXPECT_TRUE(Has("hand_r", EComponentSocketType::Bone));
	EXPECT_TRUE(Component->HasAnySockets());
	struct FCase
	{
		const char* Name;
		bool bExists;
	};
	// The existence check is narrower than the list above: "HatSocket" is listed by the query but
	// not found here. Names match in any case, as "HAND_R" shows, and the bone that is not cached
	// is not found either.
	for (const FCase& Case : std::vector<FCase>{{"head", true}, {"HAND_R", true}, {"spine", false}, {"SkeletonSocket", false},
			 {"HatSocket", false}, {"nope", false}})
	{
		EXPECT_EQ(Component->DoesSocketExist(Case.Name), Case.bExists) << Case.Name;
	}
	// In world space: the instance's bone, then the component.
	FTroupeAnimPlayParams Wave;
	Wave.Animation = Assets.Wave;
	Troupe->PlayAnimation(Component->Handle.InstanceIndex, Wave);
	// The instance's transform stands on the left and so applies first; the component's transform
	// then carries the result into the world.
	const FTransform Expected =
		Troupe->GetInstanceSocketTransform(Component->Handle.InstanceIndex, "hand_r", nullptr, false) * Component->GetComponentTransform();
	EXPECT_TRUE(Component->GetSocketTransform("hand_r").Equals(Expected, 1e-4));
}

TEST_F(TroupeComponentTest, ATroupeCharacterTakesItsInstanceAlongWhenItGoes)
{
	// Spawning is deferred so that the render params can be set before FinishSpawning, after which
	// the handle must be valid.
	ACharacter_Troupe* Character =
		World->SpawnActorDeferred<ACharacter_Troupe>(ACharacter_Troupe::StaticClass(), FTransform(FVector(1, 2, 3)));
	Character->RenderParams = Assets.RenderParams;
	Character->FinishSpawning(FTransform(FVector(1, 2, 3)));
	ASSERT_TRUE(Troupe->IsValidHandle(Character->Handle));
	Character->SetActorLocation(FVector(7, 8, 9));
	// The character's new location is read after a frame, unlike the instance component's, which
	// is checked straight after the move.
	Frame();
	EXPECT_EQ(Troupe->GetInstanceTransform(Character->Handle.InstanceIndex).GetTranslation(), FVector(7, 8, 9));
	// The handle is copied because the character it belongs to is destroyed next. The copy then
	// shows that the old handle is no longer accepted.
	const FTroupeInstanceHandle Handle = Character->Handle;
	Character->Destroy();
	Frame();
	EXPECT_FALSE(Troupe->IsValidHandle(Handle)) << "no instance is left behind";
	EXPECT_EQ(Troupe->GetNumInstances(), 0);
}

TEST_F(TroupeComponentTest, SkeletalMeshComponentsFromAnInstance)
{
	const FTroupeInstanceHandle Handle = Create(FTransform(FVector(3, 4, 5)));
	Troupe->DetachAllSubmeshes(Handle.InstanceIndex);
	EXPECT_EQ(UTroupeFunctionLib::ConstructSkeletalMeshComponents(World, Handle, nullptr, false), nullptr) << "no meshes attached";
	// Mesh 1 is attached before mesh 0 on purpose: attachment order, not mesh index, decides which
	// component becomes the parent.
	Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, 1, true);
	Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, 0, true);
	FTroupeAnimPlayParams Walk;
	Walk.Animation = Assets.Walk;
	Walk.StartAt = 0.2f;
	Walk.PlayScale = 1.5f;
	Troupe->PlayAnimation(Handle.InstanceIndex, Walk);
	// The index is right but the version is not, so this handle names another life of the slot and
	// must produce nothing.
	EXPECT_EQ(UTroupeFunctionLib::ConstructSkeletalMeshComponents(World, {Handle.InstanceIndex, Handle.Version + 1}, nullptr, false),
		nullptr);

	USkeletalMeshComponent* First = UTroupeFunctionLib::ConstructSkeletalMeshComponents(World, Handle, Outer.Get(), false);
	ASSERT_NE(First, nullptr);
	EXPECT_EQ(First->GetSkeletalMeshAsset(), Assets.Hat) << "mesh 1 was attached first";
	EXPECT_EQ(First->GetComponentTransform().GetTranslation(), FVector(3, 4, 5));
	EXPECT_EQ(First->GetAnimation(), Assets.Walk);
	// No frame has run since PlayAnimation, so the position is still the start offset of 0.2
	// seconds.
	EXPECT_FLOAT_EQ(First->GetPosition(), 0.2f);
	EXPECT_FLOAT_EQ(First->GetPlayRate(), 1.5f);
	// The first component is returned and the other mesh hangs below it as a child, so a caller
	// reaches both through the one pointer.
	ASSERT_EQ(First->GetAttachChildren().size(), 1u);
	const auto* Second = Cast<USkeletalMeshComponent>(First->GetAttachChildren()[0]);
	ASSERT_NE(Second, nullptr);
	EXPECT_EQ(Second->GetSkeletalMeshAsset(), Assets.Body);
	EXPECT_TRUE(First->IsRegistered());
}

TEST_F(TroupeComponentTest, SpawnComponentTable)
{
	const FTransform At(FRotator(0.0, 45.0, 0.0), FVector(10, 20, 30), FVector(2, 2, 2));
	struct FCase
	{
		const char* Name;
		const UObject* Context;
		UClass* Class;
		bool bSpawned;
	};
	// The refused cases fail for different reasons: a class that is not a component, an abstract
	// one, no class, no context, and a context object that belongs to no world. The last is not
	// null, so a plain null check on the context would let it through.
	const std::vector<FCase> Cases = {
		{"scene component", World, USceneComponent::StaticClass(), true},
		{"plain component", World, UActorComponent::StaticClass(), true},
		{"Troupe component", World, UTroupeInstanceComponent::StaticClass(), true},
		{"not a component", World, AActor::StaticClass(), false},
		{"abstract component", World, UTestAbstractComponent::StaticClass(), false},
		{"no class", World, nullptr, false},
		{"no world", nullptr, USceneComponent::StaticClass(), false},
		{"a context outside any world", Outer.Get(), USceneComponent::StaticClass(), false},
	};
	for (const FCase& Case : Cases)
	{
		UActorComponent* Component = UTroupeFunctionLib::SpawnComponent(Case.Context, Case.Class, At);
		// A refusal is reported by a null return, so callers need to test the result before using
		// it.
		EXPECT_EQ(Component != nullptr, Case.bSpawned) << Case.Name;
		// The cast skips both the refused cases and the plain component, which has no transform to
		// compare.
		if (auto* Scene = Cast<USceneComponent>(Component))
		{
			EXPECT_TRUE(Scene->GetComponentTransform().Equals(At, 1e-9)) << Case.Name;
			// With absolute location, rotation and scale the given transform is the world
			// transform, whatever the component may be attached to later.
			EXPECT_TRUE(Scene->IsUsingAbsoluteLocation() && Scene->IsUsingAbsoluteRotation() && Scene->IsUsingAbsoluteScale());
			// The component stands free in the world without an actor, so no owner will destroy it
			// along with itself.
			EXPECT_EQ(Scene->GetOwner(), nullptr);
		}
	}
}

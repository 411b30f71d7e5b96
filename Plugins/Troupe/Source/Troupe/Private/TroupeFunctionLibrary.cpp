/*
 * Creates ordinary engine components at run time: a set of skeletal mesh components that
 * reproduces one troupe instance, or a single component of a given class. Both functions find the
 * world through a context object, return null when an input is unusable, and place the component
 * before registering it. The skeletal version reads the instance's state from the world's arrays
 * and leaves the instance itself as it was.
 */
#include "TroupeFunctionLibrary.h"

#include "AnimSequenceBase.h"
#include "Components/ActorComponent.h"
#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "SkeletalMeshComponent.h"
#include "TroupeRenderParams.h"
#include "TroupeWorld.h"
#include "UObject/Package.h"

IMPLEMENT_CLASS(UTroupeFunctionLib);

namespace
{
UWorld* WorldOf(const UObject* Object)
{
	if (Object == nullptr)
	{
		return nullptr;
	}
	// A context object that is itself a world is used directly.
	if (UWorld* World = Cast<UWorld>(const_cast<UObject*>(Object)))
	{
		return World;
	}
	return Object->GetWorld();
}
} // namespace

USkeletalMeshComponent* UTroupeFunctionLib::ConstructSkeletalMeshComponents(const UObject* WorldContextObject, FTroupeInstanceHandle Handle,
	UObject* Outer, bool bSetCustomPrimitiveDataFloat)
{
	ATroupeWorld* Troupe = ATroupeWorld::Get(WorldOf(WorldContextObject), true);
	if (!IsValid(Troupe) || !Troupe->IsValidHandle(Handle))
	{
		return nullptr;
	}
	const FTroupeInstanceRenderDescFinal* Desc = Troupe->GetInstanceRenderDesc(Handle.InstanceIndex);
	if (Desc == nullptr || Desc->GetCollection() == nullptr)
	{
		return nullptr;
	}
	const std::vector<uint8> Attached = Troupe->GetAttachedSubmeshes(Handle.InstanceIndex);
	// With at least one attached mesh the loop below sets First, which the animation code then
	// uses without a null test.
	if (Attached.empty())
	{
		return nullptr;
	}
	UObject* ComponentOuter = Outer != nullptr ? Outer : Troupe;
	const size_t Slot = static_cast<size_t>(Handle.InstanceIndex);
	USkeletalMeshComponent* First = nullptr;
	for (const uint8 MeshIndex : Attached)
	{
		// Attached values are positions in the description's mesh list.
		const FTroupeMeshRenderDesc& Entry = Desc->Meshes[MeshIndex];
		USkeletalMeshComponent* Component = NewObject<USkeletalMeshComponent>(ComponentOuter);
		Component->SetSkeletalMesh(Entry.Mesh, true);
		Component->OverrideMaterials = Entry.OverrideMaterials;
		// The first component takes the instance's transform and the others are attached to it, so
		// moving the returned component moves the whole set.
		if (First == nullptr)
		{
			Component->SetWorldTransform(Troupe->GetInstanceTransform(Handle.InstanceIndex));
			First = Component;
		}
		else
		{
			Component->SetupAttachment(First);
		}
		if (bSetCustomPrimitiveDataFloat)
		{
			// The description may ask for more floats than the store keeps, so the smaller count
			// limits the reads. With 3 floats stored per instance, float 1 of slot 4 is element
			// 13.
			const int32 Count = std::min(Desc->NumCustomDataFloat, Troupe->SOA.NumCustomDataFloats);
			for (int32 Float = 0; Float < Count; ++Float)
			{
				Component->SetCustomPrimitiveDataFloat(Float,
					Troupe->SOA.CustomData[Slot * static_cast<size_t>(Troupe->SOA.NumCustomDataFloats) + static_cast<size_t>(Float)]);
			}
		}
		Component->RegisterComponentWithWorld(Troupe->GetWorld());
	}
	const FTroupeInstanceAnimState& State = Troupe->SOA.AnimStates[Slot];
	if (UAnimSequenceBase* Playing = Troupe->SOA.Animations[Slot].Get())
	{
		First->PlayAnimation(Playing, Troupe->SOA.Slots[Slot].HasAnyFlags(ETroupeInstanceFlags::Loop));
		// Time and rate follow PlayAnimation, which starts the clip, so playback continues from
		// the instance's position.
		First->SetPosition(State.Time, false);
		First->SetPlayRate(State.PlayScale);
	}
	return First;
}

UActorComponent* UTroupeFunctionLib::SpawnComponent(const UObject* WorldContextObject, UClass* Class, const FTransform& Transform)
{
	UWorld* World = WorldOf(WorldContextObject);
	// Abstract classes cannot be made, and a component without a world could never be registered.
	if (World == nullptr || Class == nullptr || !Class->IsChildOf(UActorComponent::StaticClass()) || !Class->CanCreateInstances())
	{
		return nullptr;
	}
	UActorComponent* Component = Cast<UActorComponent>(NewObject<UObject>(GetTransientPackage(), Class));
	if (Component == nullptr)
	{
		return nullptr;
	}
	if (USceneComponent* Scene = Cast<USceneComponent>(Component))
	{
		// Absolute location, rotation and scale keep Transform in world space even if the
		// component is attached to something later.
		Scene->SetAbsolute(true, true, true);
		Scene->SetWorldTransform(Transform);
	}
	Component->RegisterComponentWithWorld(World);
	return Component;
}

/*
 * Builds the character around a collision capsule that is also the root component, so the actor's
 * transform is the capsule's.
 */
#include "GameFramework/Character.h"

#include "Components/CapsuleComponent.h"

IMPLEMENT_CLASS(ACharacter);

ACharacter::ACharacter()
{
	CapsuleComponent = CreateDefaultSubobject<UCapsuleComponent>("CollisionCylinder");
	CapsuleComponent->InitCapsuleSize(34.0f, 88.0f);
	CapsuleComponent->SetCollisionProfileName("Pawn", false);
	RootComponent = CapsuleComponent;
	BaseEyeHeight = 64.0f;
}

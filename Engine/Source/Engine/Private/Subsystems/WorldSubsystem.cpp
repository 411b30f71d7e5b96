/*
 * Restricts subsystems to supported kinds of world and gives them access to the world that is
 * their outer.
 */
#include "Subsystems/WorldSubsystem.h"

#include "Engine/World.h"
#include "Misc/AssertionMacros.h"

IMPLEMENT_ABSTRACT_CLASS(UWorldSubsystem);

UWorldSubsystem::UWorldSubsystem() = default;

// Asked on the default object, so the world has to come from the argument and not from GetOuter().
bool UWorldSubsystem::ShouldCreateSubsystem(UObject* Outer) const
{
	const UWorld* World = Cast<UWorld>(Outer);
	return World != nullptr && DoesSupportWorldType(World->WorldType);
}

bool UWorldSubsystem::DoesSupportWorldType(EWorldType::Type WorldType) const
{
	return WorldType == EWorldType::Game || WorldType == EWorldType::Editor || WorldType == EWorldType::PIE;
}

UWorld* UWorldSubsystem::GetWorld() const
{
	return Cast<UWorld>(GetOuter());
}

UWorld& UWorldSubsystem::GetWorldRef() const
{
	UWorld* World = GetWorld();
	// Fails when the outer is not a world.
	check(World != nullptr);
	return *World;
}

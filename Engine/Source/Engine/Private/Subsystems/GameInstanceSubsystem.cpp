/*
 * Ties a subsystem to the game instance that is its outer and reaches the world through it, giving
 * null when the outer is something else.
 */
#include "Subsystems/GameInstanceSubsystem.h"

#include "Engine/GameInstance.h"

IMPLEMENT_ABSTRACT_CLASS(UGameInstanceSubsystem);

UGameInstanceSubsystem::UGameInstanceSubsystem() = default;

UGameInstance* UGameInstanceSubsystem::GetGameInstance() const
{
	return Cast<UGameInstance>(GetOuter());
}

UWorld* UGameInstanceSubsystem::GetWorld() const
{
	UGameInstance* GameInstance = GetGameInstance();
	return GameInstance ? GameInstance->GetWorld() : nullptr;
}

// Per game world: remembers the world's primary ATroupeWorld (found or spawned by ATroupeWorld::Get). Exists only in
// Game and PIE worlds, so editor and preview worlds never get Troupe updates. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Subsystems/WorldSubsystem.h"
#include "UObject/WeakObjectPtr.h"

class ATroupeWorld;

class UTroupeWorldSubsystem : public UWorldSubsystem
{
	GENERATED_CLASS(UTroupeWorldSubsystem, UWorldSubsystem)

public:
	bool DoesSupportWorldType(EWorldType::Type WorldType) const override;

	// Written only by ATroupeWorld::Get. Weak, because the world actor can be destroyed before the world, and
	// the frame hooks must then see none instead of a freed actor.
	TWeakObjectPtr<ATroupeWorld> PrimaryInstance;
};

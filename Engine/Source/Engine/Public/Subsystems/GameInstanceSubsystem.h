// Base of the subsystems that live as long as the game instance (the game's services). Created by the game
// instance's collection when it starts; reaches its world (may be null) through GetWorld. Game thread only.
#pragma once

#include "Subsystems/Subsystem.h"

class UGameInstance;

class UGameInstanceSubsystem : public USubsystem
{
	GENERATED_CLASS(UGameInstanceSubsystem, USubsystem)

public:
	UGameInstanceSubsystem();

	UGameInstance* GetGameInstance() const;
	template <typename T>
	T* GetGameInstance() const
	{
		return Cast<T>(GetGameInstance());
	}

	// The game instance's current world; null before the world exists and after it is gone. Timers go
	// through GetWorld()->GetTimerManager(), so code must cope with the null world.
	virtual UWorld* GetWorld() const override;
};

// A world subsystem the world ticks once per frame, after the actor tick groups and before the timers.
// Created like any world subsystem; game thread only.
#pragma once

#include "Subsystems/WorldSubsystem.h"

class UTickableWorldSubsystem : public UWorldSubsystem
{
	GENERATED_CLASS(UTickableWorldSubsystem, UWorldSubsystem)

public:
	UTickableWorldSubsystem();

	virtual void Tick(float DeltaTime) {}
	// Checked every frame; an initialised subsystem ticks while this holds.
	virtual bool IsTickable() const { return true; }
	virtual bool IsTickableWhenPaused() const { return false; }
};

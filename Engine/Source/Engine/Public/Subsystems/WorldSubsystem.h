// Base of the subsystems that live as long as one world, and of the ones the world ticks once per frame.
// Created by the world's collection when the world initialises; game thread only.
#pragma once

#include "Engine/EngineBaseTypes.h"
#include "Engine/WorldType.h"
#include "Subsystems/Subsystem.h"

class UWorld;

class UWorldSubsystem : public USubsystem
{
	GENERATED_CLASS(UWorldSubsystem, USubsystem)

public:
	UWorldSubsystem();

	// Creation filter: asks DoesSupportWorldType with the outer world's type.
	virtual bool ShouldCreateSubsystem(UObject* Outer) const override;
	// By default Game, Editor and PIE worlds get the subsystem.
	virtual bool DoesSupportWorldType(EWorldType::Type WorldType) const;

	// After every subsystem of the world has been initialised.
	virtual void PostInitialize() {}
	// When the world begins play, before any actor's BeginPlay.
	virtual void OnWorldBeginPlay(UWorld& InWorld) {}

	virtual UWorld* GetWorld() const override;
	UWorld& GetWorldRef() const;
};

// The ticked kind lives beside it, so including this header gives both, as game code expects.
#include "Subsystems/TickableWorldSubsystem.h"

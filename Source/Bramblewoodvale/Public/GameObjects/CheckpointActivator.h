// An activator gate: a trigger box the content reacts to (its overlap handling is content) that switches a
// checkpoint. Placed in the level; game thread only.
#pragma once

#include "GameObjects/ActivatorBase.h"

class UBoxComponent;
class USceneComponent;

class ACheckpointActivator : public AActivatorBase
{
	GENERATED_CLASS(ACheckpointActivator, AActivatorBase)

public:
	ACheckpointActivator();

	USceneComponent* RootSceneComponent = nullptr;
	UBoxComponent* BoxComponent = nullptr;
};

// An activator plate: a mesh with a trigger box on it; the content asks for an activation when a player steps
// on it. Placed in the level; game thread only.
#pragma once

#include "GameObjects/ActivatorBase.h"

class UBoxComponent;
class USceneComponent;
class UStaticMeshComponent;

class APressurePlate : public AActivatorBase
{
	GENERATED_CLASS(APressurePlate, AActivatorBase)

public:
	APressurePlate();

	USceneComponent* RootSceneComponent = nullptr;
	UStaticMeshComponent* PlateMesh = nullptr;
	UBoxComponent* BoxComponent = nullptr;
};

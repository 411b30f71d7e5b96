// What the world and its primitive components ask of a renderer's scene: add, remove and move primitives.
// The render layer implements it and hangs one on UWorld::Scene; without one, primitives keep no render state.
// Called on the game thread (an implementation forwards to its render thread itself).
#pragma once

#include "CoreTypes.h"

class UPrimitiveComponent;
class UWorld;

class FSceneInterface
{
public:
	virtual ~FSceneInterface() = default;

	// A registered, render-state-creating primitive: the scene asks it for its proxy (CreateSceneProxy) and
	// stores the proxy in the component's SceneProxy.
	virtual void AddPrimitive(UPrimitiveComponent* Primitive) = 0;
	// The scene releases the proxy and clears the component's SceneProxy.
	virtual void RemovePrimitive(UPrimitiveComponent* Primitive) = 0;
	// The primitive's world transform or bounds changed (sent at the end-of-frame updates).
	virtual void UpdatePrimitiveTransform(UPrimitiveComponent* Primitive) = 0;
	virtual UWorld* GetWorld() const = 0;
};

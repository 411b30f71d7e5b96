// Base of every engine-managed singleton that lives as long as its owner (a game instance or a world). The
// owner's FSubsystemCollectionBase creates, initialises and tears the subsystems down. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

class FSubsystemCollectionBase;
class UWorld;

class USubsystem : public UObject
{
	GENERATED_CLASS(USubsystem, UObject)

public:
	USubsystem();

	// Asked on the class default object before an instance is made; false skips the class for this owner.
	virtual bool ShouldCreateSubsystem(UObject* Outer) const { return true; }
	// Called once after construction. Collection.InitializeDependency<T>() makes a sibling exist (initialised)
	// before this one goes on.
	virtual void Initialize(FSubsystemCollectionBase& Collection) {}
	// Called once when the owner goes away, in reverse creation order; stop and join any loop started here.
	virtual void Deinitialize() {}

	// The world this subsystem belongs to, or null (a game instance without a world).
	virtual UWorld* GetWorld() const override;

	bool IsInitialized() const { return bInitialized; }

private:
	friend class FSubsystemCollectionBase;
	bool bInitialized = false;
};

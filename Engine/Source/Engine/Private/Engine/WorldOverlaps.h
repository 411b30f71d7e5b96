// A world's overlap bookkeeping: the registered primitives that can overlap, the pairs that overlap now, and
// the begin/end events when pairs change (component delegates, then the actors' notifications and delegates
// when the first or last pair between two actors changes). Owned by UWorld; game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <vector>

class AActor;
class UPrimitiveComponent;
class UWorld;

class FWorldOverlaps
{
public:
	explicit FWorldOverlaps(UWorld& InWorld) : World(InWorld) {}

	void Register(UPrimitiveComponent* Component);
	// Ends every overlap of the component (events for both sides) and forgets it.
	void Unregister(UPrimitiveComponent* Component);

	// Recomputes all pairs and fires the events for the differences, in registration order.
	void UpdateAll();
	// Recomputes the pairs of one component only.
	void UpdateComponent(UPrimitiveComponent* Component);

	// Registered primitives in registration order (blocking sweeps search them).
	const std::vector<UPrimitiveComponent*>& GetComponents() const { return Components; }
	int32 GetNumPairs() const { return static_cast<int32>(Pairs.size()); }

	// Would these two register an overlap now (flags, owners, collision, shapes)?
	static bool ShouldOverlap(const UPrimitiveComponent* A, const UPrimitiveComponent* B);

private:
	struct FPair
	{
		UPrimitiveComponent* A = nullptr;
		UPrimitiveComponent* B = nullptr;
	};

	bool HasPair(const UPrimitiveComponent* A, const UPrimitiveComponent* B) const;
	void BeginPair(UPrimitiveComponent* A, UPrimitiveComponent* B);
	void EndPair(UPrimitiveComponent* A, UPrimitiveComponent* B);
	int32 CountActorPairs(const AActor* A, const AActor* B) const;
	static bool IsEligible(const UPrimitiveComponent* Component);

	UWorld& World;
	std::vector<UPrimitiveComponent*> Components;
	// A registered before B in every pair.
	std::vector<FPair> Pairs;
	bool bUpdating = false;
};

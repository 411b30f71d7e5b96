// Iteration over a world's actors of a class in spawn order, skipping actors that are being destroyed. The
// iterator works on a snapshot taken when it is made, so spawning or destroying while iterating is safe.
// Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"

#include <vector>

class FActorIteratorBase
{
public:
	FActorIteratorBase(const UWorld* InWorld, UClass* InClass);

	explicit operator bool() const { return Index < Snapshot.size(); }
	AActor* GetActor() const { return Index < Snapshot.size() ? Snapshot[Index].Get() : nullptr; }
	void Advance();

private:
	void SkipInvalid();

	std::vector<TWeakObjectPtr<AActor>> Snapshot;
	size_t Index = 0;
};

template <typename ActorType>
class TActorIterator : public FActorIteratorBase
{
public:
	explicit TActorIterator(const UWorld* InWorld, UClass* InClass = ActorType::StaticClass()) : FActorIteratorBase(InWorld, InClass) {}

	ActorType* operator*() const { return static_cast<ActorType*>(GetActor()); }
	ActorType* operator->() const { return static_cast<ActorType*>(GetActor()); }
	TActorIterator& operator++()
	{
		Advance();
		return *this;
	}
};

// Range form: for (AActor* Actor : TActorRange<AActor>(World)).
template <typename ActorType>
class TActorRange
{
public:
	explicit TActorRange(const UWorld* InWorld, UClass* InClass = ActorType::StaticClass())
	{
		for (TActorIterator<ActorType> It(InWorld, InClass); It; ++It)
		{
			Actors.push_back(*It);
		}
	}
	typename std::vector<ActorType*>::const_iterator begin() const { return Actors.begin(); }
	typename std::vector<ActorType*>::const_iterator end() const { return Actors.end(); }

private:
	std::vector<ActorType*> Actors;
};

#include "EngineUtils.h"

FActorIteratorBase::FActorIteratorBase(const UWorld* InWorld, UClass* InClass)
{
	if (InWorld == nullptr || InClass == nullptr)
	{
		return;
	}
	for (AActor* Actor : InWorld->GetActors())
	{
		if (IsValid(Actor) && !Actor->IsActorBeingDestroyed() && Actor->IsA(InClass))
		{
			Snapshot.push_back(TWeakObjectPtr<AActor>(Actor));
		}
	}
}

void FActorIteratorBase::SkipInvalid()
{
	while (Index < Snapshot.size())
	{
		const AActor* Actor = Snapshot[Index].Get();
		if (Actor != nullptr && !Actor->IsActorBeingDestroyed())
		{
			return;
		}
		++Index;
	}
}

void FActorIteratorBase::Advance()
{
	++Index;
	SkipInvalid();
}

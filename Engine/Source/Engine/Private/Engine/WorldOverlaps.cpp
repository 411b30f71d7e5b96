#include "Engine/WorldOverlaps.h"

#include "Components/PrimitiveComponent.h"
#include "GameFramework/Actor.h"

#include <algorithm>

bool FWorldOverlaps::IsEligible(const UPrimitiveComponent* Component)
{
	if (!IsValid(Component) || !Component->IsRegistered() || !Component->GetGenerateOverlapEvents() ||
		!Component->IsQueryCollisionEnabled())
	{
		return false;
	}
	const AActor* Owner = Component->GetOwner();
	return Owner == nullptr || (IsValid(Owner) && Owner->GetActorEnableCollision());
}

bool FWorldOverlaps::ShouldOverlap(const UPrimitiveComponent* A, const UPrimitiveComponent* B)
{
	if (A == B || !IsEligible(A) || !IsEligible(B))
	{
		return false;
	}
	if (A->GetOwner() != nullptr && A->GetOwner() == B->GetOwner())
	{
		return false;
	}
	if (!A->CanOverlapWith(B))
	{
		return false;
	}
	if (!FBoxSphereBounds::SpheresIntersect(A->Bounds, B->Bounds))
	{
		return false;
	}
	return A->ComponentOverlapComponent(B);
}

void FWorldOverlaps::Register(UPrimitiveComponent* Component)
{
	if (Component != nullptr && std::find(Components.begin(), Components.end(), Component) == Components.end())
	{
		Components.push_back(Component);
	}
}

void FWorldOverlaps::Unregister(UPrimitiveComponent* Component)
{
	std::vector<FPair> Ending;
	for (const FPair& Pair : Pairs)
	{
		if (Pair.A == Component || Pair.B == Component)
		{
			Ending.push_back(Pair);
		}
	}
	std::erase(Components, Component);
	for (const FPair& Pair : Ending)
	{
		EndPair(Pair.A, Pair.B);
	}
}

bool FWorldOverlaps::HasPair(const UPrimitiveComponent* A, const UPrimitiveComponent* B) const
{
	return std::any_of(Pairs.begin(), Pairs.end(),
		[A, B](const FPair& Pair) { return (Pair.A == A && Pair.B == B) || (Pair.A == B && Pair.B == A); });
}

int32 FWorldOverlaps::CountActorPairs(const AActor* A, const AActor* B) const
{
	int32 Count = 0;
	for (const FPair& Pair : Pairs)
	{
		const AActor* PA = Pair.A->GetOwner();
		const AActor* PB = Pair.B->GetOwner();
		if ((PA == A && PB == B) || (PA == B && PB == A))
		{
			++Count;
		}
	}
	return Count;
}

void FWorldOverlaps::BeginPair(UPrimitiveComponent* A, UPrimitiveComponent* B)
{
	Pairs.push_back(FPair{A, B});
	A->OverlappingComponents.push_back(TWeakObjectPtr<UPrimitiveComponent>(B));
	B->OverlappingComponents.push_back(TWeakObjectPtr<UPrimitiveComponent>(A));
	AActor* OwnerA = A->GetOwner();
	AActor* OwnerB = B->GetOwner();
	const FHitResult NoSweep;
	// Handlers may destroy either side; check before each call.
	if (IsValid(A))
	{
		A->OnComponentBeginOverlap.Broadcast(A, OwnerB, B, 0, false, NoSweep);
	}
	if (IsValid(B))
	{
		B->OnComponentBeginOverlap.Broadcast(B, OwnerA, A, 0, false, NoSweep);
	}
	if (OwnerA != nullptr && OwnerB != nullptr && CountActorPairs(OwnerA, OwnerB) == 1)
	{
		if (IsValid(OwnerA))
		{
			OwnerA->NotifyActorBeginOverlap(OwnerB);
		}
		if (IsValid(OwnerB))
		{
			OwnerB->NotifyActorBeginOverlap(OwnerA);
		}
		if (IsValid(OwnerA))
		{
			OwnerA->OnActorBeginOverlap.Broadcast(OwnerA, OwnerB);
		}
		if (IsValid(OwnerB))
		{
			OwnerB->OnActorBeginOverlap.Broadcast(OwnerB, OwnerA);
		}
	}
}

void FWorldOverlaps::EndPair(UPrimitiveComponent* A, UPrimitiveComponent* B)
{
	const bool bActorPairEnds = A->GetOwner() != nullptr && B->GetOwner() != nullptr && CountActorPairs(A->GetOwner(), B->GetOwner()) == 1;
	std::erase_if(Pairs, [A, B](const FPair& Pair) { return (Pair.A == A && Pair.B == B) || (Pair.A == B && Pair.B == A); });
	std::erase_if(A->OverlappingComponents, [B](const TWeakObjectPtr<UPrimitiveComponent>& Entry) { return Entry.HasSameObject(B); });
	std::erase_if(B->OverlappingComponents, [A](const TWeakObjectPtr<UPrimitiveComponent>& Entry) { return Entry.HasSameObject(A); });
	AActor* OwnerA = A->GetOwner();
	AActor* OwnerB = B->GetOwner();
	if (!A->HasAnyFlags(RF_BeginDestroyed))
	{
		A->OnComponentEndOverlap.Broadcast(A, OwnerB, B, 0);
	}
	if (!B->HasAnyFlags(RF_BeginDestroyed))
	{
		B->OnComponentEndOverlap.Broadcast(B, OwnerA, A, 0);
	}
	if (bActorPairEnds)
	{
		if (!OwnerA->HasAnyFlags(RF_BeginDestroyed))
		{
			OwnerA->NotifyActorEndOverlap(OwnerB);
			OwnerA->OnActorEndOverlap.Broadcast(OwnerA, OwnerB);
		}
		if (!OwnerB->HasAnyFlags(RF_BeginDestroyed))
		{
			OwnerB->NotifyActorEndOverlap(OwnerA);
			OwnerB->OnActorEndOverlap.Broadcast(OwnerB, OwnerA);
		}
	}
}

void FWorldOverlaps::UpdateAll()
{
	if (bUpdating)
	{
		return;
	}
	bUpdating = true;
	// Decide every pair first, then fire: handlers that move or destroy things take effect next update. Only
	// shapes that may overlap now take part (meshes have no simple shape), which keeps the pair search small.
	std::vector<UPrimitiveComponent*> Snapshot;
	for (UPrimitiveComponent* Component : Components)
	{
		FCollisionShape Shape;
		if (IsEligible(Component) && Component->GetCollisionShape(Shape))
		{
			Snapshot.push_back(Component);
		}
	}
	std::vector<FPair> Ending;
	for (const FPair& Pair : Pairs)
	{
		if (!ShouldOverlap(Pair.A, Pair.B))
		{
			Ending.push_back(Pair);
		}
	}
	std::vector<FPair> Beginning;
	for (size_t I = 0; I < Snapshot.size(); ++I)
	{
		for (size_t J = I + 1; J < Snapshot.size(); ++J)
		{
			if (!HasPair(Snapshot[I], Snapshot[J]) && ShouldOverlap(Snapshot[I], Snapshot[J]))
			{
				Beginning.push_back(FPair{Snapshot[I], Snapshot[J]});
			}
		}
	}
	for (const FPair& Pair : Ending)
	{
		if (HasPair(Pair.A, Pair.B))
		{
			EndPair(Pair.A, Pair.B);
		}
	}
	for (const FPair& Pair : Beginning)
	{
		// A handler may have unregistered a side meanwhile.
		const bool bStillRegistered = std::find(Components.begin(), Components.end(), Pair.A) != Components.end() &&
			std::find(Components.begin(), Components.end(), Pair.B) != Components.end();
		if (bStillRegistered && !HasPair(Pair.A, Pair.B))
		{
			BeginPair(Pair.A, Pair.B);
		}
	}
	bUpdating = false;
}

void FWorldOverlaps::UpdateComponent(UPrimitiveComponent* Component)
{
	if (bUpdating || std::find(Components.begin(), Components.end(), Component) == Components.end())
	{
		return;
	}
	bUpdating = true;
	std::vector<FPair> Ending;
	std::vector<FPair> Beginning;
	for (UPrimitiveComponent* Other : std::vector<UPrimitiveComponent*>(Components))
	{
		if (Other == Component)
		{
			continue;
		}
		const bool bHas = HasPair(Component, Other);
		const bool bShould = ShouldOverlap(Component, Other);
		if (bHas && !bShould)
		{
			Ending.push_back(FPair{Component, Other});
		}
		else if (!bHas && bShould)
		{
			Beginning.push_back(FPair{Component, Other});
		}
	}
	for (const FPair& Pair : Ending)
	{
		if (HasPair(Pair.A, Pair.B))
		{
			EndPair(Pair.A, Pair.B);
		}
	}
	for (const FPair& Pair : Beginning)
	{
		if (!HasPair(Pair.A, Pair.B) && std::find(Components.begin(), Components.end(), Pair.B) != Components.end())
		{
			BeginPair(Pair.A, Pair.B);
		}
	}
	bUpdating = false;
}

/*
 * Builds hit results, resolves the actor and component they refer to, and resets them for reuse.
 */
#include "Engine/HitResult.h"

#include "Components/PrimitiveComponent.h"
#include "GameFramework/Actor.h"

FHitResult::FHitResult(AActor* InActor, UPrimitiveComponent* InComponent, const FVector& HitLoc, const FVector& HitNorm)
	: Time(0.0f), Location(HitLoc), ImpactPoint(HitLoc), Normal(HitNorm), ImpactNormal(HitNorm), bBlockingHit(true), HitActor(InActor),
	  Component(InComponent)
{
}

AActor* FHitResult::GetActor() const
{
	return HitActor.Get();
}

UPrimitiveComponent* FHitResult::GetComponent() const
{
	return Component.Get();
}

void FHitResult::Reset(float InTime, bool bPreserveTraceData)
{
	// The trace ends are copied first because the assignment below replaces the whole object, and
	// they may have to be put back.
	const FVector SavedTraceStart = TraceStart;
	const FVector SavedTraceEnd = TraceEnd;
	*this = FHitResult(InTime);
	if (bPreserveTraceData)
	{
		TraceStart = SavedTraceStart;
		TraceEnd = SavedTraceEnd;
	}
}

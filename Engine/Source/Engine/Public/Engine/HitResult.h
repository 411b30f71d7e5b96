// The result of a blocking sweep or an overlap found during a move: where, against what, and with which
// normal. Filled by component moves and shape queries on the game thread; a plain value afterwards.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

class AActor;
class UPrimitiveComponent;

struct FHitResult
{
	int32 FaceIndex = INDEX_NONE;
	// Fraction of the move at which the hit happened (0..1); 1 when nothing was hit.
	float Time = 1.0f;
	float Distance = 0.0f;
	FVector Location = FVector::ZeroVector;
	FVector ImpactPoint = FVector::ZeroVector;
	FVector Normal = FVector::ZeroVector;
	FVector ImpactNormal = FVector::ZeroVector;
	FVector TraceStart = FVector::ZeroVector;
	FVector TraceEnd = FVector::ZeroVector;
	float PenetrationDepth = 0.0f;
	int32 Item = INDEX_NONE;
	std::string BoneName;
	std::string MyBoneName;
	bool bBlockingHit = false;
	bool bStartPenetrating = false;
	TWeakObjectPtr<AActor> HitActor;
	TWeakObjectPtr<UPrimitiveComponent> Component;

	FHitResult() = default;
	explicit FHitResult(float InTime) : Time(InTime) {}
	FHitResult(AActor* InActor, UPrimitiveComponent* InComponent, const FVector& HitLoc, const FVector& HitNorm);

	AActor* GetActor() const;
	UPrimitiveComponent* GetComponent() const;
	bool IsValidBlockingHit() const { return bBlockingHit && !bStartPenetrating; }
	void Reset(float InTime = 1.0f, bool bPreserveTraceData = true);
};

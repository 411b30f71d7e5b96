// The records game-object events carry between clients: an activation's new state and a thrown ball, with the
// event type that tells them apart in message 50. Plain values; any thread.
#pragma once

#include "CoreMinimal.h"

enum class EEventType : uint16
{
	Ball = 0,
	Door = 1,
	Light = 2,
	Checkpoint = 3,
};

struct FGameObjectState
{
	virtual ~FGameObjectState() = default;

	uint8 Version = 1;
	bool bIsActive = false;
};

struct FBaseEventState
{
	virtual ~FBaseEventState() = default;

	FVector Location = FVector::ZeroVector;
	FRotator Rotation = FRotator::ZeroRotator;
	FVector Scale = FVector::OneVector;
	// Milliseconds since 1970-01-01 UTC when the sender made the event.
	int64 Timestamp = 0;
};

struct FBallState : public FBaseEventState
{
	uint8 Version = 1;
	FVector Velocity = FVector::ZeroVector;
	float InitialSpeed = 0.0f;
};

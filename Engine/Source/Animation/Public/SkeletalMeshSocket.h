// A named attach point relative to one bone of a skeleton or skeletal mesh. Owned (as outer) by the asset that
// lists it; read on the game thread.
#pragma once

#include "CoreMinimal.h"
#include "Math/Rotator.h"
#include "Math/Transform.h"
#include "UObject/Object.h"

#include <string>

class USkeletalMeshSocket : public UObject
{
	GENERATED_CLASS(USkeletalMeshSocket, UObject)

public:
	std::string SocketName;
	std::string BoneName;
	FVector RelativeLocation = FVector::ZeroVector;
	FRotator RelativeRotation = FRotator::ZeroRotator;
	FVector RelativeScale = FVector::OneVector;

	// The socket's transform in its bone's space.
	FTransform GetSocketLocalTransform() const { return FTransform(RelativeRotation, RelativeLocation, RelativeScale); }
};

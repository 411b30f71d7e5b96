// The notify that starts an effect system when a sequence crosses it: the system, where on the mesh (socket and
// offsets) and whether it is attached. Owned by its sequence; read on the game thread.
#pragma once

#include "AnimNotify.h"
#include "CoreMinimal.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

#include <string>

class UNiagaraSystem;

class UAnimNotify_PlayNiagaraEffect : public UAnimNotify
{
	GENERATED_CLASS(UAnimNotify_PlayNiagaraEffect, UAnimNotify)

public:
	UNiagaraSystem* Template = nullptr;
	FVector LocationOffset = FVector::ZeroVector;
	// Set RotationOffset through SetRotationOffset so the quaternion form stays in step.
	FRotator RotationOffset = FRotator::ZeroRotator;
	FQuat RotationOffsetQuat = FQuat::Identity;
	FVector Scale = FVector::OneVector;
	bool bAbsoluteScale = false;
	bool Attached = true;
	std::string SocketName;

	void SetRotationOffset(const FRotator& Rotation)
	{
		RotationOffset = Rotation;
		RotationOffsetQuat = Rotation.Quaternion();
	}
};

// Enumerations the content's player logic uses; native code only declares them. Plain values.
#pragma once

#include "CoreTypes.h"

enum class E_MovementMode : uint8
{
	Parkour = 0,
	Traditional = 1,
};

enum class EPlayerAnimationState : uint8
{
	Standing = 0,
	Crouched = 1,
	Jumping = 2,
	Falling = 3,
	Landed = 4,
	Flying = 5,
};

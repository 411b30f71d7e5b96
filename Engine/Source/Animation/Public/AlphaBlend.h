// The blend curves an animation cross-fade can follow, with the engine's values (stored as one byte in Troupe's
// transition keys and play parameters). Plain enumeration.
#pragma once

#include "CoreTypes.h"

enum class EAlphaBlendOption : uint8
{
	Linear = 0,
	Cubic,
	HermiteCubic,
	Sinusoidal,
	QuadraticInOut,
	CubicInOut,
	QuarticInOut,
	QuinticInOut,
	CircularIn,
	CircularOut,
	CircularInOut,
	ExpIn,
	ExpOut,
	ExpInOut,
	Custom,
};

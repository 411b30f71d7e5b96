// The blend curves an animation cross-fade can follow. The values are fixed: Troupe stores them as one byte in its
// transition keys and play parameters. Plain enumeration.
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

struct FAlphaBlend
{
	// Alpha (clamped to [0, 1]) mapped through the option's curve; the curves start at 0 and end at 1. Custom has no
	// curve here and maps alpha to itself.
	static float AlphaToBlendOption(float InAlpha, EAlphaBlendOption BlendOption);
};

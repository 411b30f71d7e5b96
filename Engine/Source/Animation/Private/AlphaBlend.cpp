/*
 * Turns a linear blend weight into an eased one. The input is first forced into 0 to 1, then a
 * switch picks the curve, so the helpers get in-range values. The in-out options squeeze an
 * ease-in into the first half and an ease-out into the second, and the halves meet at 0.5.
 */
#include "AlphaBlend.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Ease in for the first half, ease out for the second, with the power Exponent.
float EaseInOut(float Alpha, float Exponent)
{
	// With Exponent 2, 0.25 gives 0.5 * 0.5^2 = 0.125 and 0.75 gives 1 - 0.125 = 0.875.
	if (Alpha < 0.5f)
	{
		return 0.5f * std::pow(2.0f * Alpha, Exponent);
	}
	return 1.0f - 0.5f * std::pow(2.0f * (1.0f - Alpha), Exponent);
}

float CircularIn(float Alpha)
{
	return 1.0f - std::sqrt(std::max(0.0f, 1.0f - Alpha * Alpha));
}

float CircularOut(float Alpha)
{
	const float Rest = Alpha - 1.0f;
	return std::sqrt(std::max(0.0f, 1.0f - Rest * Rest));
}

float ExpIn(float Alpha)
{
	// The formula gives 2^-10, about 0.001, at 0, so the start is pinned to begin the blend at
	// exactly 0.
	return Alpha <= 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (Alpha - 1.0f));
}

float ExpOut(float Alpha)
{
	return Alpha >= 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * Alpha);
}
} // namespace

float FAlphaBlend::AlphaToBlendOption(float InAlpha, EAlphaBlendOption BlendOption)
{
	// std::clamp would let NaN through, so NaN becomes 0 first.
	const float Alpha = std::isnan(InAlpha) ? 0.0f : std::clamp(InAlpha, 0.0f, 1.0f);
	switch (BlendOption)
	{
	case EAlphaBlendOption::Linear: return Alpha;
	// Hermite from 0 to 1 with flat ends: the same curve for both cubic options.
	case EAlphaBlendOption::Cubic:
	case EAlphaBlendOption::HermiteCubic: return Alpha * Alpha * (3.0f - 2.0f * Alpha);
	case EAlphaBlendOption::Sinusoidal:
		return (std::sin(Alpha * std::numbers::pi_v<float> - 0.5f * std::numbers::pi_v<float>) + 1.0f) * 0.5f;
	case EAlphaBlendOption::QuadraticInOut: return EaseInOut(Alpha, 2.0f);
	case EAlphaBlendOption::CubicInOut: return EaseInOut(Alpha, 3.0f);
	case EAlphaBlendOption::QuarticInOut: return EaseInOut(Alpha, 4.0f);
	case EAlphaBlendOption::QuinticInOut: return EaseInOut(Alpha, 5.0f);
	case EAlphaBlendOption::CircularIn: return CircularIn(Alpha);
	case EAlphaBlendOption::CircularOut: return CircularOut(Alpha);
	case EAlphaBlendOption::CircularInOut:
		// 0.3 gives 0.5 * CircularIn(0.6) = 0.1, and 0.7 gives 0.5 + 0.5 * CircularOut(0.4) = 0.9.
		return Alpha < 0.5f ? 0.5f * CircularIn(2.0f * Alpha) : 0.5f + 0.5f * CircularOut(2.0f * Alpha - 1.0f);
	case EAlphaBlendOption::ExpIn: return ExpIn(Alpha);
	case EAlphaBlendOption::ExpOut: return ExpOut(Alpha);
	case EAlphaBlendOption::ExpInOut: return Alpha < 0.5f ? 0.5f * ExpIn(2.0f * Alpha) : 0.5f + 0.5f * ExpOut(2.0f * Alpha - 1.0f);
	// No curve is passed in, so Custom falls back to linear.
	case EAlphaBlendOption::Custom: break;
	}
	return Alpha;
}

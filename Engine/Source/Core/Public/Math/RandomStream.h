// FRandomStream: a small seeded generator with its own state, so one seed always gives one sequence: each draw first
// advances the seed as seed * 196314165 + 907633515 (mod 2^32); a fraction is the float with mantissa seed >> 9 and the
// exponent of 1.0, minus 1, so in [0, 1). Reproducible per seed; not thread-safe (one owner at a time).
#pragma once

#include "CoreTypes.h"
#include "Math/MathFwd.h"

#include <string>

struct FRandomStream
{
	FRandomStream() = default;
	explicit FRandomStream(int32 InSeed) { Initialize(InSeed); }

	void Initialize(int32 InSeed)
	{
		InitialSeed = InSeed;
		Seed = static_cast<uint32>(InSeed);
	}
	// Back to the initial seed.
	void Reset() { Seed = static_cast<uint32>(InitialSeed); }
	// A new initial seed from the process-wide random source.
	void GenerateNewSeed();
	int32 GetInitialSeed() const { return InitialSeed; }
	int32 GetCurrentSeed() const { return static_cast<int32>(Seed); }

	// In [0, 1).
	float GetFraction();
	float FRand() { return GetFraction(); }
	// The advanced seed itself.
	uint32 GetUnsignedInt();
	// trunc(fraction * A) in [0, A - 1]; 0 when A <= 0.
	int32 RandHelper(int32 A);
	// Inclusive of both ends.
	int32 RandRange(int32 Min, int32 Max);
	float FRandRange(float Min, float Max) { return Min + (Max - Min) * GetFraction(); }
	// A random unit vector.
	FVector VRand();
	std::string ToString() const;

private:
	void MutateSeed() { Seed = Seed * 196314165u + 907633515u; }

	int32 InitialSeed = 0;
	uint32 Seed = 0;
};

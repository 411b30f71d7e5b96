/*
 * Produces repeatable random values from its own Seed, which each draw advances through
 * MutateSeed, so the order of calls fixes the results.
 */
#include "Math/RandomStream.h"

#include "Math/MathUtility.h"
#include "Math/Vector.h"

#include <fmt/format.h>

#include <bit>

void FRandomStream::GenerateNewSeed()
{
	// Combines two 15-bit draws into 30 bits, advancing the global generator twice.
	Initialize(FMath::Rand() ^ (FMath::Rand() << 15));
}

float FRandomStream::GetFraction()
{
	MutateSeed();
	// The top 23 seed bits become the mantissa of a float in [1, 2); subtracting 1 gives [0, 1).
	return std::bit_cast<float>(0x3F800000u | (Seed >> 9)) - 1.0f;
}

uint32 FRandomStream::GetUnsignedInt()
{
	MutateSeed();
	return Seed;
}

int32 FRandomStream::RandHelper(int32 A)
{
	return A > 0 ? FMath::TruncToInt32(static_cast<double>(GetFraction()) * static_cast<double>(A)) : 0;
}

int32 FRandomStream::RandRange(int32 Min, int32 Max)
{
	const int64 Range = static_cast<int64>(Max) - static_cast<int64>(Min) + 1;
	// Max below Min returns Min without advancing the seed.
	if (Range <= 0)
	{
		return Min;
	}
	const int64 Offset = FMath::TruncToInt64(static_cast<double>(GetFraction()) * static_cast<double>(Range));
	return static_cast<int32>(Min + FMath::Min(Offset, Range - 1));
}

FVector FRandomStream::VRand()
{
	for (;;)
	{
		const FVector Result(GetFraction() * 2.0 - 1.0, GetFraction() * 2.0 - 1.0, GetFraction() * 2.0 - 1.0);
		const double L = Result.SizeSquared();
		if (L <= 1.0 && L >= UE_SMALL_NUMBER)
		{
			return Result * (1.0 / std::sqrt(L));
		}
	}
}

std::string FRandomStream::ToString() const
{
	return fmt::format("FRandomStream(InitialSeed={}, Seed={})", InitialSeed, Seed);
}

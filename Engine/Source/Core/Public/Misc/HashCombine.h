// Hash mixing for value types used as unordered_map keys (integer vectors, GUIDs). Fast and well spread, not
// cryptographic. Any thread.
#pragma once

#include "CoreTypes.h"

#include <type_traits>

// A full 64-bit avalanche (the splitmix64 finaliser): neighbouring grid cells land in unrelated buckets.
constexpr uint64 HashMix64(uint64 Value)
{
	Value ^= Value >> 30;
	Value *= 0xbf58476d1ce4e5b9ull;
	Value ^= Value >> 27;
	Value *= 0x94d049bb133111ebull;
	Value ^= Value >> 31;
	return Value;
}

// Signed values are sign-extended first, so -1 as int32 and as int64 hash alike.
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr uint64 HashInt(T Value)
{
	if constexpr (std::is_signed_v<T>)
	{
		return HashMix64(static_cast<uint64>(static_cast<int64>(Value)));
	}
	else
	{
		return HashMix64(static_cast<uint64>(Value));
	}
}

constexpr uint64 HashCombineFast(uint64 Seed, uint64 Value)
{
	return HashMix64(Seed ^ (Value + 0x9e3779b97f4a7c15ull + (Seed << 6) + (Seed >> 2)));
}

constexpr uint32 HashCombine(uint32 A, uint32 B)
{
	return static_cast<uint32>(HashCombineFast(A, B));
}

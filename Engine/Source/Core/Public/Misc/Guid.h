// FGuid: 128-bit identifiers. NewGuid draws from the operating system's secure random source (thread-safe);
// ToString defaults to 32 upper-case hex digits without dashes. Plain value.
#pragma once

#include "CoreTypes.h"
#include "Misc/HashCombine.h"

#include <functional>
#include <string>
#include <string_view>

enum class EGuidFormats : uint8
{
	// 00000000000000000000000000000000
	Digits,
	// 00000000000000000000000000000000 in lower case
	DigitsLower,
	// 00000000-0000-0000-0000-000000000000
	DigitsWithHyphens,
	// 00000000-0000-0000-0000-000000000000 in lower case
	DigitsWithHyphensLower,
	// {00000000-0000-0000-0000-000000000000}
	DigitsWithHyphensInBraces,
	// (00000000-0000-0000-0000-000000000000)
	DigitsWithHyphensInParentheses,
};

struct FGuid
{
	uint32 A = 0;
	uint32 B = 0;
	uint32 C = 0;
	uint32 D = 0;

	constexpr FGuid() = default;
	constexpr FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD) : A(InA), B(InB), C(InC), D(InD) {}

	// A random version-4 identifier.
	static FGuid NewGuid();
	// Accepts the forms above (any letter case); false and OutGuid untouched on anything else.
	static bool Parse(std::string_view GuidString, FGuid& OutGuid);
	static bool ParseExact(std::string_view GuidString, EGuidFormats Format, FGuid& OutGuid);
	// Engine-style: the invalid (all-zero) GUID when the text does not parse.
	static FGuid FromString(std::string_view GuidString)
	{
		FGuid Result;
		Parse(GuidString, Result);
		return Result;
	}

	constexpr bool IsValid() const { return (A | B | C | D) != 0; }
	void Invalidate() { A = B = C = D = 0; }
	std::string ToString(EGuidFormats Format = EGuidFormats::Digits) const;

	constexpr uint32& operator[](int32 Index) { return Index == 0 ? A : (Index == 1 ? B : (Index == 2 ? C : D)); }
	constexpr uint32 operator[](int32 Index) const { return Index == 0 ? A : (Index == 1 ? B : (Index == 2 ? C : D)); }
	constexpr bool operator==(const FGuid& Other) const = default;
	constexpr bool operator<(const FGuid& Other) const
	{
		return A != Other.A ? A < Other.A : (B != Other.B ? B < Other.B : (C != Other.C ? C < Other.C : D < Other.D));
	}
};

inline uint32 GetTypeHash(const FGuid& Guid)
{
	return static_cast<uint32>(HashCombineFast((uint64(Guid.A) << 32) | Guid.B, (uint64(Guid.C) << 32) | Guid.D));
}

template <>
struct std::hash<FGuid>
{
	size_t operator()(const FGuid& Guid) const noexcept
	{
		return static_cast<size_t>(HashCombineFast((uint64(Guid.A) << 32) | Guid.B, (uint64(Guid.C) << 32) | Guid.D));
	}
};

/*
 * Creates random GUIDs and converts them to and from text. A GUID is four 32-bit words, A to D,
 * printed as 32 hex digits in that order with optional hyphens and enclosing marks. Parse picks a
 * format from the text length and calls ParseExact, which strips any enclosing marks and hyphens
 * until ParseDigits can read four groups of eight. The output GUID is assigned only after all
 * digits have parsed, so a failed parse leaves it unchanged.
 */
#include "Misc/Guid.h"

#include <fmt/format.h>

#include <random>

#include <sys/random.h>

namespace
{
bool FillRandom(uint8* Bytes, size_t Count)
{
	size_t Filled = 0;
	while (Filled < Count)
	{
		// getrandom may deliver fewer bytes than asked for, so each pass requests only the
		// remainder.
		const ssize_t Got = ::getrandom(Bytes + Filled, Count - Filled, 0);
		if (Got <= 0)
		{
			return false;
		}
		Filled += static_cast<size_t>(Got);
	}
	return true;
}

int32 HexValue(char C)
{
	if (C >= '0' && C <= '9')
	{
		return C - '0';
	}
	if (C >= 'a' && C <= 'f')
	{
		return C - 'a' + 10;
	}
	if (C >= 'A' && C <= 'F')
	{
		return C - 'A' + 10;
	}
	return -1;
}

bool ParseHex32(std::string_view Digits, uint32& Out)
{
	// Eight digits fill a uint32 exactly, so the shift below never pushes out a digit. "1F" goes
	// from 0x1 to 0x1F.
	if (Digits.empty() || Digits.size() > 8)
	{
		return false;
	}
	uint32 Value = 0;
	for (const char C : Digits)
	{
		const int32 Digit = HexValue(C);
		if (Digit < 0)
		{
			return false;
		}
		Value = (Value << 4) | static_cast<uint32>(Digit);
	}
	Out = Value;
	return true;
}

// 32 hex digits in A B C D order.
bool ParseDigits(std::string_view Text, FGuid& Out)
{
	if (Text.size() != 32)
	{
		return false;
	}
	FGuid Result;
	for (int32 Part = 0; Part < 4; ++Part)
	{
		if (!ParseHex32(Text.substr(static_cast<size_t>(Part) * 8, 8), Result[Part]))
		{
			return false;
		}
	}
	Out = Result;
	return true;
}

// 8-4-4-4-12 with hyphens.
bool ParseHyphenated(std::string_view Text, FGuid& Out)
{
	// Four hyphens in 36 characters leave exactly 32 digits. A hyphen anywhere else is copied
	// along and then refused by HexValue.
	if (Text.size() != 36 || Text[8] != '-' || Text[13] != '-' || Text[18] != '-' || Text[23] != '-')
	{
		return false;
	}
	std::string Digits;
	Digits.reserve(32);
	Digits.append(Text.substr(0, 8))
		.append(Text.substr(9, 4))
		.append(Text.substr(14, 4))
		.append(Text.substr(19, 4))
		.append(Text.substr(24, 12));
	return ParseDigits(Digits, Out);
}
} // namespace

FGuid FGuid::NewGuid()
{
	uint8 Bytes[16];
	if (!FillRandom(Bytes, sizeof(Bytes)))
	{
		// getrandom only fails on kernels without it; random_device still reads the system's entropy source.
		static thread_local std::random_device Device;
		for (uint8& Byte : Bytes)
		{
			Byte = static_cast<uint8>(Device());
		}
	}
	// Version 4 (random) and the RFC 4122 variant, so the hyphenated form is a well-formed UUID.
	Bytes[6] = static_cast<uint8>((Bytes[6] & 0x0F) | 0x40);
	// Byte 8 keeps its low six bits: 0xFF becomes 0xBF. The fourth hyphenated group therefore
	// starts with 8, 9, A or B, as the third starts with 4.
	Bytes[8] = static_cast<uint8>((Bytes[8] & 0x3F) | 0x80);
	// The first byte goes into the highest bits, so the printed digits follow the byte order of
	// the array on any CPU.
	const auto Word = [&Bytes](int32 Offset) {
		return (uint32(Bytes[Offset]) << 24) | (uint32(Bytes[Offset + 1]) << 16) | (uint32(Bytes[Offset + 2]) << 8) |
			uint32(Bytes[Offset + 3]);
	};
	return FGuid(Word(0), Word(4), Word(8), Word(12));
}

std::string FGuid::ToString(EGuidFormats Format) const
{
	switch (Format)
	{
	case EGuidFormats::DigitsLower: return fmt::format("{:08x}{:08x}{:08x}{:08x}", A, B, C, D);
	case EGuidFormats::DigitsWithHyphens:
		return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:04X}{:08X}", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::DigitsWithHyphensLower:
		return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:04x}{:08x}", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::DigitsWithHyphensInBraces: return "{" + ToString(EGuidFormats::DigitsWithHyphens) + "}";
	case EGuidFormats::DigitsWithHyphensInParentheses: return "(" + ToString(EGuidFormats::DigitsWithHyphens) + ")";
	case EGuidFormats::Digits:
	default: return fmt::format("{:08X}{:08X}{:08X}{:08X}", A, B, C, D);
	}
}

bool FGuid::ParseExact(std::string_view Text, EGuidFormats Format, FGuid& OutGuid)
{
	switch (Format)
	{
	// Letter case is not checked on input, so the upper and lower case formats share a parser.
	case EGuidFormats::Digits:
	case EGuidFormats::DigitsLower: return ParseDigits(Text, OutGuid);
	case EGuidFormats::DigitsWithHyphens:
	case EGuidFormats::DigitsWithHyphensLower: return ParseHyphenated(Text, OutGuid);
	case EGuidFormats::DigitsWithHyphensInBraces:
		return Text.size() == 38 && Text.front() == '{' && Text.back() == '}' && ParseHyphenated(Text.substr(1, 36), OutGuid);
	case EGuidFormats::DigitsWithHyphensInParentheses:
		return Text.size() == 38 && Text.front() == '(' && Text.back() == ')' && ParseHyphenated(Text.substr(1, 36), OutGuid);
	}
	return false;
}

bool FGuid::Parse(std::string_view Text, FGuid& OutGuid)
{
	switch (Text.size())
	{
	case 32: return ParseExact(Text, EGuidFormats::Digits, OutGuid);
	case 36: return ParseExact(Text, EGuidFormats::DigitsWithHyphens, OutGuid);
	case 38:
		// A failed attempt with braces leaves OutGuid alone, so trying parentheses next is
		// harmless.
		return ParseExact(Text, EGuidFormats::DigitsWithHyphensInBraces, OutGuid) ||
			ParseExact(Text, EGuidFormats::DigitsWithHyphensInParentheses, OutGuid);
	default: return false;
	}
}

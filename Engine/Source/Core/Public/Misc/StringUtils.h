// String helpers with the meaning the game code relies on, over UTF-8 std::string: lengths in UTF-16 units, ASCII
// case-insensitive comparison and hashing, splitting that drops empty parts, decimal parsing that stops at the first
// non-digit and saturates, the "is numeric" test and printf-style formatting. Stateless; any thread.
#pragma once

#include "CoreTypes.h"

#include <fmt/printf.h>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

enum class ESearchCase : uint8
{
	CaseSensitive,
	IgnoreCase
};

struct FStringUtils
{
	// ---- length and encoding -------------------------------------------------------------------------------------
	// Length in UTF-16 code units, as the game code counts string length: code points above U+FFFF count 2, and
	// each malformed UTF-8 sequence counts 1 (it becomes one U+FFFD).
	static int32 Utf16Length(std::string_view Utf8);
	// Malformed sequences become U+FFFD.
	static std::u16string Utf8ToUtf16(std::string_view Utf8);
	// Unpaired surrogates become U+FFFD.
	static std::string Utf16ToUtf8(std::u16string_view Utf16);
	// The first Count UTF-16 units (never splitting a surrogate pair or a UTF-8 sequence).
	static std::string LeftUtf16(std::string_view Utf8, int32 Count);

	// ---- case (ASCII letters only; other bytes compare as they are) ----------------------------------------------
	static std::string ToLower(std::string_view Text);
	static std::string ToUpper(std::string_view Text);
	static bool EqualsIgnoreCase(std::string_view A, std::string_view B);
	static bool Equals(std::string_view A, std::string_view B, ESearchCase SearchCase)
	{
		return SearchCase == ESearchCase::CaseSensitive ? A == B : EqualsIgnoreCase(A, B);
	}
	// <0, 0, >0 like strcmp, ignoring case.
	static int32 CompareIgnoreCase(std::string_view A, std::string_view B);
	static bool StartsWithIgnoreCase(std::string_view Text, std::string_view Prefix);
	static bool EndsWithIgnoreCase(std::string_view Text, std::string_view Suffix);
	static bool StartsWith(std::string_view Text, std::string_view Prefix, ESearchCase SearchCase)
	{
		return SearchCase == ESearchCase::CaseSensitive ? Text.starts_with(Prefix) : StartsWithIgnoreCase(Text, Prefix);
	}
	static bool EndsWith(std::string_view Text, std::string_view Suffix, ESearchCase SearchCase)
	{
		return SearchCase == ESearchCase::CaseSensitive ? Text.ends_with(Suffix) : EndsWithIgnoreCase(Text, Suffix);
	}
	// Byte index of the first match, or INDEX_NONE.
	static int32 FindIgnoreCase(std::string_view Text, std::string_view Needle);
	static bool ContainsIgnoreCase(std::string_view Text, std::string_view Needle) { return FindIgnoreCase(Text, Needle) != INDEX_NONE; }
	// Equal strings (ignoring case) hash alike.
	static uint64 HashIgnoreCase(std::string_view Text);

	// ---- splitting and trimming ------------------------------------------------------------------------------------
	// Splits on every occurrence of Delimiter; with bCullEmpty (the default) empty parts are dropped. An empty
	// delimiter gives the whole string as one part.
	static std::vector<std::string> ParseIntoArray(std::string_view Source, std::string_view Delimiter, bool bCullEmpty = true);
	// ParseIntoArray with bCullEmpty: "a,,b," -> {"a", "b"}.
	static std::vector<std::string> SplitNonEmpty(std::string_view Source, std::string_view Delimiter)
	{
		return ParseIntoArray(Source, Delimiter, true);
	}
	// Splits at the first Delimiter; false (outputs untouched) when absent.
	static bool Split(std::string_view Source, std::string_view Delimiter, std::string* OutLeft, std::string* OutRight);
	static std::string Join(const std::vector<std::string>& Parts, std::string_view Separator);
	// Spaces, tabs, CR, LF, VT and FF.
	static std::string_view TrimStart(std::string_view Text);
	static std::string_view TrimEnd(std::string_view Text);
	static std::string_view TrimStartAndEnd(std::string_view Text);
	// Every non-overlapping occurrence, left to right; an empty From changes nothing.
	static std::string ReplaceAll(std::string_view Source, std::string_view From, std::string_view To,
		ESearchCase SearchCase = ESearchCase::CaseSensitive);

	// ---- numbers -------------------------------------------------------------------------------------------------
	// Skips leading blanks, takes one '+' or '-', reads decimal digits up to the first non-digit; 0 without
	// digits; saturates at the type's limits on overflow.
	static int32 Atoi(std::string_view Text);
	static int64 Atoi64(std::string_view Text);
	static uint64 Strtoui64(std::string_view Text);
	// Leading blanks skipped, the longest number prefix parsed ("1.5e3x" -> 1500); 0 when none.
	static double Atod(std::string_view Text);
	static float Atof(std::string_view Text) { return static_cast<float>(Atod(Text)); }
	// Optional sign, then only digits and at most one '.'; the empty string is not numeric, a lone sign is.
	static bool IsNumeric(std::string_view Text);
	// "true", "yes", "on" (any case) -> true; "false", "no", "off" -> false; otherwise Atoi(Text) != 0.
	static bool ToBool(std::string_view Text);
	// Fixed notation with trailing zeros removed, keeping at least MinFractionalDigits ("1.0", "0.25", "-3.0").
	static std::string SanitizeFloat(double Value, int32 MinFractionalDigits = 1);

	// ---- formatting ----------------------------------------------------------------------------------------------
	// printf-style through fmt (type-safe: %d takes any integer, %s a std::string or const char*). A format that does
	// not match its arguments gives the format text with a marker instead of throwing.
	template <typename... ArgTypes>
	static std::string Printf(std::string_view Format, const ArgTypes&... Args)
	{
		try
		{
			return fmt::sprintf(Format, Args...);
		}
		catch (const std::exception& Error)
		{
			return std::string(Format) + " [format error: " + Error.what() + "]";
		}
	}
};

// ASCII case-insensitive hasher and comparer for unordered containers keyed by std::string (heterogeneous lookup
// with std::string_view works too).
struct FCaseInsensitiveHash
{
	using is_transparent = void;
	size_t operator()(std::string_view Text) const noexcept { return static_cast<size_t>(FStringUtils::HashIgnoreCase(Text)); }
};
struct FCaseInsensitiveEqual
{
	using is_transparent = void;
	bool operator()(std::string_view A, std::string_view B) const noexcept { return FStringUtils::EqualsIgnoreCase(A, B); }
};
struct FCaseInsensitiveLess
{
	using is_transparent = void;
	bool operator()(std::string_view A, std::string_view B) const noexcept { return FStringUtils::CompareIgnoreCase(A, B) < 0; }
};

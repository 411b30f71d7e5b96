/*
 * Converts between UTF-8 and UTF-16, and compares, searches, splits, trims and parses byte
 * strings. The functions that take UTF-8 code points share DecodeUtf8, which always advances, so
 * their loops end even on malformed input. Case folding covers ASCII letters only and goes through
 * LowerAscii and UpperAscii, which leave the bytes of multi-byte characters alone. Number parsing
 * stops at the first character that does not fit instead of reporting an error, and the integer
 * parsers clamp on overflow.
 */
#include "Misc/StringUtils.h"

#include "Misc/HashCombine.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

namespace
{
constexpr char32_t ReplacementCharacter = 0xFFFD;

char LowerAscii(char C)
{
	return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

char UpperAscii(char C)
{
	return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

bool IsBlank(char C)
{
	return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f';
}

// Decodes one code point at Text[Pos]. A malformed sequence yields U+FFFD and consumes its maximal valid prefix
// (at least one byte), the way Unicode recommends replacing bad input.
char32_t DecodeUtf8(std::string_view Text, size_t& Pos)
{
	// Pos must be inside Text on entry. The cast to uint8 keeps bytes from 0x80 up from turning
	// negative where char is signed.
	const auto Byte = [&Text](size_t Index) { return static_cast<uint8>(Text[Index]); };
	const uint8 Lead = Byte(Pos);
	if (Lead < 0x80)
	{
		++Pos;
		return Lead;
	}
	int32 Length = 0;
	uint8 Low = 0x80, High = 0xBF;
	char32_t CodePoint = 0;
	// C3 A9 decodes as 0x03, shifted left by six and joined with 0x29, giving U+00E9. Leads C0 and
	// C1 could only start overlong forms, so they fall through to the replacement branch, as do
	// stray continuation bytes.
	if (Lead >= 0xC2 && Lead <= 0xDF)
	{
		Length = 2;
		CodePoint = Lead & 0x1F;
	}
	else if (Lead >= 0xE0 && Lead <= 0xEF)
	{
		Length = 3;
		CodePoint = Lead & 0x0F;
		Low = (Lead == 0xE0) ? 0xA0 : 0x80; // no overlong forms
		High = (Lead == 0xED) ? 0x9F : 0xBF; // no surrogates
	}
	else if (Lead >= 0xF0 && Lead <= 0xF4)
	{
		Length = 4;
		CodePoint = Lead & 0x07;
		Low = (Lead == 0xF0) ? 0x90 : 0x80;
		High = (Lead == 0xF4) ? 0x8F : 0xBF; // nothing above U+10FFFF
	}
	else
	{
		++Pos;
		return ReplacementCharacter;
	}
	++Pos;
	for (int32 Index = 1; Index < Length; ++Index)
	{
		if (Pos >= Text.size())
		{
			return ReplacementCharacter;
		}
		const uint8 Continuation = Byte(Pos);
		// Only the second byte has a narrowed range; it alone decides whether a sequence is
		// overlong, a surrogate or too large.
		const uint8 Min = (Index == 1) ? Low : 0x80;
		const uint8 Max = (Index == 1) ? High : 0xBF;
		if (Continuation < Min || Continuation > Max)
		{
			// The offending byte is not consumed, so the next call reads it as a lead: E2 41 gives
			// U+FFFD and then "A".
			return ReplacementCharacter;
		}
		CodePoint = (CodePoint << 6) | (Continuation & 0x3F);
		++Pos;
	}
	return CodePoint;
}

// Writes whatever it is given without checking it, so callers must replace lone surrogates first.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& Out, char32_t CodePoint)
{
	if (CodePoint < 0x80)
	{
		Out += static_cast<char>(CodePoint);
	}
	else if (CodePoint < 0x800)
	{
		Out += static_cast<char>(0xC0 | (CodePoint >> 6));
		Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
	}
	else if (CodePoint < 0x10000)
	{
		Out += static_cast<char>(0xE0 | (CodePoint >> 12));
		Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
		Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
	}
	else
	{
		Out += static_cast<char>(0xF0 | (CodePoint >> 18));
		Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
		Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
		Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
	}
}

// Skips blanks, takes at most one sign, then reads digits up to the first other character: "
// -12abc" gives -12, and text without digits gives 0.
template <typename IntType>
IntType ParseSaturating(std::string_view Text)
{
	size_t Pos = 0;
	while (Pos < Text.size() && IsBlank(Text[Pos]))
	{
		++Pos;
	}
	bool bNegative = false;
	if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-'))
	{
		bNegative = Text[Pos] == '-';
		++Pos;
	}
	// Accumulate towards the sign so the most negative value is reachable without overflow.
	constexpr IntType Max = std::numeric_limits<IntType>::max();
	constexpr IntType Min = std::numeric_limits<IntType>::min();
	IntType Value = 0;
	for (; Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9'; ++Pos)
	{
		const IntType Digit = static_cast<IntType>(Text[Pos] - '0');
		if (bNegative)
		{
			// Tests before multiplying, because signed overflow is undefined. For int32 and Value
			// -214748364, a next digit of 8 has the limit -214748364 and passes, giving exactly
			// Min; a 9 has the limit -214748363 and clamps.
			if (Value < (Min + Digit) / 10)
			{
				return Min;
			}
			Value = Value * 10 - Digit;
		}
		else
		{
			if (Value > (Max - Digit) / 10)
			{
				return Max;
			}
			Value = Value * 10 + Digit;
		}
	}
	return Value;
}
} // namespace

int32 FStringUtils::Utf16Length(std::string_view Utf8)
{
	// Counted in 64 bits so the total can be clamped to the int32 range at the end. "a" followed
	// by U+1F600 counts as 3, since code points above U+FFFF need a surrogate pair.
	int64 Units = 0;
	size_t Pos = 0;
	while (Pos < Utf8.size())
	{
		Units += DecodeUtf8(Utf8, Pos) > 0xFFFF ? 2 : 1;
	}
	return static_cast<int32>(Units > std::numeric_limits<int32>::max() ? std::numeric_limits<int32>::max() : Units);
}

std::u16string FStringUtils::Utf8ToUtf16(std::string_view Utf8)
{
	std::u16string Result;
	// Enough for any input: a code point never needs more UTF-16 units than it had UTF-8 bytes.
	Result.reserve(Utf8.size());
	size_t Pos = 0;
	while (Pos < Utf8.size())
	{
		const char32_t CodePoint = DecodeUtf8(Utf8, Pos);
		if (CodePoint > 0xFFFF)
		{
			// U+1F600 leaves the offset 0xF600, whose upper ten bits 0x3D give D83D and lower ten
			// bits 0x200 give DE00.
			const char32_t Offset = CodePoint - 0x10000;
			Result += static_cast<char16_t>(0xD800 + (Offset >> 10));
			Result += static_cast<char16_t>(0xDC00 + (Offset & 0x3FF));
		}
		else
		{
			Result += static_cast<char16_t>(CodePoint);
		}
	}
	return Result;
}

std::string FStringUtils::Utf16ToUtf8(std::u16string_view Utf16)
{
	std::string Result;
	Result.reserve(Utf16.size());
	for (size_t Index = 0; Index < Utf16.size(); ++Index)
	{
		const char16_t Unit = Utf16[Index];
		if (Unit >= 0xD800 && Unit <= 0xDBFF && Index + 1 < Utf16.size() && Utf16[Index + 1] >= 0xDC00 && Utf16[Index + 1] <= 0xDFFF)
		{
			AppendUtf8(Result, 0x10000 + ((char32_t(Unit) - 0xD800) << 10) + (char32_t(Utf16[Index + 1]) - 0xDC00));
			// Skips the low surrogate just used; otherwise the next pass would see it as unpaired
			// and add a U+FFFD.
			++Index;
		}
		else if (Unit >= 0xD800 && Unit <= 0xDFFF)
		{
			AppendUtf8(Result, ReplacementCharacter);
		}
		else
		{
			AppendUtf8(Result, Unit);
		}
	}
	return Result;
}

std::string FStringUtils::LeftUtf16(std::string_view Utf8, int32 Count)
{
	int32 Units = 0;
	size_t Pos = 0;
	while (Pos < Utf8.size())
	{
		size_t Next = Pos;
		const int32 Width = DecodeUtf8(Utf8, Next) > 0xFFFF ? 2 : 1;
		// A code point that does not fit whole is dropped, so a pair is never split: "a" plus
		// U+1F600 with Count 2 gives "a". A Count of zero or less gives an empty string. Malformed
		// bytes are measured as U+FFFD but copied unchanged.
		if (Units + Width > Count)
		{
			break;
		}
		Units += Width;
		Pos = Next;
	}
	return std::string(Utf8.substr(0, Pos));
}

std::string FStringUtils::ToLower(std::string_view Text)
{
	std::string Result(Text);
	for (char& C : Result)
	{
		C = LowerAscii(C);
	}
	return Result;
}

std::string FStringUtils::ToUpper(std::string_view Text)
{
	std::string Result(Text);
	for (char& C : Result)
	{
		C = UpperAscii(C);
	}
	return Result;
}

bool FStringUtils::EqualsIgnoreCase(std::string_view A, std::string_view B)
{
	if (A.size() != B.size())
	{
		return false;
	}
	for (size_t Index = 0; Index < A.size(); ++Index)
	{
		if (LowerAscii(A[Index]) != LowerAscii(B[Index]))
		{
			return false;
		}
	}
	return true;
}

int32 FStringUtils::CompareIgnoreCase(std::string_view A, std::string_view B)
{
	const size_t Common = A.size() < B.size() ? A.size() : B.size();
	for (size_t Index = 0; Index < Common; ++Index)
	{
		// Compared as unsigned bytes, so non-ASCII text sorts after ASCII whether or not char is
		// signed. Folding to lower case also puts "_" before the letters.
		const uint8 CA = static_cast<uint8>(LowerAscii(A[Index]));
		const uint8 CB = static_cast<uint8>(LowerAscii(B[Index]));
		if (CA != CB)
		{
			return CA < CB ? -1 : 1;
		}
	}
	// With an equal common part the shorter string comes first.
	return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool FStringUtils::StartsWithIgnoreCase(std::string_view Text, std::string_view Prefix)
{
	return Text.size() >= Prefix.size() && EqualsIgnoreCase(Text.substr(0, Prefix.size()), Prefix);
}

bool FStringUtils::EndsWithIgnoreCase(std::string_view Text, std::string_view Suffix)
{
	return Text.size() >= Suffix.size() && EqualsIgnoreCase(Text.substr(Text.size() - Suffix.size()), Suffix);
}

int32 FStringUtils::FindIgnoreCase(std::string_view Text, std::string_view Needle)
{
	if (Needle.size() > Text.size())
	{
		return INDEX_NONE;
	}
	// Returns a byte offset, not a character count. An empty needle matches at 0, even in empty
	// text.
	for (size_t Start = 0; Start + Needle.size() <= Text.size(); ++Start)
	{
		if (EqualsIgnoreCase(Text.substr(Start, Needle.size()), Needle))
		{
			return static_cast<int32>(Start);
		}
	}
	return INDEX_NONE;
}

uint64 FStringUtils::HashIgnoreCase(std::string_view Text)
{
	// FNV-1a over lower-cased bytes, then a final mix so short keys spread over all bits.
	uint64 Hash = 0xcbf29ce484222325ull;
	// Folds with the same LowerAscii as EqualsIgnoreCase, so strings equal there hash alike.
	// Changing one fold without the other would break hash lookups that pair them.
	for (const char C : Text)
	{
		Hash ^= static_cast<uint8>(LowerAscii(C));
		Hash *= 0x100000001b3ull;
	}
	return HashMix64(Hash);
}

std::vector<std::string> FStringUtils::ParseIntoArray(std::string_view Source, std::string_view Delimiter, bool bCullEmpty)
{
	std::vector<std::string> Result;
	// Searching for an empty delimiter would match without advancing, so the source is returned as
	// a single element instead.
	if (Delimiter.empty())
	{
		if (!Source.empty() || !bCullEmpty)
		{
			Result.emplace_back(Source);
		}
		return Result;
	}
	size_t Start = 0;
	for (;;)
	{
		const size_t Found = Source.find(Delimiter, Start);
		// "a,,b," gives "a", "", "b" and "", or just "a" and "b" with bCullEmpty. After a trailing
		// delimiter Start equals the source size, which substr accepts and answers with an empty
		// part.
		const std::string_view Part = Source.substr(Start, Found == std::string_view::npos ? std::string_view::npos : Found - Start);
		if (!Part.empty() || !bCullEmpty)
		{
			Result.emplace_back(Part);
		}
		if (Found == std::string_view::npos)
		{
			break;
		}
		Start = Found + Delimiter.size();
	}
	return Result;
}

bool FStringUtils::Split(std::string_view Source, std::string_view Delimiter, std::string* OutLeft, std::string* OutRight)
{
	// Cuts at the first occurrence only: "a=b=c" gives "a" and "b=c". Without a match neither
	// output is written, and either pointer may be null.
	const size_t Found = Delimiter.empty() ? std::string_view::npos : Source.find(Delimiter);
	if (Found == std::string_view::npos)
	{
		return false;
	}
	if (OutLeft)
	{
		*OutLeft = std::string(Source.substr(0, Found));
	}
	if (OutRight)
	{
		*OutRight = std::string(Source.substr(Found + Delimiter.size()));
	}
	return true;
}

std::string FStringUtils::Join(const std::vector<std::string>& Parts, std::string_view Separator)
{
	std::string Result;
	for (size_t Index = 0; Index < Parts.size(); ++Index)
	{
		if (Index > 0)
		{
			Result += Separator;
		}
		Result += Parts[Index];
	}
	return Result;
}

// The trim functions return views into the caller's text, so that buffer must outlive the result.
std::string_view FStringUtils::TrimStart(std::string_view Text)
{
	while (!Text.empty() && IsBlank(Text.front()))
	{
		Text.remove_prefix(1);
	}
	return Text;
}

std::string_view FStringUtils::TrimEnd(std::string_view Text)
{
	while (!Text.empty() && IsBlank(Text.back()))
	{
		Text.remove_suffix(1);
	}
	return Text;
}

std::string_view FStringUtils::TrimStartAndEnd(std::string_view Text)
{
	return TrimEnd(TrimStart(Text));
}

std::string FStringUtils::ReplaceAll(std::string_view Source, std::string_view From, std::string_view To, ESearchCase SearchCase)
{
	if (From.empty())
	{
		return std::string(Source);
	}
	std::string Result;
	size_t Pos = 0;
	while (Pos < Source.size())
	{
		size_t Found;
		if (SearchCase == ESearchCase::CaseSensitive)
		{
			Found = Source.find(From, Pos);
		}
		else
		{
			const int32 Relative = FindIgnoreCase(Source.substr(Pos), From);
			// FindIgnoreCase searched a substring, so its offset is relative to Pos and has to be
			// shifted back.
			Found = Relative == INDEX_NONE ? std::string_view::npos : Pos + static_cast<size_t>(Relative);
		}
		if (Found == std::string_view::npos)
		{
			break;
		}
		Result += Source.substr(Pos, Found - Pos);
		Result += To;
		// Continues behind the match in Source and never rescans the inserted text, so replacing
		// "a" with "aa" ends after one pass and turns "aa" into "aaaa".
		Pos = Found + From.size();
	}
	Result += Source.substr(Pos < Source.size() ? Pos : Source.size());
	return Result;
}

int32 FStringUtils::Atoi(std::string_view Text)
{
	return ParseSaturating<int32>(Text);
}

int64 FStringUtils::Atoi64(std::string_view Text)
{
	return ParseSaturating<int64>(Text);
}

uint64 FStringUtils::Strtoui64(std::string_view Text)
{
	Text = TrimStart(Text);
	// Only a plus sign is skipped; a minus ends the digit loop at once and gives 0.
	if (!Text.empty() && Text.front() == '+')
	{
		Text.remove_prefix(1);
	}
	uint64 Value = 0;
	for (const char C : Text)
	{
		if (C < '0' || C > '9')
		{
			break;
		}
		const uint64 Digit = static_cast<uint64>(C - '0');
		// The division keeps the test itself from overflowing. 18446744073709551615 still parses,
		// while one more returns the maximum because its last digit fails here.
		if (Value > (std::numeric_limits<uint64>::max() - Digit) / 10)
		{
			return std::numeric_limits<uint64>::max();
		}
		Value = Value * 10 + Digit;
	}
	return Value;
}

double FStringUtils::Atod(std::string_view Text)
{
	Text = TrimStart(Text);
	bool bNegative = false;
	if (!Text.empty() && (Text.front() == '+' || Text.front() == '-'))
	{
		bNegative = Text.front() == '-';
		Text.remove_prefix(1);
		// from_chars takes a minus but no plus, so the sign is handled here. Without this second
		// check "--5" would get through, its inner minus being accepted by from_chars.
		if (!Text.empty() && (Text.front() == '+' || Text.front() == '-'))
		{
			return 0.0;
		}
	}
	double Value = 0.0;
	const auto [Ptr, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
	if (Ptr == Text.data())
	{
		return 0.0;
	}
	if (Error == std::errc::result_out_of_range)
	{
		// from_chars leaves the value alone when out of range; strtod's answer is +-HUGE_VAL or 0.
		Value = std::strtod(std::string(Text.substr(0, static_cast<size_t>(Ptr - Text.data()))).c_str(), nullptr);
	}
	return bNegative ? -Value : Value;
}

bool FStringUtils::IsNumeric(std::string_view Text)
{
	if (Text.empty())
	{
		return false;
	}
	if (Text.front() == '-' || Text.front() == '+')
	{
		Text.remove_prefix(1);
	}
	bool bHasDot = false;
	for (const char C : Text)
	{
		// One dot is allowed and exponents or blanks are not, so "-1.5" passes while "1e5" and "
		// 1" do not.
		if (C == '.')
		{
			if (bHasDot)
			{
				return false;
			}
			bHasDot = true;
		}
		else if (C < '0' || C > '9')
		{
			return false;
		}
	}
	return true;
}

bool FStringUtils::ToBool(std::string_view Text)
{
	const std::string_view Trimmed = TrimStartAndEnd(Text);
	if (EqualsIgnoreCase(Trimmed, "true") || EqualsIgnoreCase(Trimmed, "yes") || EqualsIgnoreCase(Trimmed, "on"))
	{
		return true;
	}
	if (EqualsIgnoreCase(Trimmed, "false") || EqualsIgnoreCase(Trimmed, "no") || EqualsIgnoreCase(Trimmed, "off"))
	{
		return false;
	}
	// Other text counts as a number: "2" is true, while "0", empty text and unknown words parse as
	// 0 and are false.
	return Atoi(Trimmed) != 0;
}

std::string FStringUtils::SanitizeFloat(double Value, int32 MinFractionalDigits)
{
	std::string Result = fmt::sprintf("%f", Value);
	const size_t Dot = Result.find('.');
	if (Dot == std::string::npos)
	{
		// inf / nan
		return Result;
	}
	size_t Keep = Result.size();
	// "%f" prints six decimals. Zeros go from the end until MinFractionalDigits remain: 1.5 with a
	// minimum of 1 gives "1.5", and 2.0 with a minimum of 0 shrinks to "2." and then loses its
	// dot.
	while (Keep > Dot + 1 + static_cast<size_t>(MinFractionalDigits < 0 ? 0 : MinFractionalDigits) && Result[Keep - 1] == '0')
	{
		--Keep;
	}
	Result.resize(Keep);
	if (Result.back() == '.')
	{
		Result.pop_back();
	}
	const size_t Fraction = Result.find('.') == std::string::npos ? 0 : Result.size() - Result.find('.') - 1;
	// Pads minimums above the six printed decimals: 1.5 with a minimum of 8 gives "1.50000000".
	if (static_cast<int32>(Fraction) < MinFractionalDigits)
	{
		if (Fraction == 0)
		{
			Result += '.';
		}
		Result.append(static_cast<size_t>(MinFractionalDigits) - Fraction, '0');
	}
	return Result;
}

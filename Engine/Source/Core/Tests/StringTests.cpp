/*
 * Pins down the edge behaviour of the string helpers, mostly through tables of inputs and expected
 * results: Unicode conversion, comparison and hashing without case, splitting and replacing,
 * number parsing and formatting. Malformed input is expected to give a defined result, such as a
 * replacement character, zero, a clamped number or an error text. Related helpers are checked
 * together where they must agree, such as length with conversion and hash with equality.
 */
#include "Misc/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace
{
struct FLengthCase
{
	const char* Utf8;
	int32 Expected;
};

TEST(StringUtils, Utf16LengthCountsCodeUnits)
{
	// Characters above U+FFFF take two units. A truncated but so far valid sequence is replaced as
	// a whole, so E2 82 counts 1. ED A0 is no valid beginning, so in ED A0 80 every byte is
	// replaced separately and the count is 3.
	const FLengthCase Cases[] = {
		{"", 0}, {"abc", 3}, {"\xC3\xA9", 1}, // é, two bytes
		{"\xE2\x82\xAC", 1}, // €, three bytes
		{"\xF0\x9F\x98\x80", 2}, // an emoji: a surrogate pair
		{"a\xF0\x9F\x98\x80z", 4}, {"\xFF", 1}, // invalid byte -> one replacement character
		{"\xE2\x82", 1}, // truncated sequence -> one replacement
		{"\xC0\xAF", 2}, // overlong: each byte replaced
		{"\xED\xA0\x80", 3}, // encoded surrogate is invalid
		{"\xF4\x90\x80\x80", 4}, // above U+10FFFF
	};
	for (const FLengthCase& Case : Cases)
	{
		EXPECT_EQ(FStringUtils::Utf16Length(Case.Utf8), Case.Expected) << Case.Utf8;
		// The length function must stay in step with the real conversion, including for invalid
		// bytes.
		EXPECT_EQ(static_cast<int32>(FStringUtils::Utf8ToUtf16(Case.Utf8).size()), Case.Expected) << Case.Utf8;
	}
}

TEST(StringUtils, Utf16RoundTripAndLeft)
{
	// Nine units: six up to the space, two for the emoji and one for the mark. A hex escape
	// swallows following hex digits, so the letter after one must not be a to f.
	const std::string Text = "h\xC3\xA9llo \xF0\x9F\x98\x80!";
	EXPECT_EQ(FStringUtils::Utf16ToUtf8(FStringUtils::Utf8ToUtf16(Text)), Text);
	// A surrogate without its partner cannot be encoded and becomes U+FFFD, which is EF BF BD in
	// UTF-8.
	EXPECT_EQ(FStringUtils::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
	// Seven units take "héllo " and stop before the pair that would need two more.
	EXPECT_EQ(FStringUtils::LeftUtf16(Text, 7), "h\xC3\xA9llo ");
	// Eight units are 6 + 2, just enough for the whole pair.
	EXPECT_EQ(FStringUtils::LeftUtf16(Text, 8), "h\xC3\xA9llo \xF0\x9F\x98\x80");
	EXPECT_EQ(FStringUtils::LeftUtf16(Text, 100), Text);
	EXPECT_EQ(FStringUtils::LeftUtf16(Text, 0), "");
}

TEST(StringUtils, CaseInsensitiveComparison)
{
	EXPECT_TRUE(FStringUtils::EqualsIgnoreCase("Authorization", "AUTHORIZATION"));
	EXPECT_FALSE(FStringUtils::EqualsIgnoreCase("abc", "abd"));
	EXPECT_FALSE(FStringUtils::EqualsIgnoreCase("abc", "ab"));
	// Only ASCII letters fold: bytes of other characters compare as they are.
	EXPECT_FALSE(FStringUtils::EqualsIgnoreCase("\xC3\xA9", "\xC3\x89"));
	EXPECT_TRUE(FStringUtils::StartsWithIgnoreCase("Content-Type: x", "content-type"));
	EXPECT_FALSE(FStringUtils::StartsWithIgnoreCase("Con", "content"));
	EXPECT_TRUE(FStringUtils::EndsWithIgnoreCase("file.PNG", ".png"));
	// An empty prefix matches any text.
	EXPECT_TRUE(FStringUtils::StartsWith("abc", "", ESearchCase::CaseSensitive));
	EXPECT_FALSE(FStringUtils::StartsWith("Abc", "a", ESearchCase::CaseSensitive));
	EXPECT_EQ(FStringUtils::FindIgnoreCase("Hello World", "WORLD"), 6);
	EXPECT_EQ(FStringUtils::FindIgnoreCase("Hello", "xyz"), INDEX_NONE);
	// By raw bytes 'B' sorts before 'a'. Folding the case first puts apple ahead.
	EXPECT_LT(FStringUtils::CompareIgnoreCase("apple", "BANANA"), 0);
	EXPECT_EQ(FStringUtils::CompareIgnoreCase("Same", "sAME"), 0);
	// When one text is a prefix of the other, the longer one is greater.
	EXPECT_GT(FStringUtils::CompareIgnoreCase("abcd", "ABC"), 0);
}

TEST(StringUtils, CaseInsensitiveHashWorksAsMapKey)
{
	// Keys that compare equal must hash alike, or a map would look in the wrong bucket and miss
	// them.
	EXPECT_EQ(FStringUtils::HashIgnoreCase("PlayerName"), FStringUtils::HashIgnoreCase("playername"));
	EXPECT_NE(FStringUtils::HashIgnoreCase("a"), FStringUtils::HashIgnoreCase("b"));

	std::unordered_map<std::string, int32, FCaseInsensitiveHash, FCaseInsensitiveEqual> Map;
	Map["Content-Length"] = 1;
	// Finds the existing entry and overwrites its value, so the size stays 1.
	Map["content-length"] = 2;
	EXPECT_EQ(Map.size(), 1u);
	EXPECT_EQ(Map.at("CONTENT-LENGTH"), 2);
	// A string_view does not convert implicitly to std::string, so this compiles only while both
	// the hash and the equality functor are transparent.
	EXPECT_EQ(Map.count(std::string_view("content-LENGTH")), 1u);
}

struct FSplitCase
{
	const char* Source;
	const char* Delimiter;
	bool bCullEmpty;
	std::vector<std::string> Expected;
};

TEST(StringUtils, ParseIntoArray)
{
	// The four commas in ",a,,b," give five pieces, or two once empty ones are dropped. An empty
	// source is one empty piece or none, and an empty delimiter returns the source whole.
	const FSplitCase Cases[] = {
		{"a,b,c", ",", true, {"a", "b", "c"}},
		{",a,,b,", ",", true, {"a", "b"}},
		{",a,,b,", ",", false, {"", "a", "", "b", ""}},
		{"", ",", true, {}},
		{"", ",", false, {""}},
		{"abc", ",", true, {"abc"}},
		{"one::two::::three", "::", true, {"one", "two", "three"}},
		{"abc", "", true, {"abc"}},
		{",,,", ",", true, {}},
	};
	for (const FSplitCase& Case : Cases)
	{
		EXPECT_EQ(FStringUtils::ParseIntoArray(Case.Source, Case.Delimiter, Case.bCullEmpty), Case.Expected) << Case.Source;
	}
	EXPECT_EQ(FStringUtils::SplitNonEmpty("x  y", " "), (std::vector<std::string>{"x", "y"}));
}

TEST(StringUtils, SplitJoinTrimReplace)
{
	// The marker text shows whether Split wrote to its outputs: it does so on success and leaves
	// them alone when the delimiter is absent.
	std::string Left = "untouched", Right = "untouched";
	// The cut is at the first delimiter, so later ones stay in the right part.
	EXPECT_TRUE(FStringUtils::Split("key=value=more", "=", &Left, &Right));
	EXPECT_EQ(Left, "key");
	EXPECT_EQ(Right, "value=more");
	Left = Right = "untouched";
	EXPECT_FALSE(FStringUtils::Split("novalue", "=", &Left, &Right));
	EXPECT_EQ(Left, "untouched");

	EXPECT_EQ(FStringUtils::Join({"a", "b", "c"}, ", "), "a, b, c");
	EXPECT_EQ(FStringUtils::Join({}, ", "), "");
	EXPECT_EQ(FStringUtils::TrimStartAndEnd(" \t x y \r\n"), "x y");
	EXPECT_EQ(FStringUtils::TrimStartAndEnd("   "), "");
	EXPECT_EQ(FStringUtils::ReplaceAll("aaa", "a", "bb"), "bbbbbb");
	EXPECT_EQ(FStringUtils::ReplaceAll("abcABC", "abc", "x", ESearchCase::IgnoreCase), "xx");
	// An empty search text would match at every position without advancing, so it must leave the
	// source unchanged.
	EXPECT_EQ(FStringUtils::ReplaceAll("abc", "", "x"), "abc");
	EXPECT_EQ(FStringUtils::ToLower("MiXeD 123"), "mixed 123");
	EXPECT_EQ(FStringUtils::ToUpper("MiXeD 123"), "MIXED 123");
}

struct FAtoiCase
{
	const char* Text;
	int64 Expected32;
	int64 Expected64;
};

TEST(StringUtils, DecimalParsing)
{
	// Leading blanks and one sign are accepted, then digits up to the first other character, so
	// "0x1F" gives 0. Without digits the result is 0. Values out of range clamp: 2147483648
	// becomes 2147483647 in 32 bits but fits in 64.
	const FAtoiCase Cases[] = {
		{"0", 0, 0},
		{"42", 42, 42},
		{"  \t\n-17", -17, -17},
		{"+8", 8, 8},
		{"12abc", 12, 12},
		{"3.99", 3, 3},
		{"", 0, 0},
		{"abc", 0, 0},
		{"-", 0, 0},
		{"+-5", 0, 0},
		{"--5", 0, 0},
		{" - 5", 0, 0},
		{"2147483647", 2147483647, 2147483647},
		{"2147483648", 2147483647, 2147483648},
		{"-2147483648", INT32_MIN, -2147483648LL},
		{"-2147483649", INT32_MIN, -2147483649LL},
		{"99999999999999999999999", INT32_MAX, INT64_MAX},
		{"-99999999999999999999999", INT32_MIN, INT64_MIN},
		{"9223372036854775807", INT32_MAX, INT64_MAX},
		{"-9223372036854775808", INT32_MIN, INT64_MIN},
		{"0x1F", 0, 0},
		{"007", 7, 7},
	};
	for (const FAtoiCase& Case : Cases)
	{
		EXPECT_EQ(FStringUtils::Atoi(Case.Text), Case.Expected32) << '"' << Case.Text << '"';
		EXPECT_EQ(FStringUtils::Atoi64(Case.Text), Case.Expected64) << '"' << Case.Text << '"';
	}
	EXPECT_EQ(FStringUtils::Strtoui64("18446744073709551615"), UINT64_MAX);
	// One above the largest value clamps and does not wrap to 0.
	EXPECT_EQ(FStringUtils::Strtoui64("18446744073709551616"), UINT64_MAX);
}

TEST(StringUtils, FloatParsing)
{
	EXPECT_DOUBLE_EQ(FStringUtils::Atod("1.5"), 1.5);
	EXPECT_DOUBLE_EQ(FStringUtils::Atod("  -2.25xyz"), -2.25);
	EXPECT_DOUBLE_EQ(FStringUtils::Atod("+1e3"), 1000.0);
	EXPECT_DOUBLE_EQ(FStringUtils::Atod(".5"), 0.5);
	EXPECT_DOUBLE_EQ(FStringUtils::Atod("abc"), 0.0);
	EXPECT_DOUBLE_EQ(FStringUtils::Atod(""), 0.0);
	EXPECT_DOUBLE_EQ(FStringUtils::Atod("+-1"), 0.0);
	// Overflow gives infinity here, unlike the clamping of the integer parsers.
	EXPECT_TRUE(std::isinf(FStringUtils::Atod("1e999")));
	EXPECT_FLOAT_EQ(FStringUtils::Atof("0.1"), 0.1f);
}

TEST(StringUtils, IsNumeric)
{
	// A true result does not promise a digit, since a lone sign or dot passes. Exponents and
	// surrounding blanks fail, although Atod accepts "+1e3" and leading blanks.
	const std::pair<const char*, bool> Cases[] = {
		{"", false},
		{"0", true},
		{"123", true},
		{"-123", true},
		{"+1.5", true},
		{"1.", true},
		{".5", true},
		{".", true},
		{"-", true},
		{"+", true},
		{"1.2.3", false},
		{"1e5", false},
		{" 1", false},
		{"1 ", false},
		{"--1", false},
		{"abc", false},
	};
	for (const auto& [Text, bExpected] : Cases)
	{
		EXPECT_EQ(FStringUtils::IsNumeric(Text), bExpected) << '"' << Text << '"';
	}
}

TEST(StringUtils, ToBoolAndSanitizeFloat)
{
	// Numbers other than 0 count as true, as 7 shows, and surrounding blanks are ignored.
	for (const char* Text : {"true", "True", "YES", "on", "1", "7", " true "})
	{
		EXPECT_TRUE(FStringUtils::ToBool(Text)) << Text;
	}
	// Empty text and unknown words fall back to false.
	for (const char* Text : {"false", "No", "OFF", "0", "", "maybe"})
	{
		EXPECT_FALSE(FStringUtils::ToBool(Text)) << Text;
	}
	EXPECT_EQ(FStringUtils::SanitizeFloat(1.0), "1.0");
	EXPECT_EQ(FStringUtils::SanitizeFloat(0.25), "0.25");
	EXPECT_EQ(FStringUtils::SanitizeFloat(-3.0), "-3.0");
	EXPECT_EQ(FStringUtils::SanitizeFloat(100.0), "100.0");
	// The second argument sets the least number of decimals: 0 drops the point, and 3 pads 2.5 to
	// 2.500. The results above show that the default keeps one.
	EXPECT_EQ(FStringUtils::SanitizeFloat(2.0, 0), "2");
	EXPECT_EQ(FStringUtils::SanitizeFloat(2.5, 3), "2.500");
}

TEST(StringUtils, PrintfFormatsLikePrintfWithStdString)
{
	const std::string Name = "Bram";
	// The std::string goes straight to %s, which plain printf could not take.
	EXPECT_EQ(FStringUtils::Printf("%s has %d items (%.2f%%)", Name, 3, 12.345), "Bram has 3 items (12.35%)");
	EXPECT_EQ(FStringUtils::Printf("%lld|%u|%x|%05d", int64(-9000000000LL), 7u, 255, 42), "-9000000000|7|ff|00042");
	EXPECT_EQ(FStringUtils::Printf("no args"), "no args");
	EXPECT_EQ(FStringUtils::Printf("%s", "c-string"), "c-string");
	// A mismatched format is reported in the text instead of throwing across the call.
	const std::string Bad = FStringUtils::Printf("%d %d", 1);
	EXPECT_NE(Bad.find("format error"), std::string::npos);
}
} // namespace

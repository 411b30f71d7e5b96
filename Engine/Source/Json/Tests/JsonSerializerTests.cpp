/*
 * Checks the JSON reader and writer against each other and against nlohmann::json as an
 * independent judge. Random documents from FDocumentGenerator are dumped by that library, read by
 * FJsonSerializer, written in both layouts and parsed again by the library. Tables then pin down
 * exact output for numbers and strings, and refusal of malformed text. The remaining tests probe
 * both sides of the depth, size and 64-bit integer limits.
 */
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

using FOrderedJson = nlohmann::ordered_json;

namespace
{
// Runs the shared_ptr writer path. The writer holds a pointer to Out and appends straight to it,
// so Out has to outlive the writer and is complete once Serialize returns.
std::string Serialize(const std::shared_ptr<FJsonObject>& Object, bool bCondensed)
{
	std::string Out;
	if (bCondensed)
	{
		auto Writer = TJsonWriterFactory<char, TCondensedJsonPrintPolicy<char>>::Create(&Out);
		EXPECT_TRUE(FJsonSerializer::Serialize(Object, Writer));
		Writer->Close();
	}
	else
	{
		auto Writer = TJsonWriterFactory<>::Create(&Out);
		EXPECT_TRUE(FJsonSerializer::Serialize(Object, Writer));
	}
	return Out;
}

// Random documents built with the second parser: nested objects and arrays, strings with control characters,
// quotes and multi-byte UTF-8, integers at the 64-bit edges and doubles. Names are unique regardless of case,
// since our objects fold case.
class FDocumentGenerator
{
public:
	explicit FDocumentGenerator(uint32 Seed) : Random(Seed) {}

	// Makes up to five fields. A name that collides after folding is dropped, not drawn again, so
	// the object may hold fewer than Count; keeping it would make our reader merge two fields that
	// the library keeps apart. The empty name can occur and is valid.
	FOrderedJson Object(int32 Depth)
	{
		FOrderedJson Result = FOrderedJson::object();
		const int32 Count = static_cast<int32>(Random() % 6);
		std::unordered_set<std::string> Folded;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			std::string Name = String();
			std::string Key = Name;
			for (char& C : Key)
			{
				C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
			}
			if (Folded.insert(Key).second)
			{
				Result[Name] = Value(Depth + 1);
			}
		}
		return Result;
	}

	// Beyond depth 5 only kinds 0 to 5 are drawn, all of them scalars, which ends the recursion.
	// With the outermost object that allows six nested containers, far below the default limit of
	// 256.
	FOrderedJson Value(int32 Depth)
	{
		const uint32 Kind = Random() % (Depth > 5 ? 6 : 8);
		switch (Kind)
		{
		case 0: return nullptr;
		case 1: return Random() % 2 == 0;
		case 2: return String();
		case 3: return Integer();
		// Scales a random integer by a power of two from -60 to 59, giving tiny fractions as well
		// as whole values past 64 bits. The exponent is cast to a signed type before 60 is
		// subtracted, otherwise it could not go negative.
		case 4: return std::ldexp(static_cast<double>(static_cast<int64>(Random())), static_cast<int32>(Random() % 120) - 60);
		// Straddles the signed edge: adding 0 still fits int64, adding 1 or more needs the
		// unsigned kind.
		case 5: return static_cast<uint64>(std::numeric_limits<int64>::max()) + Random() % 1000;
		// Depth is passed on unchanged because Object adds the level itself; the array branch adds
		// its own below.
		case 6: return Object(Depth);
		default:
		{
			FOrderedJson Array = FOrderedJson::array();
			const int32 Count = static_cast<int32>(Random() % 5);
			for (int32 Index = 0; Index < Count; ++Index)
			{
				Array.push_back(Value(Depth + 1));
			}
			return Array;
		}
		}
	}

private:
	// Joins up to five pieces. Multi-byte characters are whole pieces, so the text is always valid
	// UTF-8; dump() throws on anything else.
	std::string String()
	{
		static const std::vector<std::string> Pieces = {"a", "Z", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", " ", "\xc3\xa9",
			"\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x7f", "key", "0"};
		std::string Result;
		const int32 Count = static_cast<int32>(Random() % 6);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Result += Pieces[Random() % Pieces.size()];
		}
		return Result;
	}

	// Draws near the int64 maximum, near the minimum, from 2^53 to 2^53 + 4, or from -1000 to 999.
	// 2^53 + 1 and 2^53 + 3 have no exact double, so a detour through double would show up as a
	// mismatch.
	int64 Integer()
	{
		switch (Random() % 4)
		{
		case 0: return std::numeric_limits<int64>::max() - static_cast<int64>(Random() % 3);
		case 1: return std::numeric_limits<int64>::min() + static_cast<int64>(Random() % 3);
		case 2: return (int64{1} << 53) + static_cast<int64>(Random() % 5);
		default: return static_cast<int64>(Random() % 2000) - 1000;
		}
	}

	// Every draw advances this one state, so adding or moving a draw changes all later documents
	// for the same seed.
	std::mt19937 Random;
};
} // namespace

TEST(JsonSerializer, RoundTripsAgreeWithASecondParser)
{
	FDocumentGenerator Generator(42);
	for (int32 Iteration = 0; Iteration < 300; ++Iteration)
	{
		const FOrderedJson Expected = Generator.Object(0);
		// Odd rounds indent by two spaces and even rounds are compact, so the reader also meets
		// whitespace between tokens.
		const std::string Text = Expected.dump(Iteration % 2 ? 2 : -1);
		std::shared_ptr<FJsonObject> Object;
		ASSERT_TRUE(FJsonSerializer::Deserialize(Text, Object)) << Text;
		for (bool bCondensed : {true, false})
		{
			const std::string Written = Serialize(Object, bCondensed);
			// Comes before parse, which would throw on invalid text instead of reporting it.
			ASSERT_TRUE(FOrderedJson::accept(Written)) << Written;
			// ordered_json compares fields in order, so this also checks that insertion order survives; numbers
			// compare by value, integers exactly.
			EXPECT_EQ(FOrderedJson::parse(Written), Expected) << Text << "\n" << Written;
		}
	}
}

TEST(JsonSerializer, CondensedAndPrettyLayouts)
{
	auto Object = std::make_shared<FJsonObject>();
	Object->SetStringField("query", "q");
	auto Inner = std::make_shared<FJsonObject>();
	// Set as a double, yet expected as 5 without a fraction.
	Inner->SetNumberField("n", 5.0);
	Inner->SetArrayField("list", {std::make_shared<FJsonValueNumber>(int64{1}), std::make_shared<FJsonValueBoolean>(false)});
	Inner->SetArrayField("empty", {});
	Object->SetObjectField("variables", Inner);
	Object->SetObjectField("none", std::make_shared<FJsonObject>());
	EXPECT_EQ(Serialize(Object, true), R"({"query":"q","variables":{"n":5,"list":[1,false],"empty":[]},"none":{}})");
	// Empty arrays and objects stay on one line even in the pretty layout; others put each element
	// on its own line, one tab deeper.
	EXPECT_EQ(Serialize(Object, false),
		"{\n\t\"query\": \"q\",\n\t\"variables\": {\n\t\t\"n\": 5,\n\t\t\"list\": [\n\t\t\t1,\n\t\t\tfalse\n\t\t],\n"
		"\t\t\"empty\": []\n\t},\n\t\"none\": {}\n}");
	EXPECT_EQ(FJsonSerializer::ToString(Object, true), Serialize(Object, true));
	// The writer exists but has no output string, so the null object must be refused before
	// anything is appended.
	EXPECT_FALSE(FJsonSerializer::Serialize(std::shared_ptr<FJsonObject>(), TJsonWriterFactory<>::Create(nullptr)));
}

TEST(JsonSerializer, NumbersPrintExactlyAndNonFiniteAsNull)
{
	struct FCase
	{
		std::shared_ptr<FJsonValue> Value;
		const char* Expected;
	};
	// 2^63 is one past the int64 maximum but fits uint64, so it prints as plain digits; 2^65 fits
	// neither and gets an exponent. Negative zero keeps its sign.
	const std::vector<FCase> Cases = {
		{std::make_shared<FJsonValueNumber>(5.0), "5"},
		{std::make_shared<FJsonValueNumber>(-0.0), "-0"},
		{std::make_shared<FJsonValueNumber>(0.1), "0.1"},
		{std::make_shared<FJsonValueNumber>(1e300), "1e+300"},
		{std::make_shared<FJsonValueNumber>(123456789012.0), "123456789012"},
		// Integral doubles beyond the 64-bit integers keep an exponent, or no reader would take them back.
		{std::make_shared<FJsonValueNumber>(-92233720368516169728.0), "-9.223372036851617e+19"},
		{std::make_shared<FJsonValueNumber>(36893488147419103232.0), "3.6893488147419103e+19"},
		{std::make_shared<FJsonValueNumber>(9223372036854775808.0), "9223372036854775808"},
		{std::make_shared<FJsonValueNumber>(std::numeric_limits<int64>::min()), "-9223372036854775808"},
		{std::make_shared<FJsonValueNumber>(std::numeric_limits<uint64>::max()), "18446744073709551615"},
		{std::make_shared<FJsonValueNumber>(std::nan("")), "null"},
		{std::make_shared<FJsonValueNumber>(std::numeric_limits<double>::infinity()), "null"},
		{std::make_shared<FJsonValueNumber>(-std::numeric_limits<double>::infinity()), "null"},
	};
	for (const FCase& Case : Cases)
	{
		const std::string Text = FJsonSerializer::ToString(Case.Value, true);
		EXPECT_EQ(Text, Case.Expected);
		std::shared_ptr<FJsonValue> Back;
		// Checks only that our reader accepts the text, including the null that stands for NaN and
		// infinity; the value is not compared.
		EXPECT_TRUE(FJsonSerializer::Deserialize(Text, Back)) << Text;
	}
}

TEST(JsonSerializer, StringsAreEscapedPerRfc8259)
{
	struct FCase
	{
		// A std::string and not a char pointer, because one input contains a NUL byte and needs
		// its explicit length.
		std::string Input;
		std::string Expected;
	};
	// The slash and byte 0x7f pass through unescaped. Invalid UTF-8 is replaced byte by byte: the
	// three-byte surrogate gives three U+FFFD, the truncated pair gives two. The "a\xff" literals
	// are split before "b" because b is a hex digit and would be taken into the escape.
	const std::vector<FCase> Cases = {
		{"plain", R"("plain")"}, {"q\"b\\s/", R"("q\"b\\s/")"}, {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
		{std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
		{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
		// Bytes that are not UTF-8 become U+FFFD, so the output is always valid JSON.
		{"a\xff"
		 "b",
			"\"a\xef\xbf\xbd"
			"b\""},
		{"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""}, // overlong '/'
		{"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // encoded surrogate
		{"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""}, // truncated
	};
	for (const FCase& Case : Cases)
	{
		const std::string Written = FJsonSerializer::ToString(std::make_shared<FJsonValueString>(Case.Input), true);
		EXPECT_EQ(Written, Case.Expected);
		ASSERT_TRUE(nlohmann::json::accept(Written)) << Written;
		std::shared_ptr<FJsonValue> Back;
		ASSERT_TRUE(FJsonSerializer::Deserialize(Written, Back));
		// Compares with what the library decodes, not with Input, since replaced bytes cannot come
		// back.
		EXPECT_EQ(Back->AsString(), nlohmann::json::parse(Written).get<std::string>());
	}
}

TEST(JsonSerializer, MalformedInputIsRefusedWithoutThrowing)
{
	// Each entry must be refused by both parsers. The last one passes its length, 9, because a
	// plain literal would end at the NUL inside the string.
	const std::vector<std::string> Cases = {
		"",
		" ",
		"{",
		"}",
		"[1,]",
		R"({"a":1,})",
		"{'a':1}",
		R"({"a" 1})",
		R"({"a":})",
		"[1 2]",
		"01",
		"1.",
		".5",
		"-",
		"+1",
		"1e",
		"NaN",
		"Infinity",
		"tru",
		"nul",
		R"("abc)",
		R"("\x")",
		R"("\u12")",
		R"("\ud800")",
		"\"a\nb\"",
		"\"\xff\"",
		"{} {}",
		"[] x",
		R"({"a":1}})",
		"[1]]",
		"/* c */ {}",
		"[\"a\"\x01]",
		std::string("{\"a\":\"\x00\"}", 9),
	};
	// Refused by us although the second parser takes them: it stops at a NUL byte, and it reads integers past
	// 64 bits as doubles, which we refuse rather than round silently.
	const std::vector<std::string> StricterCases = {std::string("{}\x00", 3), "[" + std::string(21, '1') + "]"};
	for (const std::string& Text : Cases)
	{
		// The table itself is checked against the second parser.
		ASSERT_FALSE(nlohmann::json::accept(Text)) << Text;
	}
	std::vector<std::string> AllCases = Cases;
	AllCases.insert(AllCases.end(), StricterCases.begin(), StricterCases.end());
	for (const std::string& Text : AllCases)
	{
		std::shared_ptr<FJsonValue> Value;
		// Keeps the reader by name so its message can be read after the failure; the string_view
		// overload uses a temporary reader whose message is lost.
		auto Reader = TJsonReaderFactory<>::Create(Text);
		EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Value)) << Text;
		// Output is set only on success, so the pointer has to be null still.
		EXPECT_EQ(Value, nullptr) << Text;
		EXPECT_FALSE(Reader->GetErrorMessage().empty()) << Text;
	}
}

TEST(JsonSerializer, TopLevelMustMatchWhatIsAsked)
{
	std::shared_ptr<FJsonObject> Object;
	EXPECT_FALSE(FJsonSerializer::Deserialize(std::string_view("[1]"), Object));
	EXPECT_FALSE(FJsonSerializer::Deserialize(std::string_view("\"s\""), Object));
	EXPECT_EQ(Object, nullptr);
	FJsonArray Array;
	EXPECT_FALSE(FJsonSerializer::Deserialize(std::string_view("{}"), Array));
	// Whitespace around the top-level value is allowed, and a null element counts towards the
	// size.
	EXPECT_TRUE(FJsonSerializer::Deserialize(std::string_view(" [1, \"x\", null] "), Array));
	EXPECT_EQ(Array.size(), 3u);
	std::shared_ptr<FJsonValue> Value;
	EXPECT_TRUE(FJsonSerializer::Deserialize(std::string_view("-12"), Value));
	EXPECT_EQ(Value->AsNumber(), -12.0);
	EXPECT_TRUE(FJsonSerializer::Deserialize(std::string_view("\"\\u00e9\\ud83d\\ude00\""), Value));
	EXPECT_EQ(Value->AsString(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonSerializer, NestingDepthIsBounded)
{
	// Builds Depth containers around Inner; depth 2 with braces gives {"k":{"k":1}}.
	auto Nested = [](int32 Depth, char Open, char Close, const char* Inner) {
		std::string Text;
		for (int32 Level = 0; Level < Depth; ++Level)
		{
			Text += Open;
			if (Open == '{')
			{
				Text += "\"k\":";
			}
		}
		Text += Inner;
		Text += std::string(static_cast<size_t>(Depth), Close);
		return Text;
	};
	std::shared_ptr<FJsonValue> Value;
	// Exactly 256 levels, the deepest nesting still accepted by default.
	EXPECT_TRUE(FJsonSerializer::Deserialize(Nested(FJsonReadLimits::DefaultMaxDepth, '[', ']', "1"), Value));
	EXPECT_TRUE(FJsonSerializer::Deserialize(Nested(FJsonReadLimits::DefaultMaxDepth, '{', '}', "1"), Value));
	// 257 is the first refused depth. At 200000 the object text is about 1.2 MB, well inside the
	// size limit, so the depth check must be what answers, and it must do so without exhausting
	// the stack.
	for (int32 Depth : {FJsonReadLimits::DefaultMaxDepth + 1, 5000, 200000})
	{
		for (char Open : {'[', '{'})
		{
			const char Close = Open == '[' ? ']' : '}';
			FJsonReader Reader(Nested(Depth, Open, Close, "1"));
			std::shared_ptr<FJsonValue> Refused;
			EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Refused)) << Depth << Open;
			EXPECT_EQ(Refused, nullptr);
			EXPECT_EQ(Reader.GetErrorMessage(), "nesting exceeds the depth limit") << Depth << Open;
		}
	}
	// Mixed nesting counts every level; a custom limit applies exactly.
	FJsonReader Reader(R"({"a":[{"b":[1]}]})", FJsonReadLimits{FJsonReadLimits::DefaultMaxInputBytes, 4});
	std::shared_ptr<FJsonObject> Object;
	EXPECT_TRUE(FJsonSerializer::Deserialize(Reader, Object));
	// The reader keeps its text after a read, so it can be read again under new limits.
	Reader.SetLimits(FJsonReadLimits{FJsonReadLimits::DefaultMaxInputBytes, 3});
	EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Object));
}

TEST(JsonSerializer, InputSizeIsBounded)
{
	const std::string Text = R"({"a":12345})"; // 11 bytes
	FJsonReader Reader(Text, FJsonReadLimits{10, FJsonReadLimits::DefaultMaxDepth});
	std::shared_ptr<FJsonObject> Object;
	EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Object));
	EXPECT_NE(Reader.GetErrorMessage().find("exceeds"), std::string::npos);
	// A limit equal to the text length is accepted, so the bound is inclusive. The successful read
	// must also clear the message left by the failed one.
	Reader.SetLimits(FJsonReadLimits{11, FJsonReadLimits::DefaultMaxDepth});
	EXPECT_TRUE(FJsonSerializer::Deserialize(Reader, Object));
	EXPECT_TRUE(Reader.GetErrorMessage().empty());

	// Two megabytes go through a parser of their own and still read.
	std::string Big = "[";
	for (int32 Index = 0; Index < 200000; ++Index)
	{
		// Each element takes nine bytes plus a comma, which makes 2,000,001 bytes with the
		// brackets.
		Big += Index ? ",\"0123456\"" : "\"0123456\"";
	}
	Big += "]";
	FJsonArray Array;
	EXPECT_TRUE(FJsonSerializer::Deserialize(Big, Array));
	EXPECT_EQ(Array.size(), 200000u);
}

TEST(JsonSerializer, BigIntegersStayExact)
{
	std::shared_ptr<FJsonObject> Object;
	ASSERT_TRUE(FJsonSerializer::Deserialize(
		std::string_view(
			R"({"max":9223372036854775807,"min":-9223372036854775808,"umax":18446744073709551615,"odd":9007199254740993,"f":1.0,"e":1e2})"),
		Object));
	int64 Int64 = 0;
	uint64 UInt64 = 0;
	EXPECT_TRUE(Object->TryGetNumberField("max", Int64));
	EXPECT_EQ(Int64, std::numeric_limits<int64>::max());
	EXPECT_TRUE(Object->TryGetNumberField("min", Int64));
	EXPECT_EQ(Int64, std::numeric_limits<int64>::min());
	EXPECT_TRUE(Object->TryGetNumberField("umax", UInt64));
	EXPECT_EQ(UInt64, std::numeric_limits<uint64>::max());
	EXPECT_TRUE(Object->TryGetNumberField("odd", Int64));
	EXPECT_EQ(Int64, 9007199254740993);
	// 1.0 and 1e2 are whole numbers written in non-integer form, and they still convert to int64
	// without loss.
	EXPECT_TRUE(Object->TryGetNumberField("f", Int64));
	EXPECT_EQ(Int64, 1);
	EXPECT_TRUE(Object->TryGetNumberField("e", Int64));
	EXPECT_EQ(Int64, 100);
	// As a double the value falls halfway between two neighbours and goes to the even one, 2^53;
	// the stored integer is unaffected.
	EXPECT_EQ(Object->TryGetField("odd")->AsNumber(), 9007199254740992.0);
	// Integers come back digit for digit, but the original notation does not: 1.0 is written as 1
	// and 1e2 as 100.
	EXPECT_EQ(FJsonSerializer::ToString(Object, true),
		R"({"max":9223372036854775807,"min":-9223372036854775808,"umax":18446744073709551615,"odd":9007199254740993,"f":1,"e":100})");
	// Integers past 64 bits are refused rather than silently rounded.
	std::shared_ptr<FJsonValue> Value;
	// 2^64 and -2^63 - 1 are the first integers outside the range on either side.
	EXPECT_FALSE(FJsonSerializer::Deserialize(std::string_view("18446744073709551616"), Value));
	EXPECT_FALSE(FJsonSerializer::Deserialize(std::string_view("-9223372036854775809"), Value));
}

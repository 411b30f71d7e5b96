/*
 * Checks the typed getters and setters of FJsonObject and the field container behind them. Objects
 * come either from JSON text through Parse or from direct Set calls, and are then read back
 * through soft getters whose output starts at a marker value, so a failed read that still writes
 * is noticed. Field order and spelling are compared through Names. The last test runs thousands of
 * seeded random operations against a plain vector that acts as the reference.
 */
#include "Dom/JsonObject.h"
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Fails the calling test but still returns when the text is refused, since gtest's ASSERT macros
// need a void function. The result is then null, so pass only text that must parse.
std::shared_ptr<FJsonObject> Parse(std::string_view Text)
{
	std::shared_ptr<FJsonObject> Object;
	EXPECT_TRUE(FJsonSerializer::Deserialize(Text, Object)) << Text;
	return Object;
}

// Collects the names in iteration order with their stored spelling, so one comparison covers
// order, case and count.
std::vector<std::string> Names(const FJsonObject& Object)
{
	std::vector<std::string> Result;
	for (const auto& [Name, Value] : Object.Values)
	{
		Result.push_back(Name);
	}
	return Result;
}

// One field per conversion case. "big" has 20 digits and passes even the uint64 maximum, so only a
// double can take it; "huge" lies between the int32 and uint32 maxima. Several tests share these
// values, so a change here shifts their expectations.
const char* const SoftFixture = R"({"s":"12","n":5,"f":2.5,"b":true,"neg":"-7","dot":"3.5","lone":"-","word":"abc",
	"big":"99999999999999999999","huge":3000000000,"o":{"x":1},"a":[1,"x"],"null":null,"e":"1e3"})";
} // namespace

TEST(JsonObject, StringGetterGivesTextOfNumbersAndBooleans)
{
	const auto Object = Parse(SoftFixture);
	// "S" repeats "s" in the other case to show that lookup through a getter folds case too.
	const std::vector<std::pair<const char*, const char*>> Readable = {{"s", "12"}, {"n", "5"}, {"f", "2.5"}, {"b", "true"},
		{"huge", "3000000000"}, {"S", "12"}};
	for (const auto& [Name, Expected] : Readable)
	{
		std::string Value = "untouched";
		EXPECT_TRUE(Object->TryGetStringField(Name, Value)) << Name;
		EXPECT_EQ(Value, Expected) << Name;
	}
	for (const char* Name : {"o", "a", "null", "missing"})
	{
		std::string Value = "untouched";
		EXPECT_FALSE(Object->TryGetStringField(Name, Value)) << Name;
		EXPECT_EQ(Value, "untouched") << Name;
		// The Get form gives no sign of failure: a missing field, a null and an object all read as
		// an empty string.
		EXPECT_EQ(Object->GetStringField(Name), "") << Name;
	}
}

TEST(JsonObject, NumberGetterParsesNumericStrings)
{
	const auto Object = Parse(SoftFixture);
	// Double and Int64 count only when their flag is true; otherwise the loop expects the marker
	// -1 to be still there.
	struct FCase
	{
		const char* Name;
		bool bDouble;
		double Double;
		bool bInt64;
		int64 Int64;
	};
	// 2.5 tells the rounding rules apart: half away from zero gives 3, half to even would give 2.
	// "dot" takes the same rounding through the string path, 3.5 to 4.
	const std::vector<FCase> Cases = {
		{"s", true, 12.0, true, 12},
		{"n", true, 5.0, true, 5},
		{"f", true, 2.5, true, 3}, // rounded half away from zero
		{"neg", true, -7.0, true, -7},
		{"dot", true, 3.5, true, 4},
		{"lone", true, 0.0, true, 0}, // the "is numeric" test lets a lone sign through
		{"big", true, 1e20, false, 0},
		{"huge", true, 3e9, true, 3000000000},
		{"word", false, 0, false, 0},
		{"e", false, 0, false, 0}, // exponents are not numeric text
		{"b", false, 0, false, 0},
		{"o", false, 0, false, 0},
		{"a", false, 0, false, 0},
		{"null", false, 0, false, 0},
		{"missing", false, 0, false, 0},
	};
	for (const FCase& Case : Cases)
	{
		// No row expects -1, so finding it afterwards proves that the failed call left the output
		// alone.
		double Double = -1.0;
		EXPECT_EQ(Object->TryGetNumberField(Case.Name, Double), Case.bDouble) << Case.Name;
		if (Case.bDouble)
		{
			EXPECT_DOUBLE_EQ(Double, Case.Double) << Case.Name;
		}
		else
		{
			EXPECT_EQ(Double, -1.0) << Case.Name;
		}
		int64 Int64 = -1;
		EXPECT_EQ(Object->TryGetNumberField(Case.Name, Int64), Case.bInt64) << Case.Name;
		EXPECT_EQ(Int64, Case.bInt64 ? Case.Int64 : -1) << Case.Name;
	}
	// 3000000000 is above the int32 maximum 2147483647 but below the uint32 maximum 4294967295, so
	// the same field fails for one width and succeeds for the other.
	int32 Int32 = -1;
	EXPECT_FALSE(Object->TryGetNumberField("huge", Int32));
	EXPECT_EQ(Int32, -1);
	uint32 UInt32 = 0;
	EXPECT_TRUE(Object->TryGetNumberField("huge", UInt32));
	EXPECT_EQ(UInt32, 3000000000u);
	uint8 Byte = 0;
	EXPECT_FALSE(Object->TryGetNumberField("neg", Byte));
	EXPECT_EQ(Object->GetIntegerField("s"), 12);
	EXPECT_EQ(Object->GetNumberField("missing"), 0.0);
}

TEST(JsonObject, BoolObjectAndArrayGettersReportAbsence)
{
	const auto Object = Parse(SoftFixture);
	bool bValue = false;
	EXPECT_TRUE(Object->TryGetBoolField("b", bValue));
	EXPECT_TRUE(bValue);
	for (const char* Name : {"n", "s", "null", "missing", "o"})
	{
		// Starts at true, the opposite of the neutral value, so a getter that wrote false on
		// failure would be caught.
		bool bOther = true;
		EXPECT_FALSE(Object->TryGetBoolField(Name, bOther)) << Name;
		EXPECT_TRUE(bOther) << Name;
	}

	std::shared_ptr<FJsonObject> Inner;
	EXPECT_TRUE(Object->TryGetObjectField("O", Inner));
	ASSERT_NE(Inner, nullptr);
	EXPECT_EQ(Inner->GetIntegerField("x"), 1);
	// The pointer overload exposes the stored shared_ptr itself. Comparing raw addresses shows
	// that both overloads reach the same node and not a copy.
	const std::shared_ptr<FJsonObject>* InnerPointer = nullptr;
	EXPECT_TRUE(Object->TryGetObjectField("o", InnerPointer));
	EXPECT_EQ(InnerPointer->get(), Inner.get());
	for (const char* Name : {"a", "null", "missing", "s"})
	{
		std::shared_ptr<FJsonObject> Other;
		EXPECT_FALSE(Object->TryGetObjectField(Name, Other)) << Name;
		EXPECT_EQ(Object->GetObjectField(Name), nullptr) << Name;
	}

	const FJsonArray* Array = nullptr;
	EXPECT_TRUE(Object->TryGetArrayField("a", Array));
	ASSERT_NE(Array, nullptr);
	EXPECT_EQ(Array->size(), 2u);
	EXPECT_FALSE(Object->TryGetArrayField("o", Array));
	EXPECT_TRUE(Object->GetArrayField("missing").empty());
	// Elements go through the same string conversion as fields: the number 1 arrives as "1".
	std::vector<std::string> Strings;
	EXPECT_TRUE(Object->TryGetStringArrayField("a", Strings));
	EXPECT_EQ(Strings, (std::vector<std::string>{"1", "x"}));
}

TEST(JsonObject, NamesIgnoreCaseKeepOrderAndReplaceInPlace)
{
	FJsonObject Object;
	Object.SetStringField("zeta", "1");
	Object.SetNumberField("Alpha", 2);
	Object.SetBoolField("mid", true);
	// Matches "Alpha" regardless of case, so it overwrites that slot: second position kept,
	// spelling and type both replaced.
	Object.SetStringField("ALPHA", "replaced");
	EXPECT_EQ(Names(Object), (std::vector<std::string>{"zeta", "ALPHA", "mid"}));
	EXPECT_EQ(Object.GetStringField("alpha"), "replaced");
	EXPECT_TRUE(Object.HasField("MID"));
	EXPECT_TRUE(Object.HasTypedField<EJson::Boolean>("Mid"));
	// Tests the stored type without conversion. The string getter would read this boolean as
	// "true", yet it is not a String field.
	EXPECT_FALSE(Object.HasTypedField<EJson::String>("mid"));
	EXPECT_TRUE(Object.RemoveField("ZETA"));
	EXPECT_FALSE(Object.RemoveField("zeta"));
	EXPECT_EQ(Names(Object), (std::vector<std::string>{"ALPHA", "mid"}));

	Object.SetNullField("n");
	EXPECT_TRUE(Object.HasTypedField<EJson::Null>("n"));
	// A null pointer is stored as a JSON null, so the field exists but its type is not Object.
	Object.SetObjectField("o", nullptr);
	EXPECT_TRUE(Object.HasTypedField<EJson::Null>("o"));

	// Duplicate names in text: one field, at the first position, holding the last value and spelling.
	const auto Parsed = Parse(R"({"b":0,"a":1,"A":2,"c":3})");
	EXPECT_EQ(Names(*Parsed), (std::vector<std::string>{"b", "A", "c"}));
	EXPECT_EQ(Parsed->GetIntegerField("a"), 2);
}

TEST(JsonObject, IntegersKeepTheirExactValue)
{
	FJsonObject Object;
	Object.SetNumberField("max", std::numeric_limits<int64>::max());
	Object.SetNumberField("min", std::numeric_limits<int64>::min());
	Object.SetNumberField("umax", std::numeric_limits<uint64>::max());
	Object.SetNumberField("odd", int64{9007199254740993}); // 2^53 + 1, not a double
	// The literal itself rounds to 9007199254740992 before the call, which is why the integer read
	// below is one less than for "odd".
	Object.SetNumberField("double", 9007199254740993.0);
	int64 Int64 = 0;
	EXPECT_TRUE(Object.TryGetNumberField("max", Int64));
	EXPECT_EQ(Int64, std::numeric_limits<int64>::max());
	EXPECT_TRUE(Object.TryGetNumberField("min", Int64));
	EXPECT_EQ(Int64, std::numeric_limits<int64>::min());
	EXPECT_FALSE(Object.TryGetNumberField("umax", Int64));
	uint64 UInt64 = 0;
	EXPECT_TRUE(Object.TryGetNumberField("umax", UInt64));
	EXPECT_EQ(UInt64, std::numeric_limits<uint64>::max());
	// A negative number is refused for an unsigned type, not wrapped around.
	EXPECT_FALSE(Object.TryGetNumberField("min", UInt64));
	EXPECT_TRUE(Object.TryGetNumberField("odd", Int64));
	EXPECT_EQ(Int64, 9007199254740993);
	EXPECT_TRUE(Object.TryGetNumberField("double", Int64));
	EXPECT_EQ(Int64, 9007199254740992);
	EXPECT_EQ(Object.GetStringField("odd"), "9007199254740993");
	EXPECT_EQ(Object.GetStringField("umax"), "18446744073709551615");
}

TEST(JsonObject, LargeObjectsBehaveLikeSmallOnes)
{
	// A random mix of operations on a large object must agree with a plain list searched by hand.
	std::mt19937 Random(1234);
	FJsonObject Object;
	std::vector<std::pair<std::string, int32>> Model;
	// Takes unsigned char because std::tolower is undefined for negative char values.
	auto Fold = [](std::string Text) {
		std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
		return Text;
	};
	auto FindInModel = [&](const std::string& Name) {
		return std::find_if(Model.begin(), Model.end(), [&](const auto& Entry) { return Fold(Entry.first) == Fold(Name); });
	};
	for (int32 Step = 0; Step < 5000; ++Step)
	{
		// Only 60 names for 5000 steps, so replacing, removing and missing a field all come up
		// often. Half the steps set, a quarter remove and a quarter read.
		std::string Name = "k" + std::to_string(Random() % 60);
		if (Random() % 2)
		{
			Name[0] = 'K';
		}
		const uint32 Operation = Random() % 4;
		if (Operation < 2)
		{
			Object.SetNumberField(Name, Step);
			auto Found = FindInModel(Name);
			if (Found != Model.end())
			{
				*Found = {Name, Step};
			}
			else
			{
				// New names go to the end, while a replaced entry keeps its place and takes the
				// new spelling; removal closes the gap. The final loop relies on this order.
				Model.emplace_back(Name, Step);
			}
		}
		else if (Operation == 2)
		{
			const bool bRemoved = Object.RemoveField(Name);
			auto Found = FindInModel(Name);
			// Stops at the first disagreement, as later steps would build on two states that
			// already differ.
			ASSERT_EQ(bRemoved, Found != Model.end());
			if (Found != Model.end())
			{
				Model.erase(Found);
			}
		}
		else
		{
			int32 Value = -1;
			auto Found = FindInModel(Name);
			ASSERT_EQ(Object.TryGetNumberField(Name, Value), Found != Model.end());
			if (Found != Model.end())
			{
				ASSERT_EQ(Value, Found->second);
			}
		}
	}
	// Must hold before the loop below, which indexes Model by position.
	ASSERT_EQ(Object.Values.Num(), static_cast<int32>(Model.size()));
	int32 Position = 0;
	for (const auto& [Name, Value] : Object.Values)
	{
		EXPECT_EQ(Name, Model[Position].first);
		EXPECT_EQ(Value->AsNumber(), Model[Position].second);
		++Position;
	}
	// Copies keep working on their own.
	FJsonObject Copy = Object;
	// Adding to the copy must not show in the source, so the two may not share their field list or
	// lookup.
	Copy.SetStringField("new", "x");
	EXPECT_FALSE(Object.HasField("NEW"));
	EXPECT_TRUE(Copy.HasField("NEW"));
}

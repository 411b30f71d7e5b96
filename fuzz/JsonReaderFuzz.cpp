// The JSON reader on arbitrary text. Whatever it accepts must write out as text it accepts again to an equal
// value, and the written text must settle (a further read and write gives the same bytes). The typed getters are run over every
// field, since the services read answers through them.
#include "FuzzSupport.h"
#include "JsonMinimal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{
bool HasNegativeZero(const std::string& Text)
{
	for (size_t At = Text.find("-0"); At != std::string::npos; At = Text.find("-0", At + 1))
	{
		const char Next = At + 2 < Text.size() ? Text[At + 2] : ',';
		if (Next != '.' && Next != 'e' && Next != 'E' && (Next < '0' || Next > '9'))
		{
			return true;
		}
	}
	return false;
}

void ReadEveryWay(const std::shared_ptr<FJsonValue>& Value, int32 Depth)
{
	if (!Value || Depth > 64)
	{
		return;
	}
	std::string Text;
	double Double = 0.0;
	int64 Int64 = 0;
	uint64 UInt64 = 0;
	int32 Int32 = 0;
	uint8 UInt8 = 0;
	float Float = 0.0f;
	bool Bool = false;
	Value->TryGetString(Text);
	Value->TryGetNumber(Double);
	Value->TryGetNumber(Int64);
	Value->TryGetNumber(UInt64);
	Value->TryGetNumber(Int32);
	Value->TryGetNumber(UInt8);
	Value->TryGetNumber(Float);
	Value->TryGetBool(Bool);
	const FJsonArray* Array = nullptr;
	if (Value->TryGetArray(Array) && Array)
	{
		for (const std::shared_ptr<FJsonValue>& Element : *Array)
		{
			ReadEveryWay(Element, Depth + 1);
		}
	}
	const std::shared_ptr<FJsonObject>* Object = nullptr;
	if (Value->TryGetObject(Object) && Object && *Object)
	{
		for (const auto& Pair : (*Object)->Values)
		{
			const FJsonObject& O = **Object;
			O.TryGetStringField(Pair.Key, Text);
			O.TryGetNumberField(Pair.Key, Int64);
			O.TryGetNumberField(Pair.Key, UInt64);
			O.TryGetNumberField(Pair.Key, Int32);
			O.TryGetNumberField(Pair.Key, Double);
			O.TryGetBoolField(Pair.Key, Bool);
			std::vector<std::string> Strings;
			O.TryGetStringArrayField(Pair.Key, Strings);
			ReadEveryWay(Pair.Value, Depth + 1);
		}
	}
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
	std::shared_ptr<FJsonValue> Value;
	if (!FJsonSerializer::Deserialize(Text, Value))
	{
		return 0;
	}
	FUZZ_CHECK(Value != nullptr);
	ReadEveryWay(Value, 0);

	const std::string First = FJsonSerializer::ToString(Value, /*bCondensed=*/true);
	std::shared_ptr<FJsonValue> Again;
	FUZZ_CHECK(FJsonSerializer::Deserialize(First, Again));
	FUZZ_CHECK(FJsonValue::CompareEqual(*Value, *Again) || First.find("\xEF\xBF\xBD") != std::string::npos);
	// A negative zero prints as "-0", which reads back as the integer 0: equal, but printed differently, so
	// the text is a fixed point from the second write on.
	const std::string Second = FJsonSerializer::ToString(Again, true);
	std::shared_ptr<FJsonValue> Third;
	FUZZ_CHECK(FJsonSerializer::Deserialize(Second, Third));
	FUZZ_CHECK(FJsonSerializer::ToString(Third, true) == Second);
	FUZZ_CHECK(Second == First || HasNegativeZero(First));

	const std::string Pretty = FJsonSerializer::ToString(Value, /*bCondensed=*/false);
	std::shared_ptr<FJsonValue> FromPretty;
	FUZZ_CHECK(FJsonSerializer::Deserialize(Pretty, FromPretty));
	FUZZ_CHECK(FJsonValue::CompareEqual(*FromPretty, *Again));

	// The object and array entry points agree with the value one about what they accept.
	std::shared_ptr<FJsonObject> Object;
	FJsonArray Array;
	FUZZ_CHECK(FJsonSerializer::Deserialize(Text, Object) == (Value->GetType() == EJson::Object));
	FUZZ_CHECK(FJsonSerializer::Deserialize(Text, Array) == (Value->GetType() == EJson::Array));
	return 0;
}

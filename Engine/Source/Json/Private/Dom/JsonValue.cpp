/*
 * Implements the soft conversions between JSON value types, deep comparison, and the value nodes'
 * own reads. Small integer reads go through the 64-bit overloads and are then range-checked, and
 * the base 64-bit overloads go through double. Number and string nodes override those 64-bit reads
 * so that large integers do not lose digits in a double. The As* methods wrap the TryGet* ones and
 * return a neutral value when the read fails.
 */
#include "Dom/JsonValue.h"

#include "Dom/JsonObject.h"
#include "JsonText.h"
#include "Misc/StringUtils.h"

#include <limits>
#include <utility>

const char* LexToString(EJson Type)
{
	switch (Type)
	{
	case EJson::None: return "None";
	case EJson::Null: return "Null";
	case EJson::String: return "String";
	case EJson::Number: return "Number";
	case EJson::Boolean: return "Boolean";
	case EJson::Array: return "Array";
	case EJson::Object: return "Object";
	}
	// Reached only by a value outside the enumerators above, such as one cast from an integer.
	return "Unknown";
}

namespace
{
// Stores the value only if the read worked and the target can hold it. std::in_range compares by
// mathematical value, so 300 is refused for uint8 and 200 for int8, and OutNumber keeps its old
// content.
template <typename NarrowType, typename WideType>
bool Narrow(bool bRead, WideType Wide, NarrowType& OutNumber)
{
	if (!bRead || !std::in_range<NarrowType>(Wide))
	{
		return false;
	}
	OutNumber = static_cast<NarrowType>(Wide);
	return true;
}

template <typename SignedType>
bool ReadSigned(const FJsonValue& Value, SignedType& OutNumber)
{
	int64 Wide = 0;
	// Read in a statement of its own because Wide is passed by value below: with both in one
	// argument list, Wide could be copied before the read fills it.
	const bool bRead = Value.TryGetNumber(Wide);
	return Narrow(bRead, Wide, OutNumber);
}

template <typename UnsignedType>
bool ReadUnsigned(const FJsonValue& Value, UnsignedType& OutNumber)
{
	// Negative numbers already fail in the uint64 read, so Narrow only has to check the upper
	// bound.
	uint64 Wide = 0;
	const bool bRead = Value.TryGetNumber(Wide);
	return Narrow(bRead, Wide, OutNumber);
}
} // namespace

bool FJsonValue::TryGetNumber(float& OutNumber) const
{
	double Wide = 0.0;
	if (!TryGetNumber(Wide))
	{
		return false;
	}
	OutNumber = static_cast<float>(Wide);
	return true;
}

// Fallback for nodes without an exact integer read: takes the double, rounds half away from zero
// and refuses what does not fit. OutNumber is written only on success.
bool FJsonValue::TryGetNumber(int64& OutNumber) const
{
	double Wide = 0.0;
	if (!TryGetNumber(Wide))
	{
		return false;
	}
	const std::optional<int64> Value = JsonText::DoubleToInt64(Wide);
	if (Value)
	{
		OutNumber = *Value;
	}
	return Value.has_value();
}

bool FJsonValue::TryGetNumber(uint64& OutNumber) const
{
	double Wide = 0.0;
	if (!TryGetNumber(Wide))
	{
		return false;
	}
	const std::optional<uint64> Value = JsonText::DoubleToUInt64(Wide);
	if (Value)
	{
		OutNumber = *Value;
	}
	return Value.has_value();
}

bool FJsonValue::TryGetNumber(int32& OutNumber) const
{
	return ReadSigned(*this, OutNumber);
}
bool FJsonValue::TryGetNumber(int16& OutNumber) const
{
	return ReadSigned(*this, OutNumber);
}
bool FJsonValue::TryGetNumber(int8& OutNumber) const
{
	return ReadSigned(*this, OutNumber);
}
bool FJsonValue::TryGetNumber(uint32& OutNumber) const
{
	return ReadUnsigned(*this, OutNumber);
}
bool FJsonValue::TryGetNumber(uint16& OutNumber) const
{
	return ReadUnsigned(*this, OutNumber);
}
bool FJsonValue::TryGetNumber(uint8& OutNumber) const
{
	return ReadUnsigned(*this, OutNumber);
}

std::string FJsonValue::AsString() const
{
	std::string Result;
	TryGetString(Result);
	return Result;
}

double FJsonValue::AsNumber() const
{
	double Result = 0.0;
	TryGetNumber(Result);
	return Result;
}

bool FJsonValue::AsBool() const
{
	bool bResult = false;
	TryGetBool(bResult);
	return bResult;
}

const FJsonArray& FJsonValue::AsArray() const
{
	// Gives failed reads something to refer to that outlives the call.
	static const FJsonArray Empty;
	const FJsonArray* Array = nullptr;
	return TryGetArray(Array) ? *Array : Empty;
}

std::shared_ptr<FJsonObject> FJsonValue::AsObject() const
{
	const std::shared_ptr<FJsonObject>* Object = nullptr;
	return TryGetObject(Object) ? *Object : nullptr;
}

// Deep equality without soft conversion: the string "1" and the number 1 differ. Arrays compare by
// position and objects by name, both recursing into their children.
bool FJsonValue::CompareEqual(const FJsonValue& A, const FJsonValue& B)
{
	if (A.IsNull() && B.IsNull())
	{
		return true;
	}
	if (A.GetType() != B.GetType())
	{
		return false;
	}
	switch (A.GetType())
	{
	case EJson::String: return A.AsString() == B.AsString();
	case EJson::Boolean: return A.AsBool() == B.AsBool();
	case EJson::Number:
	{
		const auto& NumberA = static_cast<const FJsonValueNumber&>(A);
		const auto& NumberB = static_cast<const FJsonValueNumber&>(B);
		// Integers are compared as integers, since as doubles 9007199254740993 and
		// 9007199254740992 would look equal.
		if (NumberA.IsIntegral() && NumberB.IsIntegral())
		{
			int64 IntA = 0;
			int64 IntB = 0;
			if (NumberA.TryGetNumber(IntA) && NumberB.TryGetNumber(IntB))
			{
				return IntA == IntB;
			}
			uint64 UIntA = 0;
			uint64 UIntB = 0;
			// Reached when at least one side is above the int64 maximum. A negative partner fails
			// the unsigned read and so counts as different.
			return NumberA.TryGetNumber(UIntA) && NumberB.TryGetNumber(UIntB) && UIntA == UIntB;
		}
		// With a fractional kind on either side the doubles decide, so 1 equals 1.0, and NaN
		// equals nothing, itself included.
		return NumberA.AsNumber() == NumberB.AsNumber();
	}
	case EJson::Array:
	{
		const FJsonArray& ArrayA = A.AsArray();
		const FJsonArray& ArrayB = B.AsArray();
		if (ArrayA.size() != ArrayB.size())
		{
			return false;
		}
		for (size_t Index = 0; Index < ArrayA.size(); ++Index)
		{
			// A null pointer counts as a JSON null, and both flags must be known before the
			// elements are dereferenced.
			const bool bNullA = !ArrayA[Index] || ArrayA[Index]->IsNull();
			const bool bNullB = !ArrayB[Index] || ArrayB[Index]->IsNull();
			if (bNullA != bNullB || (!bNullA && !CompareEqual(*ArrayA[Index], *ArrayB[Index])))
			{
				return false;
			}
		}
		return true;
	}
	case EJson::Object:
	{
		const std::shared_ptr<FJsonObject> ObjectA = A.AsObject();
		const std::shared_ptr<FJsonObject> ObjectB = B.AsObject();
		if (!ObjectA || !ObjectB)
		{
			return ObjectA == ObjectB;
		}
		// With equal counts and unique names, finding each of A's names in B is enough; no second
		// pass from B is needed. Field order and letter case do not matter: {"a":1,"b":2} equals
		// {"B":2,"A":1}.
		if (ObjectA->Values.Num() != ObjectB->Values.Num())
		{
			return false;
		}
		for (const auto& [Name, Value] : ObjectA->Values)
		{
			const std::shared_ptr<FJsonValue>* Other = ObjectB->Values.Find(Name);
			if (!Other)
			{
				return false;
			}
			const bool bNullA = !Value || Value->IsNull();
			const bool bNullB = !*Other || (*Other)->IsNull();
			if (bNullA != bNullB || (!bNullA && !CompareEqual(*Value, **Other)))
			{
				return false;
			}
		}
		return true;
	}
	// Values of the same type with no content to compare are equal.
	default: return true;
	}
}

bool FJsonValueBoolean::TryGetString(std::string& OutString) const
{
	OutString = bValue ? "true" : "false";
	return true;
}

bool FJsonValueBoolean::TryGetBool(bool& OutBool) const
{
	OutBool = bValue;
	return true;
}

// Keeps the exact integer beside its double form, which rounds for magnitudes beyond 2^53.
FJsonValueNumber::FJsonValueNumber(int64 InValue)
	: FJsonValue(EJson::Number), Kind(EKind::Int64), DoubleValue(static_cast<double>(InValue)), IntValue(InValue)
{
}

// UInt64 is used only above the int64 maximum, so 5 passed as unsigned has the same kind as a
// signed 5. The methods below rely on this when they choose between IntValue and UIntValue.
FJsonValueNumber::FJsonValueNumber(uint64 InValue)
	: FJsonValue(EJson::Number), Kind(InValue > static_cast<uint64>(std::numeric_limits<int64>::max()) ? EKind::UInt64 : EKind::Int64),
	  DoubleValue(static_cast<double>(InValue)), IntValue(static_cast<int64>(InValue)), UIntValue(InValue)
{
}

bool FJsonValueNumber::TryGetString(std::string& OutString) const
{
	switch (Kind)
	{
	case EKind::Int64: OutString = std::to_string(IntValue); break;
	case EKind::UInt64: OutString = std::to_string(UIntValue); break;
	case EKind::Double: OutString = JsonText::FormatDouble(DoubleValue); break;
	}
	return true;
}

bool FJsonValueNumber::TryGetNumber(double& OutNumber) const
{
	OutNumber = DoubleValue;
	return true;
}

bool FJsonValueNumber::TryGetNumber(int64& OutNumber) const
{
	switch (Kind)
	{
	case EKind::Int64: OutNumber = IntValue; return true;
	// This kind is chosen only for values above the int64 maximum, so they cannot fit.
	case EKind::UInt64: return false;
	// The qualified call reaches the base version, which fetches the double and rounds it.
	// Unqualified, it would call this method again without end.
	case EKind::Double: return FJsonValue::TryGetNumber(OutNumber);
	}
	return false;
}

bool FJsonValueNumber::TryGetNumber(uint64& OutNumber) const
{
	switch (Kind)
	{
	case EKind::Int64:
		if (IntValue < 0)
		{
			return false;
		}
		OutNumber = static_cast<uint64>(IntValue);
		return true;
	case EKind::UInt64: OutNumber = UIntValue; return true;
	case EKind::Double: return FJsonValue::TryGetNumber(OutNumber);
	}
	return false;
}

bool FJsonValueString::TryGetString(std::string& OutString) const
{
	OutString = Value;
	return true;
}

bool FJsonValueString::TryGetNumber(double& OutNumber) const
{
	// The JsonText readers expect text that has passed this check, so it must come first in all
	// three overloads.
	if (!FStringUtils::IsNumeric(Value))
	{
		return false;
	}
	OutNumber = JsonText::NumericToDouble(Value);
	return true;
}

bool FJsonValueString::TryGetNumber(int64& OutNumber) const
{
	if (!FStringUtils::IsNumeric(Value))
	{
		return false;
	}
	// Parsed from the digits rather than through a double, so "9007199254740993" stays exact.
	const std::optional<int64> Parsed = JsonText::NumericToInt64(Value);
	if (Parsed)
	{
		OutNumber = *Parsed;
	}
	return Parsed.has_value();
}

bool FJsonValueString::TryGetNumber(uint64& OutNumber) const
{
	if (!FStringUtils::IsNumeric(Value))
	{
		return false;
	}
	const std::optional<uint64> Parsed = JsonText::NumericToUInt64(Value);
	if (Parsed)
	{
		OutNumber = *Parsed;
	}
	return Parsed.has_value();
}

bool FJsonValueArray::TryGetArray(const FJsonArray*& OutArray) const
{
	// Points into this node, so the result is valid only while the node lives.
	OutArray = &Value;
	return true;
}

// Replacing null with an empty object means a node starts out with an object that readers can
// dereference.
FJsonValueObject::FJsonValueObject(std::shared_ptr<FJsonObject> InValue)
	: FJsonValue(EJson::Object), Value(InValue ? std::move(InValue) : std::make_shared<FJsonObject>())
{
}

bool FJsonValueObject::TryGetObject(const std::shared_ptr<FJsonObject>*& OutObject) const
{
	OutObject = &Value;
	return true;
}

// JSON values: null, boolean, number, string, array, object. Shared immutable-ish nodes owned through
// std::shared_ptr; the typed TryGet* accessors fail softly (false, output untouched) instead of asserting, and
// convert as the game code reads them (numbers and booleans give their text, numeric strings give
// numbers). Integral numbers keep their exact 64-bit value. Not thread-safe for writers; readers may share.
#pragma once

#include "CoreTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class FJsonObject;
class FJsonValue;

// Elements of a JSON array.
using FJsonArray = std::vector<std::shared_ptr<FJsonValue>>;

enum class EJson : uint8
{
	None,
	Null,
	String,
	Number,
	Boolean,
	Array,
	Object
};

const char* LexToString(EJson Type);

class FJsonValue
{
public:
	virtual ~FJsonValue() = default;

	EJson GetType() const { return Type; }
	bool IsNull() const { return Type == EJson::Null || Type == EJson::None; }

	// Strings as they are; numbers as their shortest exact text ("5", "-12", "0.1"); booleans as "true"/"false".
	virtual bool TryGetString(std::string& OutString) const { return false; }
	// Numbers; strings that pass the "is numeric" test (optional sign, digits, at most one '.').
	virtual bool TryGetNumber(double& OutNumber) const { return false; }
	bool TryGetNumber(float& OutNumber) const;
	// Integral numbers exactly; other numbers rounded half away from zero when in range; numeric strings as
	// decimal integers. False when the value does not fit the type.
	virtual bool TryGetNumber(int64& OutNumber) const;
	virtual bool TryGetNumber(uint64& OutNumber) const;
	bool TryGetNumber(int32& OutNumber) const;
	bool TryGetNumber(uint32& OutNumber) const;
	bool TryGetNumber(int16& OutNumber) const;
	bool TryGetNumber(uint16& OutNumber) const;
	bool TryGetNumber(int8& OutNumber) const;
	bool TryGetNumber(uint8& OutNumber) const;
	// Booleans only.
	virtual bool TryGetBool(bool& OutBool) const { return false; }
	virtual bool TryGetArray(const FJsonArray*& OutArray) const { return false; }
	virtual bool TryGetObject(const std::shared_ptr<FJsonObject>*& OutObject) const { return false; }

	// Neutral values when the conversion fails: "", 0, false, an empty array, null.
	std::string AsString() const;
	double AsNumber() const;
	bool AsBool() const;
	const FJsonArray& AsArray() const;
	std::shared_ptr<FJsonObject> AsObject() const;

	// Deep comparison; field names without regard to case, numbers by value.
	static bool CompareEqual(const FJsonValue& A, const FJsonValue& B);

protected:
	explicit FJsonValue(EJson InType) : Type(InType) {}

	EJson Type;
};

class FJsonValueNull final : public FJsonValue
{
public:
	FJsonValueNull() : FJsonValue(EJson::Null) {}
};

class FJsonValueBoolean final : public FJsonValue
{
public:
	explicit FJsonValueBoolean(bool bInValue) : FJsonValue(EJson::Boolean), bValue(bInValue) {}

	bool TryGetString(std::string& OutString) const override;
	bool TryGetBool(bool& OutBool) const override;
	bool GetValue() const { return bValue; }

private:
	bool bValue;
};

class FJsonValueNumber final : public FJsonValue
{
public:
	enum class EKind : uint8
	{
		Double,
		Int64,
		// Integers from 2^63 to 2^64 - 1.
		UInt64
	};

	explicit FJsonValueNumber(double InValue) : FJsonValue(EJson::Number), Kind(EKind::Double), DoubleValue(InValue) {}
	explicit FJsonValueNumber(int64 InValue);
	explicit FJsonValueNumber(uint64 InValue);
	explicit FJsonValueNumber(int32 InValue) : FJsonValueNumber(static_cast<int64>(InValue)) {}
	explicit FJsonValueNumber(uint32 InValue) : FJsonValueNumber(static_cast<int64>(InValue)) {}
	explicit FJsonValueNumber(float InValue) : FJsonValueNumber(static_cast<double>(InValue)) {}

	bool TryGetString(std::string& OutString) const override;
	bool TryGetNumber(double& OutNumber) const override;
	bool TryGetNumber(int64& OutNumber) const override;
	bool TryGetNumber(uint64& OutNumber) const override;
	using FJsonValue::TryGetNumber;

	EKind GetKind() const { return Kind; }
	// True when the value was written (or set) as an integer and is held exactly.
	bool IsIntegral() const { return Kind != EKind::Double; }
	double GetDouble() const { return DoubleValue; }

private:
	EKind Kind;
	double DoubleValue = 0.0;
	int64 IntValue = 0;
	uint64 UIntValue = 0;
};

class FJsonValueString final : public FJsonValue
{
public:
	explicit FJsonValueString(std::string InValue) : FJsonValue(EJson::String), Value(std::move(InValue)) {}

	bool TryGetString(std::string& OutString) const override;
	bool TryGetNumber(double& OutNumber) const override;
	bool TryGetNumber(int64& OutNumber) const override;
	bool TryGetNumber(uint64& OutNumber) const override;
	using FJsonValue::TryGetNumber;

	const std::string& GetValue() const { return Value; }

private:
	std::string Value;
};

class FJsonValueArray final : public FJsonValue
{
public:
	explicit FJsonValueArray(FJsonArray InValue) : FJsonValue(EJson::Array), Value(std::move(InValue)) {}

	bool TryGetArray(const FJsonArray*& OutArray) const override;
	const FJsonArray& GetValue() const { return Value; }

private:
	FJsonArray Value;
};

class FJsonValueObject final : public FJsonValue
{
public:
	explicit FJsonValueObject(std::shared_ptr<FJsonObject> InValue);

	bool TryGetObject(const std::shared_ptr<FJsonObject>*& OutObject) const override;
	const std::shared_ptr<FJsonObject>& GetValue() const { return Value; }

private:
	std::shared_ptr<FJsonObject> Value;
};

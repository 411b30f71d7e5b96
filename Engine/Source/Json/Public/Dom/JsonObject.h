// A JSON object with the lookups the game code relies on: fields in insertion order, names compared without regard to
// ASCII letter case, Set* replacing an existing field where it stands. Get* give neutral values and TryGet* report
// false when a field is absent or cannot be read as the asked type (see FJsonValue for the soft conversions). Safe to
// read from several threads at once; writes need the caller's exclusion.
#pragma once

#include "CoreTypes.h"
#include "Dom/JsonValue.h"
#include "Containers/OrderedMap.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class FJsonObject
{
public:
	// Fields in insertion order, names compared without regard to case; setting an existing name replaces its
	// value (and its spelling) where it stands. Iterate as pairs (Key, Value); do not change keys through it.
	TCaseInsensitiveOrderedMap<std::shared_ptr<FJsonValue>> Values;

	// Null when absent.
	std::shared_ptr<FJsonValue> TryGetField(std::string_view FieldName) const;
	bool HasField(std::string_view FieldName) const { return Values.Contains(std::string(FieldName)); }
	// True when the field exists and holds that type (EJson::Null matches a JSON null).
	bool HasTypedField(std::string_view FieldName, EJson Type) const;
	template <EJson Type>
	bool HasTypedField(std::string_view FieldName) const
	{
		return HasTypedField(FieldName, Type);
	}

	// A null Value stores a JSON null.
	void SetField(std::string_view FieldName, std::shared_ptr<FJsonValue> Value);
	bool RemoveField(std::string_view FieldName) { return Values.Remove(std::string(FieldName)) > 0; }

	std::string GetStringField(std::string_view FieldName) const;
	double GetNumberField(std::string_view FieldName) const;
	int32 GetIntegerField(std::string_view FieldName) const;
	bool GetBoolField(std::string_view FieldName) const;
	// Null when absent or not an object.
	std::shared_ptr<FJsonObject> GetObjectField(std::string_view FieldName) const;
	// Empty when absent or not an array.
	const FJsonArray& GetArrayField(std::string_view FieldName) const;

	bool TryGetStringField(std::string_view FieldName, std::string& OutString) const;
	bool TryGetNumberField(std::string_view FieldName, double& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, float& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, int64& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, uint64& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, int32& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, uint32& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, int16& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, uint16& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, int8& OutNumber) const;
	bool TryGetNumberField(std::string_view FieldName, uint8& OutNumber) const;
	bool TryGetBoolField(std::string_view FieldName, bool& OutBool) const;
	bool TryGetObjectField(std::string_view FieldName, std::shared_ptr<FJsonObject>& OutObject) const;
	// Points into this object; valid while the field is not replaced or removed.
	bool TryGetObjectField(std::string_view FieldName, const std::shared_ptr<FJsonObject>*& OutObject) const;
	bool TryGetArrayField(std::string_view FieldName, const FJsonArray*& OutArray) const;
	// Every element read as a string (numbers and booleans converted); false when any element is not.
	bool TryGetStringArrayField(std::string_view FieldName, std::vector<std::string>& OutArray) const;

	void SetStringField(std::string_view FieldName, std::string Value);
	void SetNumberField(std::string_view FieldName, double Value);
	// Integers keep their exact value.
	template <typename IntegerType>
		requires(std::is_integral_v<IntegerType> && !std::is_same_v<IntegerType, bool>)
	void SetNumberField(std::string_view FieldName, IntegerType Value)
	{
		if constexpr (std::is_signed_v<IntegerType>)
		{
			SetField(FieldName, std::make_shared<FJsonValueNumber>(static_cast<int64>(Value)));
		}
		else
		{
			SetField(FieldName, std::make_shared<FJsonValueNumber>(static_cast<uint64>(Value)));
		}
	}
	void SetBoolField(std::string_view FieldName, bool bValue);
	void SetObjectField(std::string_view FieldName, std::shared_ptr<FJsonObject> Object);
	void SetArrayField(std::string_view FieldName, FJsonArray Array);
	void SetNullField(std::string_view FieldName);

private:
	template <typename NumberType>
	bool TryGetNumberFieldImpl(std::string_view FieldName, NumberType& OutNumber) const;
};

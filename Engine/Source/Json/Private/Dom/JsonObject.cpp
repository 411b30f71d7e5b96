/*
 * Reads and writes the named fields held in Values. The typed setters wrap their argument in a
 * value node and pass it to SetField, which puts a JSON null node in place of a null pointer. The
 * readers find the node by name and leave the conversion to its own TryGet* method, so a missing
 * field and an unreadable one both come back as false. The plain getters start from a neutral
 * value, call the matching TryGet* and ignore its outcome.
 */
#include "Dom/JsonObject.h"

std::shared_ptr<FJsonValue> FJsonObject::TryGetField(std::string_view FieldName) const
{
	// The map is keyed by std::string, so each lookup builds a temporary key from the view.
	const std::shared_ptr<FJsonValue>* Found = Values.Find(std::string(FieldName));
	return Found ? *Found : nullptr;
}

// Compares the stored type only, with no soft conversion: a field holding the string "5" is not a
// Number here, although TryGetNumberField reads it as 5.
bool FJsonObject::HasTypedField(std::string_view FieldName, EJson Type) const
{
	const std::shared_ptr<FJsonValue>* Found = Values.Find(std::string(FieldName));
	return Found && *Found && (*Found)->GetType() == Type;
}

void FJsonObject::SetField(std::string_view FieldName, std::shared_ptr<FJsonValue> Value)
{
	// Readers still test for null pointers because Values is public and can be filled without
	// passing through here.
	Values.Add(std::string(FieldName), Value ? std::move(Value) : std::make_shared<FJsonValueNull>());
}

std::string FJsonObject::GetStringField(std::string_view FieldName) const
{
	std::string Result;
	TryGetStringField(FieldName, Result);
	return Result;
}

double FJsonObject::GetNumberField(std::string_view FieldName) const
{
	double Result = 0.0;
	TryGetNumberField(FieldName, Result);
	return Result;
}

// The int32 target selects the rounding and range-checked read: 2.5 gives 3, while 3000000000 does
// not fit and gives 0, the same as a missing field.
int32 FJsonObject::GetIntegerField(std::string_view FieldName) const
{
	int32 Result = 0;
	TryGetNumberField(FieldName, Result);
	return Result;
}

bool FJsonObject::GetBoolField(std::string_view FieldName) const
{
	bool bResult = false;
	TryGetBoolField(FieldName, bResult);
	return bResult;
}

std::shared_ptr<FJsonObject> FJsonObject::GetObjectField(std::string_view FieldName) const
{
	const std::shared_ptr<FJsonObject>* Object = nullptr;
	// Returns a copy of the shared_ptr, so the caller keeps the object alive even if the field is
	// later replaced.
	return TryGetObjectField(FieldName, Object) ? *Object : nullptr;
}

const FJsonArray& FJsonObject::GetArrayField(std::string_view FieldName) const
{
	// A reference must be returned even on failure, so misses share this one static array. On
	// success the reference points into the field's node and lasts only as long as that node.
	static const FJsonArray Empty;
	const FJsonArray* Array = nullptr;
	return TryGetArrayField(FieldName, Array) ? *Array : Empty;
}

bool FJsonObject::TryGetStringField(std::string_view FieldName, std::string& OutString) const
{
	const std::shared_ptr<FJsonValue> Field = TryGetField(FieldName);
	return Field && Field->TryGetString(OutString);
}

// The type of OutNumber picks the FJsonValue::TryGetNumber overload, and with it the rounding and
// range rules. The body lives in this source file, so the public overloads below are what makes it
// usable from elsewhere.
template <typename NumberType>
bool FJsonObject::TryGetNumberFieldImpl(std::string_view FieldName, NumberType& OutNumber) const
{
	const std::shared_ptr<FJsonValue> Field = TryGetField(FieldName);
	return Field && Field->TryGetNumber(OutNumber);
}

bool FJsonObject::TryGetNumberField(std::string_view FieldName, double& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, float& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, int64& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, uint64& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, int32& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, uint32& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, int16& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, uint16& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, int8& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}
bool FJsonObject::TryGetNumberField(std::string_view FieldName, uint8& OutNumber) const
{
	return TryGetNumberFieldImpl(FieldName, OutNumber);
}

bool FJsonObject::TryGetBoolField(std::string_view FieldName, bool& OutBool) const
{
	const std::shared_ptr<FJsonValue> Field = TryGetField(FieldName);
	return Field && Field->TryGetBool(OutBool);
}

bool FJsonObject::TryGetObjectField(std::string_view FieldName, std::shared_ptr<FJsonObject>& OutObject) const
{
	// Reading into a local pointer first leaves OutObject untouched when the field is missing or
	// not an object.
	const std::shared_ptr<FJsonObject>* Object = nullptr;
	if (!TryGetObjectField(FieldName, Object))
	{
		return false;
	}
	// Shares ownership, unlike the pointer overload, so the result outlives a change to the field.
	OutObject = *Object;
	return true;
}

bool FJsonObject::TryGetObjectField(std::string_view FieldName, const std::shared_ptr<FJsonObject>*& OutObject) const
{
	const std::shared_ptr<FJsonValue>* Field = Values.Find(std::string(FieldName));
	return Field && *Field && (*Field)->TryGetObject(OutObject);
}

bool FJsonObject::TryGetArrayField(std::string_view FieldName, const FJsonArray*& OutArray) const
{
	// OutArray is aimed at the array inside the node, so no elements are copied.
	const std::shared_ptr<FJsonValue>* Field = Values.Find(std::string(FieldName));
	return Field && *Field && (*Field)->TryGetArray(OutArray);
}

bool FJsonObject::TryGetStringArrayField(std::string_view FieldName, std::vector<std::string>& OutArray) const
{
	const FJsonArray* Array = nullptr;
	if (!TryGetArrayField(FieldName, Array))
	{
		return false;
	}
	// Gathered aside so that one unreadable element leaves OutArray as it was. An empty source
	// array succeeds and replaces OutArray with an empty list.
	std::vector<std::string> Strings;
	Strings.reserve(Array->size());
	for (const std::shared_ptr<FJsonValue>& Element : *Array)
	{
		std::string Text;
		if (!Element || !Element->TryGetString(Text))
		{
			return false;
		}
		Strings.push_back(std::move(Text));
	}
	OutArray = std::move(Strings);
	return true;
}

void FJsonObject::SetStringField(std::string_view FieldName, std::string Value)
{
	SetField(FieldName, std::make_shared<FJsonValueString>(std::move(Value)));
}

void FJsonObject::SetNumberField(std::string_view FieldName, double Value)
{
	// Takes floating-point values. Integer arguments go to the template in the header, which keeps
	// 9007199254740993 exact where a double would hold 9007199254740992.
	SetField(FieldName, std::make_shared<FJsonValueNumber>(Value));
}

void FJsonObject::SetBoolField(std::string_view FieldName, bool bValue)
{
	SetField(FieldName, std::make_shared<FJsonValueBoolean>(bValue));
}

void FJsonObject::SetObjectField(std::string_view FieldName, std::shared_ptr<FJsonObject> Object)
{
	// Must be caught before the node is built: the FJsonValueObject constructor turns a null
	// pointer into an empty object, so the field would be written as {} instead of null.
	if (!Object)
	{
		SetNullField(FieldName);
		return;
	}
	SetField(FieldName, std::make_shared<FJsonValueObject>(std::move(Object)));
}

void FJsonObject::SetArrayField(std::string_view FieldName, FJsonArray Array)
{
	SetField(FieldName, std::make_shared<FJsonValueArray>(std::move(Array)));
}

void FJsonObject::SetNullField(std::string_view FieldName)
{
	SetField(FieldName, std::make_shared<FJsonValueNull>());
}

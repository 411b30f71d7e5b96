// Reading and writing JSON text. Deserialize never throws and never reads past its input: malformed text,
// input over the size limit and nesting over the depth limit give false (the reader says why). Serialize
// escapes per RFC 8259 (quotes, backslash, control characters; UTF-8 passed through, invalid bytes replaced by
// U+FFFD), prints integral numbers without a fraction and non-finite numbers as null. Any thread.
#pragma once

#include "CoreTypes.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonWriter.h"

#include <memory>
#include <string>
#include <string_view>

class FJsonSerializer
{
public:
	// The text must hold exactly one object (one array, one value), surrounded by whitespace only.
	// OutObject/OutArray/OutValue are set only on success. Duplicate names: the later value wins.
	static bool Deserialize(FJsonReader& Reader, std::shared_ptr<FJsonObject>& OutObject);
	static bool Deserialize(FJsonReader& Reader, FJsonArray& OutArray);
	static bool Deserialize(FJsonReader& Reader, std::shared_ptr<FJsonValue>& OutValue);
	template <typename OutType>
	static bool Deserialize(const std::shared_ptr<TJsonReader<char>>& Reader, OutType& Out)
	{
		return Reader && Deserialize(static_cast<FJsonReader&>(*Reader), Out);
	}
	template <typename OutType>
	static bool Deserialize(std::string_view Text, OutType& Out)
	{
		FJsonReader Reader(Text);
		return Deserialize(Reader, Out);
	}

	// Appends to the writer's string. False (nothing written) for a null object or value.
	static bool Serialize(const std::shared_ptr<FJsonObject>& Object, FJsonWriter& Writer);
	static bool Serialize(const FJsonArray& Array, FJsonWriter& Writer);
	static bool Serialize(const std::shared_ptr<FJsonValue>& Value, FJsonWriter& Writer);
	template <typename InType, typename WriterType>
	static bool Serialize(const InType& In, const std::shared_ptr<WriterType>& Writer)
	{
		return Writer && Serialize(In, static_cast<FJsonWriter&>(*Writer));
	}

	// Convenience: the text of Object alone (pretty unless bCondensed); empty for null.
	static std::string ToString(const std::shared_ptr<FJsonObject>& Object, bool bCondensed = false);
	static std::string ToString(const std::shared_ptr<FJsonValue>& Value, bool bCondensed = false);
};

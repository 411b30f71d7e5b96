/*
 * Converts between JSON text and the value tree. Reading checks the limits, parses with simdjson,
 * then copies the result into nodes of our own while the parser's buffers still hold it; the
 * caller's output is assigned last, so a failed read leaves it unchanged. Writing walks the tree
 * recursively and appends to the writer's string, with AppendValue choosing the form for each type
 * and passing containers back to AppendObject and AppendArray. Read failures are reported through
 * the reader's message and a false result.
 */
#include "Serialization/JsonSerializer.h"

#include "JsonText.h"

#include <simdjson.h>

#include <cmath>
#include <exception>
#include <new>

namespace
{
// Parsers keep their buffers between reads; past this size a read gets a parser of its own so one big
// answer does not pin its memory to a thread for good.
constexpr size_t ReusedParserMaxBytes = 1024 * 1024;

// Copies a simdjson tree into value nodes while counting nesting. A null result means failure and
// stops the whole conversion; a JSON null has a node of its own and is not confused with it. Use
// one converter per read, since bDepthExceeded is never reset.
class FDomConverter
{
public:
	explicit FDomConverter(int32 InMaxDepth) : MaxDepth(InMaxDepth) {}

	// Depth is the number of containers around Element, so a root starts at 0.
	std::shared_ptr<FJsonValue> Convert(simdjson::dom::element Element, int32 Depth)
	{
		switch (Element.type())
		{
		case simdjson::dom::element_type::ARRAY:
		{
			// With a limit of 1, [1] passes, but in [[1]] the inner array would be level 2 and is
			// refused. Scalars add no level.
			if (Depth + 1 > MaxDepth)
			{
				bDepthExceeded = true;
				return nullptr;
			}
			FJsonArray Elements;
			// The unchecked access is valid because the switch has already established the type,
			// as in the other cases.
			simdjson::dom::array Array = Element.get_array().value_unsafe();
			Elements.reserve(Array.size());
			for (simdjson::dom::element Child : Array)
			{
				std::shared_ptr<FJsonValue> Value = Convert(Child, Depth + 1);
				if (!Value)
				{
					return nullptr;
				}
				Elements.push_back(std::move(Value));
			}
			return std::make_shared<FJsonValueArray>(std::move(Elements));
		}
		case simdjson::dom::element_type::OBJECT:
		{
			// ConvertObject expects the object's own level, not the number of containers around
			// it, hence the increment.
			std::shared_ptr<FJsonObject> Object = ConvertObject(Element.get_object().value_unsafe(), Depth + 1);
			return Object ? std::make_shared<FJsonValueObject>(std::move(Object)) : nullptr;
		}
		case simdjson::dom::element_type::INT64:
			return std::make_shared<FJsonValueNumber>(static_cast<int64>(Element.get_int64().value_unsafe()));
		// simdjson reports this type only for integers above the int64 range, so both integer
		// cases keep the exact value.
		case simdjson::dom::element_type::UINT64:
			return std::make_shared<FJsonValueNumber>(static_cast<uint64>(Element.get_uint64().value_unsafe()));
		case simdjson::dom::element_type::DOUBLE: return std::make_shared<FJsonValueNumber>(Element.get_double().value_unsafe());
		case simdjson::dom::element_type::STRING:
			// Copied because the view points into the parser's buffers, which the next read
			// reuses.
			return std::make_shared<FJsonValueString>(std::string(Element.get_string().value_unsafe()));
		case simdjson::dom::element_type::BOOL: return std::make_shared<FJsonValueBoolean>(Element.get_bool().value_unsafe());
		case simdjson::dom::element_type::NULL_VALUE: return std::make_shared<FJsonValueNull>();
		}
		return nullptr;
	}

	std::shared_ptr<FJsonObject> ConvertObject(simdjson::dom::object Source, int32 Depth)
	{
		// Checked here rather than in Convert because an object root comes in directly, with Depth
		// 1.
		if (Depth > MaxDepth)
		{
			bDepthExceeded = true;
			return nullptr;
		}
		auto Object = std::make_shared<FJsonObject>();
		for (simdjson::dom::key_value_pair Field : Source)
		{
			// Passes Depth unchanged: it already counts this object, which is what Convert expects
			// for a child.
			std::shared_ptr<FJsonValue> Value = Convert(Field.value, Depth);
			if (!Value)
			{
				return nullptr;
			}
			// A repeated name overwrites the earlier value in its original position. Names
			// differing only in case collide as well, so {"a":1,"A":2} becomes one field holding
			// 2.
			Object->SetField(Field.key, std::move(Value));
		}
		return Object;
	}

	// Lets ParseText tell a depth failure from a wrong root type, since both arrive as a plain
	// false.
	bool bDepthExceeded = false;

private:
	const int32 MaxDepth;
};

// Parses the reader's text into a simdjson element and hands it to Consume while the parser's buffers are
// alive. Any failure sets the reader's message and gives false.
template <typename ConsumerType>
bool ParseText(FJsonReader& Reader, ConsumerType&& Consume)
{
	const std::string& Text = Reader.GetText();
	const FJsonReadLimits& Limits = Reader.GetLimits();
	// Clears the message of an earlier read, so a success does not leave an old error behind.
	Reader.SetErrorMessage({});
	if (Text.size() > Limits.MaxInputBytes)
	{
		Reader.SetErrorMessage(
			"input of " + std::to_string(Text.size()) + " bytes exceeds the limit of " + std::to_string(Limits.MaxInputBytes));
		return false;
	}
	// Checked before the conversion to size_t, where a negative value would wrap. A limit of 0 is
	// valid and admits only scalar roots.
	if (Limits.MaxDepth < 0)
	{
		Reader.SetErrorMessage("negative depth limit");
		return false;
	}
	try
	{
		// One parser per thread needs no locking. The parsed elements refer to its buffers, so
		// Consume must copy what it keeps and must not start another read.
		thread_local simdjson::dom::parser ReusedParser;
		std::unique_ptr<simdjson::dom::parser> OwnParser;
		simdjson::dom::parser* Parser = &ReusedParser;
		if (Text.size() > ReusedParserMaxBytes)
		{
			OwnParser = std::make_unique<simdjson::dom::parser>();
			Parser = OwnParser.get();
		}
		// Our own converter enforces the exact limit; the parser's bound only keeps its stack small.
		const size_t ParserDepth = static_cast<size_t>(Limits.MaxDepth) + 2;
		// Allocates only when the depth setting changed or the text outgrew the buffers, so
		// repeated small reads under the same limits reuse the memory. The minimum of 64 avoids a
		// zero-sized request for empty text.
		if (Parser->max_depth() != ParserDepth || Parser->capacity() < Text.size())
		{
			if (const simdjson::error_code Error = Parser->allocate(std::max<size_t>(Text.size(), 64), ParserDepth))
			{
				Reader.SetErrorMessage(simdjson::error_message(Error));
				return false;
			}
		}
		simdjson::dom::element Root;
		// Ties the reader's padding constant to what simdjson needs, so a library update that
		// raises the need fails at build time.
		static_assert(FJsonReader::TextPadding >= simdjson::SIMDJSON_PADDING);
		// simdjson reads in blocks that may run past the end of the text. If the string has enough
		// spare capacity it is parsed in place; otherwise the last argument to parse makes
		// simdjson work on a padded copy.
		const bool bPadded = Text.capacity() - Text.size() >= simdjson::SIMDJSON_PADDING;
		if (const simdjson::error_code Error = Parser->parse(Text.data(), Text.size(), !bPadded).get(Root))
		{
			// Uses the same wording as the converter's own depth failure, so callers see one
			// message whichever check fires first.
			Reader.SetErrorMessage(Error == simdjson::DEPTH_ERROR ? "nesting exceeds the depth limit" : simdjson::error_message(Error));
			return false;
		}
		FDomConverter Converter(Limits.MaxDepth);
		if (!Consume(Root, Converter))
		{
			Reader.SetErrorMessage(Converter.bDepthExceeded ? "nesting exceeds the depth limit" : "unexpected top-level type");
			return false;
		}
		if (ReusedParser.capacity() > ReusedParserMaxBytes)
		{
			ReusedParser = simdjson::dom::parser();
		}
		return true;
	}
	catch (const std::bad_alloc&)
	{
		// This handler must precede the general one, because bad_alloc derives from std::exception
		// and would be caught there instead.
		Reader.SetErrorMessage("out of memory");
	}
	catch (const std::exception& Error)
	{
		Reader.SetErrorMessage(Error.what());
	}
	return false;
}

void AppendIndent(std::string& Out, int32 Depth)
{
	Out.push_back('\n');
	Out.append(static_cast<size_t>(Depth), '\t');
}

// Length of the well-formed UTF-8 sequence at Text[Index], or 0 (overlong forms, surrogates, values past
// U+10FFFF, truncated or stray continuation bytes).
size_t Utf8SequenceLength(std::string_view Text, size_t Index)
{
	// char may be signed, which would make bytes from 0x80 up negative and break the range tests
	// below.
	const auto Byte = [&Text](size_t At) { return static_cast<uint8>(Text[At]); };
	const uint8 Lead = Byte(Index);
	const size_t Remaining = Text.size() - Index;
	auto IsContinuation = [&](size_t At) { return (Byte(At) & 0xC0) == 0x80; };
	if (Lead < 0x80)
	{
		return 1;
	}
	// Starts at C2 because C0 and C1 could only begin overlong forms of ASCII characters.
	if (Lead >= 0xC2 && Lead <= 0xDF)
	{
		return Remaining >= 2 && IsContinuation(Index + 1) ? 2 : 0;
	}
	if (Lead >= 0xE0 && Lead <= 0xEF)
	{
		// The length is tested first, so the continuation checks never read past the end of the
		// text.
		if (Remaining < 3 || !IsContinuation(Index + 1) || !IsContinuation(Index + 2))
		{
			return 0;
		}
		const uint8 Second = Byte(Index + 1);
		// After E0, a second byte below A0 would encode something under U+0800, which fits in two
		// bytes. After ED, A0 and above would give the surrogates from U+D800.
		if ((Lead == 0xE0 && Second < 0xA0) || (Lead == 0xED && Second >= 0xA0))
		{
			return 0;
		}
		return 3;
	}
	if (Lead >= 0xF0 && Lead <= 0xF4)
	{
		if (Remaining < 4 || !IsContinuation(Index + 1) || !IsContinuation(Index + 2) || !IsContinuation(Index + 3))
		{
			return 0;
		}
		const uint8 Second = Byte(Index + 1);
		// After F0, a second byte below 90 would encode something under U+10000; after F4, 90 and
		// above would exceed U+10FFFF.
		if ((Lead == 0xF0 && Second < 0x90) || (Lead == 0xF4 && Second >= 0x90))
		{
			return 0;
		}
		return 4;
	}
	// Left over are stray continuation bytes, C0, C1 and F5 to FF, none of which can start a
	// sequence.
	return 0;
}

// Writes a quoted JSON string that is valid UTF-8 whatever bytes come in. Well-formed multi-byte
// characters are copied as they are, not escaped.
void AppendString(std::string& Out, std::string_view Text)
{
	static constexpr char Hex[] = "0123456789abcdef";
	Out.push_back('"');
	for (size_t Index = 0; Index < Text.size();)
	{
		const char Character = Text[Index];
		const uint8 Byte = static_cast<uint8>(Character);
		if (Byte >= 0x80)
		{
			const size_t Length = Utf8SequenceLength(Text, Index);
			if (Length == 0)
			{
				// These bytes are U+FFFD, the replacement character. Only one input byte is
				// skipped, so valid text right after a bad byte survives; a text ending in the
				// cut-off sequence E2 82 gives two replacements.
				Out.append("\xEF\xBF\xBD");
				++Index;
			}
			else
			{
				Out.append(Text.substr(Index, Length));
				Index += Length;
			}
			// Index has already moved past the sequence, so the increment at the end of the loop
			// must be skipped.
			continue;
		}
		switch (Character)
		{
		case '"': Out.append("\\\""); break;
		case '\\': Out.append("\\\\"); break;
		case '\b': Out.append("\\b"); break;
		case '\f': Out.append("\\f"); break;
		case '\n': Out.append("\\n"); break;
		case '\r': Out.append("\\r"); break;
		case '\t': Out.append("\\t"); break;
		default:
			if (Byte < 0x20)
			{
				Out.append("\\u00");
				Out.push_back(Hex[Byte >> 4]);
				Out.push_back(Hex[Byte & 0xF]);
			}
			else
			{
				Out.push_back(Character);
			}
		}
		++Index;
	}
	Out.push_back('"');
}

// Declared ahead because containers and values call each other.
void AppendValue(std::string& Out, const FJsonValue* Value, bool bPretty, int32 Depth);

void AppendObject(std::string& Out, const FJsonObject& Object, bool bPretty, int32 Depth)
{
	// An empty object stays {} in pretty mode too, with no line break between the braces.
	if (Object.Values.IsEmpty())
	{
		Out.append("{}");
		return;
	}
	Out.push_back('{');
	bool bFirst = true;
	for (const auto& [Name, Value] : Object.Values)
	{
		if (!bFirst)
		{
			Out.push_back(',');
		}
		bFirst = false;
		if (bPretty)
		{
			// Fields sit one level deeper than the braces; the closing brace returns to Depth.
			AppendIndent(Out, Depth + 1);
		}
		AppendString(Out, Name);
		Out.append(bPretty ? ": " : ":");
		AppendValue(Out, Value.get(), bPretty, Depth + 1);
	}
	if (bPretty)
	{
		AppendIndent(Out, Depth);
	}
	Out.push_back('}');
}

void AppendArray(std::string& Out, const FJsonArray& Array, bool bPretty, int32 Depth)
{
	if (Array.empty())
	{
		Out.append("[]");
		return;
	}
	Out.push_back('[');
	bool bFirst = true;
	for (const std::shared_ptr<FJsonValue>& Element : Array)
	{
		if (!bFirst)
		{
			Out.push_back(',');
		}
		bFirst = false;
		if (bPretty)
		{
			AppendIndent(Out, Depth + 1);
		}
		// The raw pointer may be null; AppendValue writes that as null, so the array keeps its
		// length and positions.
		AppendValue(Out, Element.get(), bPretty, Depth + 1);
	}
	if (bPretty)
	{
		AppendIndent(Out, Depth);
	}
	Out.push_back(']');
}

void AppendNumber(std::string& Out, const FJsonValueNumber& Number)
{
	switch (Number.GetKind())
	{
	case FJsonValueNumber::EKind::Int64:
	{
		int64 Value = 0;
		// The result can be ignored: a read that matches the number's own kind does not fail. The
		// same holds for the unsigned case.
		Number.TryGetNumber(Value);
		Out.append(std::to_string(Value));
		return;
	}
	case FJsonValueNumber::EKind::UInt64:
	{
		uint64 Value = 0;
		Number.TryGetNumber(Value);
		Out.append(std::to_string(Value));
		return;
	}
	case FJsonValueNumber::EKind::Double:
		// JSON has no NaN or infinities.
		Out.append(std::isfinite(Number.GetDouble()) ? JsonText::FormatJsonNumber(Number.GetDouble()) : "null");
		return;
	}
}

void AppendValue(std::string& Out, const FJsonValue* Value, bool bPretty, int32 Depth)
{
	if (!Value)
	{
		Out.append("null");
		return;
	}
	switch (Value->GetType())
	{
	// The casts here and on the next line depend on GetType matching the node's real class, so a
	// new node class must not reuse these type values.
	case EJson::String: AppendString(Out, static_cast<const FJsonValueString&>(*Value).GetValue()); return;
	case EJson::Number: AppendNumber(Out, static_cast<const FJsonValueNumber&>(*Value)); return;
	case EJson::Boolean: Out.append(Value->AsBool() ? "true" : "false"); return;
	case EJson::Array: AppendArray(Out, Value->AsArray(), bPretty, Depth); return;
	case EJson::Object:
	{
		const std::shared_ptr<FJsonObject> Object = Value->AsObject();
		if (Object)
		{
			AppendObject(Out, *Object, bPretty, Depth);
		}
		else
		{
			// Keeps the output well formed when the node has no object to show.
			Out.append("{}");
		}
		return;
	}
	case EJson::Null:
	// None has no JSON form and is written as null, so the surrounding text stays valid.
	case EJson::None: Out.append("null"); return;
	}
}
} // namespace

bool FJsonSerializer::Deserialize(FJsonReader& Reader, std::shared_ptr<FJsonObject>& OutObject)
{
	return ParseText(Reader, [&OutObject](simdjson::dom::element Root, FDomConverter& Converter) {
		if (Root.type() != simdjson::dom::element_type::OBJECT)
		{
			return false;
		}
		// The root object itself is level 1, so a limit of 0 refuses even {}.
		std::shared_ptr<FJsonObject> Object = Converter.ConvertObject(Root.get_object().value_unsafe(), 1);
		if (!Object)
		{
			return false;
		}
		OutObject = std::move(Object);
		return true;
	});
}

bool FJsonSerializer::Deserialize(FJsonReader& Reader, FJsonArray& OutArray)
{
	return ParseText(Reader, [&OutArray](simdjson::dom::element Root, FDomConverter& Converter) {
		if (Root.type() != simdjson::dom::element_type::ARRAY)
		{
			return false;
		}
		// Starts at 0 because Convert adds the array's own level.
		std::shared_ptr<FJsonValue> Value = Converter.Convert(Root, 0);
		if (!Value)
		{
			return false;
		}
		// Copies the list of shared pointers, not the elements, which live on after the temporary
		// node is gone.
		OutArray = Value->AsArray();
		return true;
	});
}

bool FJsonSerializer::Deserialize(FJsonReader& Reader, std::shared_ptr<FJsonValue>& OutValue)
{
	return ParseText(Reader, [&OutValue](simdjson::dom::element Root, FDomConverter& Converter) {
		// Any root type is accepted, scalars included.
		std::shared_ptr<FJsonValue> Value = Converter.Convert(Root, 0);
		if (!Value)
		{
			return false;
		}
		OutValue = std::move(Value);
		return true;
	});
}

bool FJsonSerializer::Serialize(const std::shared_ptr<FJsonObject>& Object, FJsonWriter& Writer)
{
	// Tested before anything is written, so a false result leaves the output as it was.
	if (!Object || !Writer.GetOutput())
	{
		return false;
	}
	// Appends after whatever the output string already holds.
	AppendObject(*Writer.GetOutput(), *Object, Writer.IsPretty(), 0);
	return true;
}

bool FJsonSerializer::Serialize(const FJsonArray& Array, FJsonWriter& Writer)
{
	if (!Writer.GetOutput())
	{
		return false;
	}
	AppendArray(*Writer.GetOutput(), Array, Writer.IsPretty(), 0);
	return true;
}

bool FJsonSerializer::Serialize(const std::shared_ptr<FJsonValue>& Value, FJsonWriter& Writer)
{
	if (!Value || !Writer.GetOutput())
	{
		return false;
	}
	AppendValue(*Writer.GetOutput(), Value.get(), Writer.IsPretty(), 0);
	return true;
}

std::string FJsonSerializer::ToString(const std::shared_ptr<FJsonObject>& Object, bool bCondensed)
{
	std::string Out;
	FJsonWriter Writer(&Out, !bCondensed);
	// A null Object makes this fail with nothing written, so the caller gets an empty string
	// rather than "null" or "{}".
	Serialize(Object, Writer);
	return Out;
}

std::string FJsonSerializer::ToString(const std::shared_ptr<FJsonValue>& Value, bool bCondensed)
{
	std::string Out;
	FJsonWriter Writer(&Out, !bCondensed);
	// A null pointer gives an empty string, while a node holding a JSON null gives "null".
	Serialize(Value, Writer);
	return Out;
}

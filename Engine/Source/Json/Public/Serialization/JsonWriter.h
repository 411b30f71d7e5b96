// Output of FJsonSerializer::Serialize: appends JSON text to a caller's string, condensed or pretty (the
// default: tab indentation, one field or element per line). TJsonWriterFactory<>::Create(&Out) is
// pretty; TJsonWriterFactory<char, TCondensedJsonPrintPolicy<char>>::Create(&Out) is condensed. Not shared
// between threads.
#pragma once

#include "CoreTypes.h"

#include <memory>
#include <string>

template <typename CharType = char>
struct TPrettyJsonPrintPolicy
{
	static constexpr bool bPretty = true;
};

template <typename CharType = char>
struct TCondensedJsonPrintPolicy
{
	static constexpr bool bPretty = false;
};

class FJsonWriter
{
public:
	FJsonWriter(std::string* InOutput, bool bInPretty) : Output(InOutput), bPretty(bInPretty) {}
	virtual ~FJsonWriter() = default;

	std::string* GetOutput() const { return Output; }
	bool IsPretty() const { return bPretty; }
	// Nothing is buffered; kept because callers close writers.
	bool Close() { return true; }

private:
	std::string* Output;
	bool bPretty;
};

template <typename CharType = char, typename PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriter : public FJsonWriter
{
	static_assert(std::is_same_v<CharType, char>, "text is UTF-8");

public:
	explicit TJsonWriter(std::string* InOutput) : FJsonWriter(InOutput, PrintPolicy::bPretty) {}
};

template <typename CharType = char, typename PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
struct TJsonWriterFactory
{
	static std::shared_ptr<TJsonWriter<CharType, PrintPolicy>> Create(std::string* Output)
	{
		return std::make_shared<TJsonWriter<CharType, PrintPolicy>>(Output);
	}
};

// Input of FJsonSerializer::Deserialize: the text to read, the limits that bound the work (input size, nesting
// depth) and, after a failed read, the reason. TJsonReaderFactory<>::Create(Text) makes one, as the game code calls it.
// One reader per read; not shared between threads.
#pragma once

#include "CoreTypes.h"

#include <memory>
#include <string>
#include <string_view>

struct FJsonReadLimits
{
	static constexpr uint64 DefaultMaxInputBytes = 64ull * 1024 * 1024;
	static constexpr int32 DefaultMaxDepth = 256;

	// Longer input is refused without being looked at.
	uint64 MaxInputBytes = DefaultMaxInputBytes;
	// Arrays and objects nested deeper than this are refused (the outermost one is depth 1).
	int32 MaxDepth = DefaultMaxDepth;
};

class FJsonReader
{
public:
	// Bytes kept allocated past the end of the text, so the parser can read it in place instead of copying it.
	static constexpr size_t TextPadding = 64;

	explicit FJsonReader(std::string_view InText, FJsonReadLimits InLimits = {}) : Limits(InLimits)
	{
		Text.reserve(InText.size() + TextPadding);
		Text.assign(InText);
	}

	const std::string& GetText() const { return Text; }
	const FJsonReadLimits& GetLimits() const { return Limits; }
	void SetLimits(const FJsonReadLimits& InLimits) { Limits = InLimits; }
	// Why the last read failed; empty after a successful read.
	const std::string& GetErrorMessage() const { return ErrorMessage; }
	void SetErrorMessage(std::string Message) { ErrorMessage = std::move(Message); }

private:
	std::string Text;
	FJsonReadLimits Limits;
	std::string ErrorMessage;
};

template <typename CharType = char>
class TJsonReader : public FJsonReader
{
	static_assert(std::is_same_v<CharType, char>, "text is UTF-8");

public:
	using FJsonReader::FJsonReader;
};

template <typename CharType = char>
struct TJsonReaderFactory
{
	static std::shared_ptr<TJsonReader<CharType>> Create(std::string_view Text) { return std::make_shared<TJsonReader<CharType>>(Text); }
};

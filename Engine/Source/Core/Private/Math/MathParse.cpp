/*
 * Finds one labelled number in text by scanning for the label and handing what follows '=' to
 * std::from_chars.
 */
#include "MathParse.h"

#include <cctype>
#include <charconv>
#include <system_error>

namespace BwMathPrivate
{
bool ParseLabeledNumber(std::string_view Text, std::string_view Label, double& OutValue)
{
	const auto Lower = [](char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); };
	// The strict bound leaves room for the '=' after the label.
	for (size_t Start = 0; Start + Label.size() < Text.size(); ++Start)
	{
		if (Start > 0 && std::isalnum(static_cast<unsigned char>(Text[Start - 1])))
		{
			continue;
		}
		bool bMatch = true;
		for (size_t I = 0; I < Label.size() && bMatch; ++I)
		{
			bMatch = Lower(Text[Start + I]) == Lower(Label[I]);
		}
		if (!bMatch || Text[Start + Label.size()] != '=')
		{
			continue;
		}
		size_t Pos = Start + Label.size() + 1;
		while (Pos < Text.size() && Text[Pos] == ' ')
		{
			++Pos;
		}
		// std::from_chars rejects a leading '+', so it is skipped here.
		if (Pos < Text.size() && Text[Pos] == '+')
		{
			++Pos;
		}
		const char* First = Text.data() + Pos;
		const char* Last = Text.data() + Text.size();
		double Value = 0;
		const auto [Ptr, Error] = std::from_chars(First, Last, Value);
		// The first label match decides the result: a bad number there ends the search, with
		// OutValue untouched.
		if (Error != std::errc() || Ptr == First)
		{
			return false;
		}
		OutValue = Value;
		return true;
	}
	return false;
}
} // namespace BwMathPrivate

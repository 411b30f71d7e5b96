/*
 * Turns the command line into an ordered list of flags with optional values, answers typed lookups
 * on it and checks it against a registry of known flags. Parsing reports no errors: unknown flags
 * are kept and stray arguments are collected, and Check later turns the first problem into a
 * message. Parse consults the registry only to learn whether a flag is a switch, which decides if
 * the next argument is its value. Check and the typed getters share the same number parsers, so
 * they agree on what counts as a number.
 */
#include "ClientFlags.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
std::string ToLower(std::string Text)
{
	// The unsigned char parameter matters: tolower is undefined for negative char values.
	std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
	return Text;
}

std::optional<bool> ParseSwitchValue(const std::string& Text)
{
	const std::string Lower = ToLower(Text);
	if (Lower == "1" || Lower == "true" || Lower == "yes" || Lower == "on")
	{
		return true;
	}
	if (Lower == "0" || Lower == "false" || Lower == "no" || Lower == "off")
	{
		return false;
	}
	return std::nullopt;
}

// The whole text must be one finite number: "1.5" and "1e3" pass, while "1.5s", "+2", " 2", "inf"
// and "nan" give nullopt. from_chars ignores the locale, so the decimal sign is a point
// everywhere.
std::optional<double> ParseFiniteNumber(const std::string& Text)
{
	if (Text.empty())
	{
		return std::nullopt;
	}
	double Value = 0.0;
	const char* Begin = Text.data();
	const char* End = Begin + Text.size();
	const auto [Ptr, Error] = std::from_chars(Begin, End, Value);
	if (Error != std::errc() || Ptr != End || !std::isfinite(Value))
	{
		return std::nullopt;
	}
	return Value;
}

// Accepts a minus sign but no fraction, so "12.0" fails. A number too large for int64 also gives
// nullopt rather than a clamped value.
std::optional<int64> ParseWholeNumber(const std::string& Text)
{
	if (Text.empty())
	{
		return std::nullopt;
	}
	int64 Value = 0;
	const char* Begin = Text.data();
	const char* End = Begin + Text.size();
	const auto [Ptr, Error] = std::from_chars(Begin, End, Value);
	if (Error != std::errc() || Ptr != End)
	{
		return std::nullopt;
	}
	return Value;
}

size_t EditDistance(const std::string& A, const std::string& B)
{
	std::vector<size_t> Row(B.size() + 1);
	for (size_t J = 0; J <= B.size(); ++J)
	{
		Row[J] = J;
	}
	for (size_t I = 1; I <= A.size(); ++I)
	{
		size_t Diagonal = Row[0];
		Row[0] = I;
		for (size_t J = 1; J <= B.size(); ++J)
		{
			// Saved before it is overwritten, because the next column needs it as its diagonal.
			const size_t Above = Row[J];
			Row[J] = std::min({Row[J] + 1, Row[J - 1] + 1, Diagonal + (A[I - 1] == B[J - 1] ? 0 : 1)});
			Diagonal = Above;
		}
	}
	return Row[B.size()];
}

const char* KindText(EClientFlagValue Kind)
{
	switch (Kind)
	{
	case EClientFlagValue::Switch: return "no value (or =true / =false)";
	case EClientFlagValue::String: return "a value";
	case EClientFlagValue::Count: return "a whole number, 0 or more";
	case EClientFlagValue::Seconds: return "a number of seconds, 0 or more";
	case EClientFlagValue::Number: return "a number";
	}
	return "a value";
}
} // namespace

FClientFlags FClientFlags::Parse(int32 ArgC, const char* const* ArgV)
{
	std::vector<std::string> Args;
	// Index 0 is the program name, so it is skipped.
	for (int32 Index = 1; Index < ArgC; ++Index)
	{
		Args.emplace_back(ArgV[Index] ? ArgV[Index] : "");
	}
	return Parse(Args);
}

FClientFlags FClientFlags::Parse(const std::vector<std::string>& Args)
{
	return Parse(Args, FClientFlagRegistry::Get());
}

// Splits the arguments into flags and positional ones. Text after '=' is a flag's value; without
// '=', a flag that is not a registered switch takes the next argument unless that starts with
// "--". An unknown flag thus takes one too.
FClientFlags FClientFlags::Parse(const std::vector<std::string>& Args, const FClientFlagRegistry& Registry)
{
	FClientFlags Result;
	for (size_t Index = 0; Index < Args.size(); ++Index)
	{
		const std::string& Arg = Args[Index];
		// A bare "--" and single-dash forms such as "-x" count as positional.
		if (Arg.size() < 3 || Arg.compare(0, 2, "--") != 0)
		{
			Result.Positional.push_back(Arg);
			continue;
		}
		FFlag Flag;
		// Splits at the first '=' only: "--cvar=a=1" gives the name "cvar" and the value "a=1".
		// "--cvar=" has an empty value, which is distinct from having none.
		const size_t Equals = Arg.find('=');
		if (Equals != std::string::npos)
		{
			Flag.Name = Arg.substr(2, Equals - 2);
			Flag.Value = Arg.substr(Equals + 1);
		}
		else
		{
			Flag.Name = Arg.substr(2);
			const FClientFlagSpec* Spec = Registry.Find(Flag.Name);
			const bool bSwitch = Spec != nullptr && Spec->Value == EClientFlagValue::Switch;
			// Only "--" stops this, so "-5" is accepted as a value. A value that itself begins
			// with "--" has to be given with '='.
			if (!bSwitch && Index + 1 < Args.size() && Args[Index + 1].compare(0, 2, "--") != 0)
			{
				Flag.Value = Args[++Index];
			}
		}
		if (Flag.Name.empty())
		{
			// "--=x" names no flag; kept as an argument so the check reports it.
			Result.Positional.push_back(Arg);
			continue;
		}
		Result.Flags.push_back(std::move(Flag));
	}
	return Result;
}

bool FClientFlags::Has(const std::string& Name) const
{
	return std::any_of(Flags.begin(), Flags.end(), [&Name](const FFlag& Flag) { return Flag.Name == Name; });
}

// Searches from the back, so the last use wins: "--frames 5 --frames 9" gives "9". A flag without
// a value gives an empty string; nullopt means the flag is absent.
std::optional<std::string> FClientFlags::Get(const std::string& Name) const
{
	for (auto It = Flags.rbegin(); It != Flags.rend(); ++It)
	{
		if (It->Name == Name)
		{
			return It->Value.value_or(std::string());
		}
	}
	return std::nullopt;
}

// Default applies only to an absent flag; one given without a value yields an empty string.
std::string FClientFlags::GetString(const std::string& Name, const std::string& Default) const
{
	return Get(Name).value_or(Default);
}

// The last use decides. A flag without a value is true, and so is text other than the four words
// for false; Check is what refuses unrecognised text for a registered switch.
bool FClientFlags::GetBool(const std::string& Name, bool Default) const
{
	for (auto It = Flags.rbegin(); It != Flags.rend(); ++It)
	{
		if (It->Name != Name)
		{
			continue;
		}
		if (!It->Value)
		{
			return true;
		}
		const std::string Lower = ToLower(*It->Value);
		return !(Lower == "0" || Lower == "false" || Lower == "no" || Lower == "off");
	}
	return Default;
}

// An absent flag and an unreadable value both give nullopt, so a caller that must tell them apart
// asks Has first.
std::optional<int64> FClientFlags::GetInt(const std::string& Name) const
{
	const std::optional<std::string> Text = Get(Name);
	return Text ? ParseWholeNumber(*Text) : std::nullopt;
}

std::optional<double> FClientFlags::GetDouble(const std::string& Name) const
{
	const std::optional<std::string> Text = Get(Name);
	return Text ? ParseFiniteNumber(*Text) : std::nullopt;
}

// Keeps command-line order and repeats, with an empty string for each use that has no value.
std::vector<std::string> FClientFlags::GetAll(const std::string& Name) const
{
	std::vector<std::string> Values;
	for (const FFlag& Flag : Flags)
	{
		if (Flag.Name == Name)
		{
			Values.push_back(Flag.Value.value_or(std::string()));
		}
	}
	return Values;
}

std::vector<std::string> FClientFlags::GetNames() const
{
	std::vector<std::string> Names;
	for (const FFlag& Flag : Flags)
	{
		if (std::find(Names.begin(), Names.end(), Flag.Name) == Names.end())
		{
			Names.push_back(Flag.Name);
		}
	}
	return Names;
}

FClientFlagRegistry& FClientFlagRegistry::Get()
{
	// Built on first use, so flags registered during static initialisation find it ready whatever
	// the order of the source files.
	static FClientFlagRegistry Registry;
	return Registry;
}

// Registering a name again replaces the earlier entry in place, which keeps names unique for Find.
void FClientFlagRegistry::Register(FClientFlagSpec Spec)
{
	for (FClientFlagSpec& Existing : Specs)
	{
		if (Existing.Name == Spec.Name)
		{
			Existing = std::move(Spec);
			return;
		}
	}
	Specs.push_back(std::move(Spec));
}

// The pointer refers into Specs, so a later Register can invalidate it.
const FClientFlagSpec* FClientFlagRegistry::Find(const std::string& Name) const
{
	for (const FClientFlagSpec& Spec : Specs)
	{
		if (Spec.Name == Name)
		{
			return &Spec;
		}
	}
	return nullptr;
}

std::vector<FClientFlagSpec> FClientFlagRegistry::GetSorted() const
{
	std::vector<FClientFlagSpec> Sorted = Specs;
	std::sort(Sorted.begin(), Sorted.end(), [](const FClientFlagSpec& A, const FClientFlagSpec& B) { return A.Name < B.Name; });
	return Sorted;
}

std::optional<std::string> FClientFlagRegistry::Suggest(const std::string& Name) const
{
	std::optional<std::string> Best;
	// Starting at 3 with a strict comparison admits distances up to 2 and, on a tie, keeps the
	// alphabetically first name. "frame" is 1 away from "frames".
	size_t BestDistance = 3;
	for (const FClientFlagSpec& Spec : GetSorted())
	{
		const size_t Distance = EditDistance(ToLower(Name), Spec.Name);
		if (Distance < BestDistance)
		{
			BestDistance = Distance;
			Best = Spec.Name;
		}
	}
	return Best;
}

// Returns the message for the first problem found, or nullopt if there is none. Flags are checked
// in order before positional arguments, so a bad flag is reported ahead of a stray word.
std::optional<std::string> FClientFlagRegistry::Check(const FClientFlags& Flags) const
{
	for (const FClientFlags::FEntry& Entry : Flags.GetEntries())
	{
		const FClientFlagSpec* Spec = Find(Entry.Name);
		if (Spec == nullptr)
		{
			std::string Line = "unknown flag --" + Entry.Name;
			if (const std::optional<std::string> Near = Suggest(Entry.Name))
			{
				Line += " (did you mean --" + *Near + "?)";
			}
			return Line + "; --help lists every flag";
		}
		const std::string Flag = "--" + Spec->Name;
		if (Spec->Value == EClientFlagValue::Switch)
		{
			if (Entry.Value && !ParseSwitchValue(*Entry.Value))
			{
				return Flag + " is a switch: give it alone or as " + Flag + "=true / " + Flag + "=false, not '" + *Entry.Value + "'";
			}
			continue;
		}
		// Only a missing value is caught here. An empty one, as in "--summary=", passes for a
		// String flag and is left to the code that reads it.
		if (!Entry.Value)
		{
			return Flag + " needs " + KindText(Spec->Value) + (Spec->ValueName.empty() ? "" : " (" + Flag + " " + Spec->ValueName + ")");
		}
		const std::string& Value = *Entry.Value;
		bool bParses = true;
		switch (Spec->Value)
		{
		case EClientFlagValue::Count:
		{
			const std::optional<int64> Number = ParseWholeNumber(Value);
			bParses = Number && *Number >= 0;
			break;
		}
		case EClientFlagValue::Seconds:
		{
			const std::optional<double> Number = ParseFiniteNumber(Value);
			bParses = Number && *Number >= 0.0;
			break;
		}
		case EClientFlagValue::Number: bParses = ParseFiniteNumber(Value).has_value(); break;
		// Switches have already left through the continue above; the case is listed to cover the
		// enumeration.
		case EClientFlagValue::Switch:
		case EClientFlagValue::String: break;
		}
		if (!bParses)
		{
			return Flag + " needs " + KindText(Spec->Value) + ", not '" + Value + "'";
		}
	}
	if (!Flags.GetPositional().empty())
	{
		return "unexpected argument '" + Flags.GetPositional().front() + "': every setting is a --flag; --help lists them";
	}
	return std::nullopt;
}

// Needs two passes, as the widest left column must be known before a line is padded. With Width
// 12, an 8-character entry gets 6 blanks, so the help texts line up two columns past the longest
// entry.
std::string FClientFlagRegistry::FormatHelp(const std::string& ProgramName) const
{
	const std::vector<FClientFlagSpec> Sorted = GetSorted();
	size_t Width = 0;
	std::vector<std::string> Lefts;
	for (const FClientFlagSpec& Spec : Sorted)
	{
		std::string Left = "--" + Spec.Name;
		if (Spec.Value != EClientFlagValue::Switch)
		{
			Left += " " + (Spec.ValueName.empty() ? std::string("VALUE") : Spec.ValueName);
		}
		Width = std::max(Width, Left.size());
		Lefts.push_back(std::move(Left));
	}
	std::ostringstream Out;
	Out << "usage: " << ProgramName << " [--flag value | --flag=value | --switch] ...\n\n";
	for (size_t Index = 0; Index < Sorted.size(); ++Index)
	{
		Out << "  " << Lefts[Index] << std::string(Width - Lefts[Index].size() + 2, ' ') << Sorted[Index].Help;
		if (Sorted[Index].bRepeatable)
		{
			Out << " (repeatable)";
		}
		Out << "\n";
	}
	return Out.str();
}

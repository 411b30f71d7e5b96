#include "ClientFlags.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

FClientFlags FClientFlags::Parse(int32 ArgC, const char* const* ArgV)
{
	std::vector<std::string> Args;
	for (int32 Index = 1; Index < ArgC; ++Index)
	{
		Args.emplace_back(ArgV[Index] ? ArgV[Index] : "");
	}
	return Parse(Args);
}

FClientFlags FClientFlags::Parse(const std::vector<std::string>& Args)
{
	FClientFlags Result;
	for (size_t Index = 0; Index < Args.size(); ++Index)
	{
		const std::string& Arg = Args[Index];
		if (Arg.size() < 3 || Arg.compare(0, 2, "--") != 0)
		{
			Result.Positional.push_back(Arg);
			continue;
		}
		FFlag Flag;
		const size_t Equals = Arg.find('=');
		if (Equals != std::string::npos)
		{
			Flag.Name = Arg.substr(2, Equals - 2);
			Flag.Value = Arg.substr(Equals + 1);
		}
		else
		{
			Flag.Name = Arg.substr(2);
			if (Index + 1 < Args.size() && Args[Index + 1].compare(0, 2, "--") != 0)
			{
				Flag.Value = Args[++Index];
			}
		}
		if (!Flag.Name.empty())
		{
			Result.Flags.push_back(std::move(Flag));
		}
	}
	return Result;
}

bool FClientFlags::Has(const std::string& Name) const
{
	return std::any_of(Flags.begin(), Flags.end(), [&Name](const FFlag& Flag) { return Flag.Name == Name; });
}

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

std::string FClientFlags::GetString(const std::string& Name, const std::string& Default) const
{
	return Get(Name).value_or(Default);
}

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
		std::string Lower = *It->Value;
		std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
		return !(Lower == "0" || Lower == "false" || Lower == "no" || Lower == "off");
	}
	return Default;
}

std::optional<int64> FClientFlags::GetInt(const std::string& Name) const
{
	const std::optional<std::string> Text = Get(Name);
	if (!Text || Text->empty())
	{
		return std::nullopt;
	}
	int64 Value = 0;
	const char* Begin = Text->data();
	const char* End = Begin + Text->size();
	const auto [Ptr, Error] = std::from_chars(Begin, End, Value);
	if (Error != std::errc() || Ptr != End)
	{
		return std::nullopt;
	}
	return Value;
}

std::optional<double> FClientFlags::GetDouble(const std::string& Name) const
{
	const std::optional<std::string> Text = Get(Name);
	if (!Text || Text->empty())
	{
		return std::nullopt;
	}
	double Value = 0.0;
	const char* Begin = Text->data();
	const char* End = Begin + Text->size();
	const auto [Ptr, Error] = std::from_chars(Begin, End, Value);
	if (Error != std::errc() || Ptr != End || !std::isfinite(Value))
	{
		return std::nullopt;
	}
	return Value;
}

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
	static FClientFlagRegistry Registry;
	return Registry;
}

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

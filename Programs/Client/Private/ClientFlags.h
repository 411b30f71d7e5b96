// The client's command line as flags: "--name value", "--name=value" or a lone "--name" (true). Every flag may
// repeat; Get returns the last value, GetAll every value in order. Built once by Main before anything runs, then
// only read (game thread).
#pragma once

#include "CoreTypes.h"

#include <optional>
#include <string>
#include <vector>

class FClientFlagRegistry;

class FClientFlags
{
public:
	// A value that itself starts with "--" needs the "--name=value" form. A flag the registry knows as a switch
	// takes a value only in that form, so "--null-rhi out.png" leaves "out.png" as an argument of its own.
	// Arguments that are not flags are kept in order (GetPositional).
	static FClientFlags Parse(int32 ArgC, const char* const* ArgV);
	static FClientFlags Parse(const std::vector<std::string>& Args);
	static FClientFlags Parse(const std::vector<std::string>& Args, const FClientFlagRegistry& Registry);

	// Names are given without the leading "--".
	bool Has(const std::string& Name) const;
	std::optional<std::string> Get(const std::string& Name) const;
	std::string GetString(const std::string& Name, const std::string& Default = "") const;
	// A flag given without a value reads as true; "0", "false", "no", "off" read as false.
	bool GetBool(const std::string& Name, bool Default = false) const;
	// Nullopt when absent or not a whole number / a finite number.
	std::optional<int64> GetInt(const std::string& Name) const;
	std::optional<double> GetDouble(const std::string& Name) const;
	std::vector<std::string> GetAll(const std::string& Name) const;
	const std::vector<std::string>& GetPositional() const { return Positional; }
	std::vector<std::string> GetNames() const;

	struct FEntry
	{
		std::string Name;
		// Nullopt for a flag given without a value.
		std::optional<std::string> Value;
	};
	// Every flag as given, in order.
	const std::vector<FEntry>& GetEntries() const { return Flags; }

private:
	using FFlag = FEntry;
	std::vector<FFlag> Flags;
	std::vector<std::string> Positional;
};

// What a flag takes, for --help and for checking the command line before anything starts.
enum class EClientFlagValue : uint8
{
	Switch, // "--name" alone (or "--name=false")
	String, // any text
	Count, // a whole number >= 0
	Seconds, // a finite number >= 0
	Number, // any finite number
};

struct FClientFlagSpec
{
	std::string Name; // without the leading "--"
	EClientFlagValue Value = EClientFlagValue::Switch;
	std::string ValueName; // shown in --help ("N", "PATH", ...); empty for switches
	std::string Help; // one line
	bool bRepeatable = false;
};

// Every flag the client knows, registered beside the code that reads it (REGISTER_CLIENT_FLAG in that file), so
// --help and the command-line check always match what is read. Filled by static initialisers, then only read.
class FClientFlagRegistry
{
public:
	static FClientFlagRegistry& Get();
	void Register(FClientFlagSpec Spec);
	const FClientFlagSpec* Find(const std::string& Name) const;
	// Sorted by name.
	std::vector<FClientFlagSpec> GetSorted() const;

	// The command line's first fault as one line naming the flag: an unknown flag, a missing value, a value
	// that does not parse for the flag's kind, or a stray argument. Nullopt when the command line is sound.
	std::optional<std::string> Check(const FClientFlags& Flags) const;
	// Every flag on a line of its own, sorted, after a usage line.
	std::string FormatHelp(const std::string& ProgramName) const;
	// The known flag closest to a misspelt one (at most two edits away), for "did you mean".
	std::optional<std::string> Suggest(const std::string& Name) const;

private:
	std::vector<FClientFlagSpec> Specs;
};

struct FClientFlagRegistrant
{
	explicit FClientFlagRegistrant(FClientFlagSpec Spec) { FClientFlagRegistry::Get().Register(std::move(Spec)); }
};

// REGISTER_CLIENT_FLAG(Crowd, "crowd", EClientFlagValue::Count, "N", "Troupe characters placed near the player")
#define REGISTER_CLIENT_FLAG(Id, Name, ValueKind, ValueName, Help) \
	static FClientFlagRegistrant ClientFlagRegistrant_##Id(FClientFlagSpec{Name, ValueKind, ValueName, Help, false});
#define REGISTER_CLIENT_FLAG_REPEATABLE(Id, Name, ValueKind, ValueName, Help) \
	static FClientFlagRegistrant ClientFlagRegistrant_##Id(FClientFlagSpec{Name, ValueKind, ValueName, Help, true});

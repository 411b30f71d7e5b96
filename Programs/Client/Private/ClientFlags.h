// The client's command line as flags: "--name value", "--name=value" or a lone "--name" (true). Every flag may
// repeat; Get returns the last value, GetAll every value in order. Built once by Main before anything runs, then
// only read (game thread).
#pragma once

#include "CoreTypes.h"

#include <optional>
#include <string>
#include <vector>

class FClientFlags
{
public:
	// A value that itself starts with "--" needs the "--name=value" form. Arguments that are not flags are
	// kept in order (GetPositional).
	static FClientFlags Parse(int32 ArgC, const char* const* ArgV);
	static FClientFlags Parse(const std::vector<std::string>& Args);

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

private:
	struct FFlag
	{
		std::string Name;
		std::optional<std::string> Value;
	};
	std::vector<FFlag> Flags;
	std::vector<std::string> Positional;
};

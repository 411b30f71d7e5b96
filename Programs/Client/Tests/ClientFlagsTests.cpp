// The command line: how arguments become flags, and the check that turns a faulty command line into one line
// naming the flag before anything starts. A registry of its own with one flag of every kind.
#include "ClientFlags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
FClientFlagRegistry MakeRegistry()
{
	FClientFlagRegistry Registry;
	Registry.Register({"null-rhi", EClientFlagValue::Switch, "", "no GPU", false});
	Registry.Register({"email", EClientFlagValue::String, "ADDRESS", "the e-mail address", false});
	Registry.Register({"frames", EClientFlagValue::Count, "N", "frame limit", false});
	Registry.Register({"seconds", EClientFlagValue::Seconds, "S", "time limit", false});
	Registry.Register({"max-fps", EClientFlagValue::Number, "N", "pacing", false});
	Registry.Register({"cvar", EClientFlagValue::String, "NAME=VALUE", "a console variable", true});
	Registry.Register({"screenshot", EClientFlagValue::String, "PATH", "a picture", false});
	return Registry;
}

std::optional<std::string> CheckLine(const std::vector<std::string>& Args)
{
	const FClientFlagRegistry Registry = MakeRegistry();
	return Registry.Check(FClientFlags::Parse(Args, Registry));
}
} // namespace

TEST(ClientFlagsCheck, FaultyCommandLinesGiveOneLineNamingTheFlag)
{
	struct FCase
	{
		std::vector<std::string> Args;
		std::string Expected; // a part of the line
	};
	const std::vector<FCase> Cases = {
		{{"--screenshoot", "a.png"}, "unknown flag --screenshoot (did you mean --screenshot?)"},
		{{"--totally-else"}, "unknown flag --totally-else; --help"},
		{{"--email"}, "--email needs a value (--email ADDRESS)"},
		{{"--email", "--frames", "3"}, "--email needs a value"},
		{{"--frames", "-1"}, "--frames needs a whole number, 0 or more, not '-1'"},
		{{"--frames=2.5"}, "--frames needs a whole number"},
		{{"--frames", "99999999999999999999"}, "--frames needs a whole number"},
		{{"--seconds", "abc"}, "--seconds needs a number of seconds, 0 or more, not 'abc'"},
		{{"--seconds=-0.5"}, "--seconds needs a number of seconds"},
		{{"--seconds=inf"}, "--seconds needs a number of seconds"},
		{{"--max-fps", "nan"}, "--max-fps needs a number, not 'nan'"},
		{{"--max-fps="}, "--max-fps needs a number, not ''"},
		{{"--null-rhi=maybe"}, "--null-rhi is a switch"},
		{{"stray"}, "unexpected argument 'stray'"},
		// A switch does not swallow the next argument, so the typo shows.
		{{"--null-rhi", "out.png"}, "unexpected argument 'out.png'"},
		{{"--=x"}, "unexpected argument '--=x'"},
		{{"-h"}, "unexpected argument '-h'"},
		// The first fault is the one reported.
		{{"--frames", "x", "--nope"}, "--frames needs"},
	};
	for (const FCase& Case : Cases)
	{
		std::string Joined;
		for (const std::string& Arg : Case.Args)
		{
			Joined += Arg + " ";
		}
		const std::optional<std::string> Line = CheckLine(Case.Args);
		ASSERT_TRUE(Line.has_value()) << Joined;
		EXPECT_NE(Line->find(Case.Expected), std::string::npos) << Joined << "-> " << *Line;
		EXPECT_EQ(Line->find('\n'), std::string::npos) << *Line;
	}
}

TEST(ClientFlagsCheck, SoundCommandLinesPass)
{
	const std::vector<std::vector<std::string>> Cases = {
		{},
		{"--null-rhi", "--frames", "0", "--seconds", "1.5", "--max-fps=0"},
		{"--null-rhi=false", "--null-rhi=TRUE", "--null-rhi=off"},
		{"--email=", "--email", "a@b.test"},
		{"--cvar", "r.GPUScene=0", "--cvar=troupe.DistanceScale=2"},
		// A value that starts with "--" needs the = form.
		{"--email=--odd--@b.test"},
		{"--max-fps", "-5"},
	};
	for (const std::vector<std::string>& Args : Cases)
	{
		const std::optional<std::string> Line = CheckLine(Args);
		EXPECT_FALSE(Line.has_value()) << *Line;
	}
}

TEST(ClientFlagsParse, ValuesRepeatsAndSwitches)
{
	const FClientFlagRegistry Registry = MakeRegistry();
	const FClientFlags Flags = FClientFlags::Parse(
		{"--frames", "3", "--null-rhi", "--cvar", "a=1", "--frames=7", "--cvar=b=2", "--email", "--seconds", "2"}, Registry);
	EXPECT_EQ(Flags.GetInt("frames"), 7);
	EXPECT_EQ(Flags.GetAll("cvar"), (std::vector<std::string>{"a=1", "b=2"}));
	EXPECT_TRUE(Flags.GetBool("null-rhi"));
	EXPECT_EQ(Flags.Get("email"), std::string());
	EXPECT_EQ(Flags.GetDouble("seconds"), 2.0);
	EXPECT_TRUE(Flags.GetPositional().empty());

	const FClientFlags Off = FClientFlags::Parse({"--null-rhi=no"}, Registry);
	EXPECT_FALSE(Off.GetBool("null-rhi", true));
	EXPECT_FALSE(Off.GetInt("frames").has_value());
	EXPECT_TRUE(Off.GetBool("absent", true));
}

TEST(ClientFlagsHelp, EveryFlagOnALineOfItsOwn)
{
	const FClientFlagRegistry Registry = MakeRegistry();
	const std::string Help = Registry.FormatHelp("Client");
	for (const FClientFlagSpec& Spec : Registry.GetSorted())
	{
		std::string Left = "  --" + Spec.Name + (Spec.Value == EClientFlagValue::Switch ? "" : " " + Spec.ValueName);
		const size_t At = Help.find("\n" + Left + " ");
		ASSERT_NE(At, std::string::npos) << Spec.Name << " in\n" << Help;
		const std::string Line = Help.substr(At + 1, Help.find('\n', At + 1) - At - 1);
		EXPECT_NE(Line.find(Spec.Help), std::string::npos) << Line;
	}
	EXPECT_NE(Help.find("a console variable (repeatable)"), std::string::npos);
	EXPECT_EQ(Help.rfind("usage: Client", 0), 0u);
}

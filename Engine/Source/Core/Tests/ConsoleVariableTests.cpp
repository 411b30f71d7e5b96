/*
 * Covers console variables and commands through the process-wide console manager: registration,
 * conversion between types, change callbacks, setter priority, command-line assignments and typed
 * input. Five variables are registered at namespace scope and shared by the tests, so a test that
 * changes one puts its default back. Names needed by a single test are registered and removed
 * inside it, which keeps the final object count predictable.
 */
#include "HAL/IConsoleManager.h"
#include "Logging/LogMacros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Namespace-scope objects register themselves during static initialisation, before any test runs,
// and stay registered throughout.
TAutoConsoleVariable<int32> CVarTestInt(TEXT("bw.Test.Int"), 3, TEXT("An integer for tests."));
TAutoConsoleVariable<float> CVarTestFloat(TEXT("bw.Test.Float"), 0.5f, TEXT("A float for tests."));
TAutoConsoleVariable<bool> CVarTestBool(TEXT("bw.Test.Bool"), false, TEXT("A bool for tests."));
TAutoConsoleVariable<std::string> CVarTestString(TEXT("bw.Test.String"), TEXT("default"), TEXT("A string for tests."));

// The variable works on this global directly, so the global must outlive it.
int32 GTestRefValue = 10;
FAutoConsoleVariableRef CVarTestRef(TEXT("bw.Test.Ref"), GTestRefValue, TEXT("Backed by a global."));

class ConsoleVariableTest : public ::testing::Test
{
protected:
	// Keeps log lines off stderr during the tests. FLogCapture still receives them, as the console
	// input test relies on.
	void SetUp() override { FLogging::SetStderrEnabled(false); }
	void TearDown() override { FLogging::SetStderrEnabled(true); }
};

TEST_F(ConsoleVariableTest, RegisteredWithDefaultsAndHelp)
{
	EXPECT_EQ(CVarTestInt.GetValueOnGameThread(), 3);
	EXPECT_FLOAT_EQ(CVarTestFloat.GetValueOnAnyThread(), 0.5f);
	EXPECT_FALSE(CVarTestBool.GetValueOnGameThread());
	EXPECT_EQ(CVarTestString.GetValueOnGameThread(), "default");
	IConsoleVariable* Found = IConsoleManager::Get().FindConsoleVariable("BW.TEST.INT");
	// Lookup ignores case and returns the same object, while GetName keeps the spelling used at
	// registration.
	ASSERT_EQ(Found, CVarTestInt.AsVariable());
	EXPECT_EQ(Found->GetName(), "bw.Test.Int");
	EXPECT_EQ(Found->GetHelp(), "An integer for tests.");
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable("bw.Test.Missing"), nullptr);
}

TEST_F(ConsoleVariableTest, ValuesConvertBetweenTypes)
{
	IConsoleVariable* Float = CVarTestFloat.AsVariable();
	Float->Set("2.75", ECVF_SetByConsole);
	// Reading a float as an integer truncates, so 2.75 gives 2; as a bool, any non-zero value is
	// true.
	EXPECT_EQ(Float->GetInt(), 2);
	EXPECT_FLOAT_EQ(Float->GetFloat(), 2.75f);
	EXPECT_TRUE(Float->GetBool());
	EXPECT_EQ(Float->GetString(), "2.75");
	Float->Set(0.5f, ECVF_SetByConsole);
	EXPECT_FLOAT_EQ(CVarTestFloat.GetValueOnGameThread(), 0.5f);

	IConsoleVariable* Bool = CVarTestBool.AsVariable();
	for (const auto& [Text, bExpected] :
		std::vector<std::pair<const char*, bool>>{{"true", true}, {"0", false}, {"on", true}, {"False", false}, {"2", true}})
	{
		Bool->Set(Text, ECVF_SetByConsole);
		EXPECT_EQ(Bool->GetBool(), bExpected) << Text;
		// The text is rebuilt from the stored bool, so "on" and "2" both read back as "true".
		EXPECT_EQ(Bool->GetString(), bExpected ? "true" : "false");
		EXPECT_EQ(Bool->GetInt(), bExpected ? 1 : 0);
	}
	Bool->Set(false, ECVF_SetByConsole);

	IConsoleVariable* Int = CVarTestInt.AsVariable();
	// Blanks are skipped and parsing stops at 'x'. The string form is "42", not the text that was
	// passed in.
	Int->Set("  42xyz", ECVF_SetByConsole);
	EXPECT_EQ(Int->GetInt(), 42);
	EXPECT_EQ(Int->GetString(), "42");
	Int->Set("not a number", ECVF_SetByConsole);
	// Text without digits stores 0; it does not keep the previous 42.
	EXPECT_EQ(Int->GetInt(), 0);
	Int->Set(3, ECVF_SetByConsole);

	IConsoleVariable* String = CVarTestString.AsVariable();
	String->Set("17", ECVF_SetByConsole);
	// A string variable keeps its text and parses it when read as another type.
	EXPECT_EQ(String->GetInt(), 17);
	EXPECT_TRUE(String->GetBool());
	String->Set("default", ECVF_SetByConsole);
}

TEST_F(ConsoleVariableTest, ReferenceVariableWritesTheGlobal)
{
	CVarTestRef->Set("25", ECVF_SetByConsole);
	EXPECT_EQ(GTestRefValue, 25);
	EXPECT_EQ(CVarTestRef->GetInt(), 25);
	// Writing the global directly shows up in the next read, so the variable holds no separate
	// copy. This also restores the starting value.
	GTestRefValue = 10;
	EXPECT_EQ(CVarTestRef->GetInt(), 10);
}

TEST_F(ConsoleVariableTest, OnChangedCallbackRunsOnEverySet)
{
	std::vector<int32> Seen;
	// The lambda holds a reference to the local Seen, while CVarTestInt outlives the test. The
	// callback must therefore be removed before the test returns.
	CVarTestInt->SetOnChangedCallback(
		FConsoleVariableDelegate::CreateLambda([&Seen](IConsoleVariable* Variable) { Seen.push_back(Variable->GetInt()); }));
	CVarTestInt->Set("5", ECVF_SetByConsole);
	CVarTestInt->Set(7, ECVF_SetByConsole);
	EXPECT_EQ(Seen, (std::vector<int32>{5, 7}));
	CVarTestInt->SetOnChangedCallback(FConsoleVariableDelegate());
	// Restores the default and also proves the callback is gone, since Seen stays at two entries.
	CVarTestInt->Set(3, ECVF_SetByConsole);
	EXPECT_EQ(Seen.size(), 2u);
}

TEST_F(ConsoleVariableTest, LowerPrioritySettersCannotOverride)
{
	// Uses its own variable because a high setter priority sticks and would block weaker setters
	// on a shared one.
	IConsoleVariable* Variable = IConsoleManager::Get().RegisterConsoleVariable("bw.Test.Priority", 1, "priority");
	Variable->Set("2", ECVF_SetByCommandline);
	// A project setting ranks below the command line, so both the value and the recorded setter
	// stay as they were. The console ranks higher and succeeds.
	Variable->Set("3", ECVF_SetByProjectSetting);
	EXPECT_EQ(Variable->GetInt(), 2);
	EXPECT_EQ(Variable->GetSetBy(), ECVF_SetByCommandline);
	Variable->Set("4", ECVF_SetByConsole);
	EXPECT_EQ(Variable->GetInt(), 4);
	IConsoleManager::Get().UnregisterConsoleObject(Variable);
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable("bw.Test.Priority"), nullptr);
}

TEST_F(ConsoleVariableTest, SetFromCommandLineFormIncludingBeforeRegistration)
{
	IConsoleVariable* Int = IConsoleManager::Get().RegisterConsoleVariable("bw.Cmd.Int", 1, "int");
	IConsoleVariable* String = IConsoleManager::Get().RegisterConsoleVariable("bw.Cmd.String", "x", "string");
	// The name ignores case and blanks around '=' are trimmed. Quotes around a value are removed,
	// which allows spaces inside it.
	EXPECT_TRUE(IConsoleManager::Get().SetFromNameValue("BW.cmd.int = 11"));
	EXPECT_EQ(Int->GetInt(), 11);
	EXPECT_EQ(Int->GetSetBy(), ECVF_SetByCommandline);
	EXPECT_TRUE(IConsoleManager::Get().SetFromNameValue("bw.Cmd.String=\"with spaces\""));
	EXPECT_EQ(String->GetString(), "with spaces");
	EXPECT_FALSE(IConsoleManager::Get().SetFromNameValue("no equals sign"));
	// An empty name is refused, just like text without '='.
	EXPECT_FALSE(IConsoleManager::Get().SetFromNameValue("=5"));
	IConsoleManager::Get().UnregisterConsoleObject(Int);
	IConsoleManager::Get().UnregisterConsoleObject(String);

	// Set before the variable exists: kept and applied when it registers.
	EXPECT_FALSE(IConsoleManager::Get().SetFromNameValue("bw.Test.Late=99"));
	// The stored assignment wins over the default of 1, even though SetFromNameValue returned
	// false and the name is spelled differently here.
	IConsoleVariable* Late = IConsoleManager::Get().RegisterConsoleVariable("bw.test.late", 1, "late");
	EXPECT_EQ(Late->GetInt(), 99);
	IConsoleManager::Get().UnregisterConsoleObject(Late);
	IConsoleVariable* Again = IConsoleManager::Get().RegisterConsoleVariable("bw.test.late", 1, "late");
	EXPECT_EQ(Again->GetInt(), 1); // applied once only
	IConsoleManager::Get().UnregisterConsoleObject(Again);
}

TEST_F(ConsoleVariableTest, DuplicateRegistrationSharesOneVariable)
{
	// The second registration returns the existing variable, and its default of 2 is ignored.
	IConsoleVariable* First = IConsoleManager::Get().RegisterConsoleVariable("bw.Test.Dup", 1, "first");
	IConsoleVariable* Second = IConsoleManager::Get().RegisterConsoleVariable("BW.TEST.DUP", 2, "second");
	EXPECT_EQ(First, Second);
	EXPECT_EQ(Second->GetInt(), 1);
	// Registrations are counted: two were made, so the name survives the first unregister and goes
	// with the second. Each register call needs its own unregister.
	IConsoleManager::Get().UnregisterConsoleObject(Second);
	EXPECT_NE(IConsoleManager::Get().FindConsoleVariable("bw.Test.Dup"), nullptr);
	IConsoleManager::Get().UnregisterConsoleObject(First);
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable("bw.Test.Dup"), nullptr);
}

TEST_F(ConsoleVariableTest, ConsoleInputRunsCommandsAndSetsVariables)
{
	// Declared outside the block so that it outlives the command whose lambda writes to it.
	std::vector<std::string> Received;
	{
		FAutoConsoleCommand Command(TEXT("bw.Test.Echo"), TEXT("Echo."),
			FConsoleCommandWithArgsDelegate::CreateLambda([&Received](const std::vector<std::string>& Args) { Received = Args; }));
		// The double space must not produce an empty argument.
		EXPECT_TRUE(IConsoleManager::Get().ProcessUserConsoleInput("bw.test.echo  one two"));
		EXPECT_EQ(Received, (std::vector<std::string>{"one", "two"}));
		EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable("bw.Test.Echo"), nullptr); // a command, not a variable
	}
	// The command unregistered itself when its scope ended, so the same input is now unknown.
	EXPECT_FALSE(IConsoleManager::Get().ProcessUserConsoleInput("bw.Test.Echo x"));
	EXPECT_TRUE(IConsoleManager::Get().ProcessUserConsoleInput("bw.Test.Int 8"));
	EXPECT_EQ(CVarTestInt.GetValueOnGameThread(), 8);
	// The capture must exist before the next call: a name without a value logs the current value,
	// and that line is checked.
	FLogCapture Capture;
	EXPECT_TRUE(IConsoleManager::Get().ProcessUserConsoleInput("bw.Test.Int"));
	EXPECT_TRUE(Capture.Contains("bw.Test.Int = \"8\""));
	CVarTestInt->Set("3", ECVF_SetByConsole);
	EXPECT_FALSE(IConsoleManager::Get().ProcessUserConsoleInput(""));

	int32 Visited = 0;
	IConsoleManager::Get().ForEachConsoleObject([&Visited](const std::string& Name, IConsoleObject*) {
		if (Name.starts_with("bw.Test."))
		{
			++Visited;
		}
	});
	// The count covers the five shared variables at the top. It relies on the other tests having
	// removed theirs, and has to change if another "bw.Test." variable is added there.
	EXPECT_EQ(Visited, 5);
}
} // namespace

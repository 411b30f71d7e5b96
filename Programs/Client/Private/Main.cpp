// Entry point of the client: checks the command line against the registered flags (--help lists them), then
// runs the engine loop with its scripted session.
#include "ClientEngineLoop.h"

#include "HAL/PlatformMemory.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

REGISTER_CLIENT_FLAG(Help, "help", EClientFlagValue::Switch, "", "print every flag with a line each and exit")

namespace
{
extern "C" void HandleExitSignal(int)
{
	FClientEngineLoop::RequestExit();
}
} // namespace

int main(int ArgC, char** ArgV)
{
	// Before any thread starts: the arenas are made as threads first allocate.
	FPlatformMemory::ConfigureAllocatorForLongSessions();
	const FClientFlagRegistry& Registry = FClientFlagRegistry::Get();
	std::vector<std::string> Args;
	for (int Index = 1; Index < ArgC; ++Index)
	{
		Args.emplace_back(ArgV[Index] != nullptr ? ArgV[Index] : "");
	}
	FClientFlags Flags = FClientFlags::Parse(Args, Registry);
	// -h is the one short form people type without thinking; it is not a flag of its own.
	const bool bShortHelp = Flags.GetPositional().size() == 1 && (Flags.GetPositional()[0] == "-h");
	if ((Flags.Has("help") && Flags.GetBool("help")) || bShortHelp)
	{
		std::fputs(Registry.FormatHelp("BramblewoodvaleClient").c_str(), stdout);
		return 0;
	}
	if (const std::optional<std::string> Fault = Registry.Check(Flags))
	{
		std::fprintf(stderr, "BramblewoodvaleClient: %s\n", Fault->c_str());
		return FClientEngineLoop::ExitBadCommandLine;
	}

	struct sigaction Action = {};
	Action.sa_handler = HandleExitSignal;
	sigemptyset(&Action.sa_mask);
	sigaction(SIGINT, &Action, nullptr);
	sigaction(SIGTERM, &Action, nullptr);
	// A dropped connection to a server must not kill the process.
	std::signal(SIGPIPE, SIG_IGN);

	FClientEngineLoop Loop(std::move(Flags));
	return Loop.Run();
}

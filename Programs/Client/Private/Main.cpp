// Entry point of the client: checks the command line against the registered flags (--help lists them), then
// runs the engine loop with its scripted session.
#include "ClientEngineLoop.h"

#include <csignal>
#include <malloc.h>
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

// Set before any thread starts. The client frees what it allocates (chunks, their mesh streams, the driver's copies
// of them), but glibc keeps freed memory for reuse: one arena per thread that ever allocated (the workers, the render
// thread, the driver's own threads) and, for blocks just over its moving mmap threshold, inside those arenas, so a
// chunk buffer freed on one thread stays resident beside a new one made on another, and resident memory climbs with
// every turn of the walk. Two arenas, and blocks of 64 KiB and up (a chunk's stream) mapped on their own and returned
// to the system when freed, keep the resident set with what is alive; load times measured the same.
void ConfigureAllocator()
{
	mallopt(M_ARENA_MAX, 2);
	mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}
} // namespace

int main(int ArgC, char** ArgV)
{
	ConfigureAllocator();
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

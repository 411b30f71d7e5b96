// Entry point of the client: parses the command line and runs the engine loop with its scripted session.
#include "ClientEngineLoop.h"

#include <csignal>

namespace
{
extern "C" void HandleExitSignal(int)
{
	FClientEngineLoop::RequestExit();
}
} // namespace

int main(int ArgC, char** ArgV)
{
	struct sigaction Action = {};
	Action.sa_handler = HandleExitSignal;
	sigemptyset(&Action.sa_mask);
	sigaction(SIGINT, &Action, nullptr);
	sigaction(SIGTERM, &Action, nullptr);
	// A dropped connection to a server must not kill the process.
	std::signal(SIGPIPE, SIG_IGN);

	FClientEngineLoop Loop(FClientFlags::Parse(ArgC, ArgV));
	return Loop.Run();
}

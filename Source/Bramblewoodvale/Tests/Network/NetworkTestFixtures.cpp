/*
 * Supplies what the network tests run against: a game instance with chosen subsystems, a UDP relay
 * on loopback, a scripted HTTP server and the real backend as a child process. Each is set up in
 * its constructor and torn down in its destructor, so a test holds them as locals. The HTTP server
 * answers on its own thread and shares its script and request log under a mutex. The relay is
 * driven by direct calls from the test, and the pump helpers run game-thread work while a test
 * waits.
 */
#include "Network/NetworkTestFixtures.h"

#include "Async/TaskGraphInterfaces.h"
#include "Dom/JsonObject.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/StringUtils.h"
#include "Serialization/JsonSerializer.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Tasks/Task.h"
#include "Tasks/TaskTestHelpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// Handed to posix_spawn, so the backend inherits this process's environment.
extern char** environ;

IMPLEMENT_CLASS(UNetworkTestOwner);

namespace NetworkTest
{
bool PumpUntil(const std::function<bool()>& Condition, double TimeoutSeconds)
{
	return UE::Tasks::Testing::PumpGameThreadUntil(Condition, TimeoutSeconds);
}

void PumpFor(double Seconds)
{
	const auto End = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
	// The condition is the clock itself. The timeout lies 5 seconds later, so the condition ends
	// the wait: PumpFor(2) stops at 2 seconds, not 7.
	UE::Tasks::Testing::PumpGameThreadUntil([End]() { return std::chrono::steady_clock::now() >= End; }, Seconds + 5.0);
}

// ---- game instance ---------------------------------------------------------------------------------------------

FTestGameInstance::FTestGameInstance(const std::vector<UClass*>& SubsystemClasses, bool bWithWorld)
{
	GameInstance = NewObject<UGameInstance>();
	GameInstance->InitWithSubsystemClasses(SubsystemClasses);
	if (bWithWorld)
	{
		// Shared by all instances, so each world in the process gets a name of its own.
		static std::atomic<int32> WorldCounter{0};
		World = UWorld::CreateWorld(EWorldType::Game, GameInstance, fmt::format("NetworkTestWorld{}", WorldCounter.fetch_add(1)),
			std::vector<UClass*>{});
	}
}

// A step apart from the constructor, so that a test decides when it runs. Subsystems without the
// interface are passed over.
void FTestGameInstance::PostSubsystemInitAll()
{
	for (USubsystem* Subsystem : GameInstance->GetAllSubsystems())
	{
		if (ISubsystemInitializable* Initializable = Cast<ISubsystemInitializable>(Subsystem))
		{
			Initializable->PostSubsystemInit();
		}
	}
}

void FTestGameInstance::TickWorld(float DeltaSeconds)
{
	if (World != nullptr)
	{
		World->Tick(LEVELTICK_All, DeltaSeconds);
	}
}

void FTestGameInstance::Shutdown(EQueuedWork QueuedWork)
{
	// The destructor calls this again after a test has shut down early; the second call must do
	// nothing.
	if (bShutDown)
	{
		return;
	}
	bShutDown = true;
	if (QueuedWork == EQueuedWork::RunFirst)
	{
		// Work queued so far runs while the subsystems are still alive; otherwise it is first run
		// after they have shut down.
		UE::Tasks::Testing::PumpGameThreadUntilEmpty(2.0);
	}
	// Every loop is joined here; tasks still in flight hold their targets weakly and find them gone.
	GameInstance->Shutdown();
	// Runs what the shutdown itself left on the game thread, for up to 2 seconds.
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(2.0);
}

FTestGameInstance::~FTestGameInstance()
{
	// The order matters: subsystems stop first, then the world goes, then leftover game-thread
	// tasks are discarded so that they cannot run in a later test, and the game instance is
	// destroyed last.
	Shutdown();
	if (World != nullptr)
	{
		World->DestroyWorld();
		World = nullptr;
	}
	FTaskGraphInterface::Get().DiscardPendingGameThreadTasks();
	GameInstance->ConditionalBeginDestroy();
}

// ---- relay -----------------------------------------------------------------------------------------------------

FLoopbackRelay::FLoopbackRelay()
{
	ISocketSubsystem* Subsystem = ISocketSubsystem::Get();
	// Both sockets need the same port number, because AssignmentJson announces a single
	// clientPort. IPv6 takes a port the kernel picks and IPv4 must then get that number; if it is
	// taken, the next attempt starts over with another, up to 20 times.
	for (int32 Attempt = 0; Attempt < 20 && !IsOpen(); ++Attempt)
	{
		// Clears what a failed attempt left behind, such as an IPv6 socket whose port was not free
		// for IPv4.
		Close(false);
		Close(true);
		SocketV6 = Subsystem->CreateSocket(NAME_DGram, "TestRelayV6", ESocketProtocolFamily::IPv6);
		FInternetAddr V6Address(ESocketProtocolFamily::IPv6);
		V6Address.SetLoopbackAddress();
		V6Address.SetPort(0);
		if (SocketV6 == nullptr || !SocketV6->Bind(V6Address))
		{
			continue;
		}
		Port = SocketV6->GetPortNo();
		SocketV4 = Subsystem->CreateSocket(NAME_DGram, "TestRelayV4", ESocketProtocolFamily::IPv4);
		FInternetAddr V4Address(ESocketProtocolFamily::IPv4);
		V4Address.SetLoopbackAddress();
		V4Address.SetPort(Port);
		if (SocketV4 == nullptr || !SocketV4->Bind(V4Address))
		{
			if (SocketV4 != nullptr)
			{
				Subsystem->DestroySocket(SocketV4);
				SocketV4 = nullptr;
			}
		}
	}
}

FLoopbackRelay::~FLoopbackRelay()
{
	Close(false);
	Close(true);
}

void FLoopbackRelay::Close(bool bIPv4)
{
	// A reference to the member pointer, so setting it to null below changes the member and a
	// second Close does nothing.
	FSocket*& Socket = bIPv4 ? SocketV4 : SocketV6;
	if (Socket != nullptr)
	{
		Socket->Close();
		ISocketSubsystem::Get()->DestroySocket(Socket);
		Socket = nullptr;
	}
}

bool FLoopbackRelay::Reopen(bool bIPv4)
{
	FSocket*& Socket = bIPv4 ? SocketV4 : SocketV6;
	if (Socket != nullptr)
	{
		// An open socket counts as success and is left as it is.
		return true;
	}
	const ESocketProtocolFamily Family = bIPv4 ? ESocketProtocolFamily::IPv4 : ESocketProtocolFamily::IPv6;
	Socket = ISocketSubsystem::Get()->CreateSocket(NAME_DGram, bIPv4 ? "TestRelayV4" : "TestRelayV6", Family);
	FInternetAddr Address(Family);
	Address.SetLoopbackAddress();
	// Binds the number from the constructor again, so an assignment already given to a client
	// stays valid after a Close and Reopen.
	Address.SetPort(Port);
	if (Socket == nullptr || !Socket->Bind(Address))
	{
		// Destroys the unbound socket and resets the pointer; Close also copes with a socket that
		// could not be created.
		Close(bIPv4);
		return false;
	}
	return true;
}

std::optional<FLoopbackRelay::FDatagram> FLoopbackRelay::Receive(bool bIPv4, double TimeoutSeconds)
{
	FSocket* Socket = bIPv4 ? SocketV4 : SocketV6;
	if (Socket == nullptr || !Socket->Wait(ESocketWaitConditions::WaitForRead, TimeoutSeconds))
	{
		return std::nullopt;
	}
	FDatagram Datagram;
	// Larger than any UDP payload can be, so no datagram is cut short; the vector is then shrunk
	// to the bytes that arrived.
	Datagram.Bytes.resize(65536);
	int32 BytesRead = 0;
	if (!Socket->RecvFrom(Datagram.Bytes.data(), static_cast<int32>(Datagram.Bytes.size()), BytesRead, Datagram.From))
	{
		return std::nullopt;
	}
	Datagram.Bytes.resize(static_cast<size_t>(BytesRead));
	return Datagram;
}

bool FLoopbackRelay::SendTo(bool bIPv4, const std::vector<uint8>& Bytes, const FInternetAddr& To)
{
	FSocket* Socket = bIPv4 ? SocketV4 : SocketV6;
	int32 Sent = 0;
	// A closed socket, a failed send and a partly sent datagram all give false.
	return Socket != nullptr && Socket->SendTo(Bytes.data(), static_cast<int32>(Bytes.size()), Sent, To) &&
		Sent == static_cast<int32>(Bytes.size());
}

std::string FLoopbackRelay::AssignmentJson() const
{
	// fmt needs literal braces doubled, hence the pairs; the lone pair near the end takes Port.
	return fmt::format(R"({{"data":{{"serverWithLeastClients":{{"ip6":"::1","ip4":"127.0.0.1","clientPort":{}}}}}}})", Port);
}

// ---- HTTP ------------------------------------------------------------------------------------------------------

std::optional<std::string> FLoopbackHttpServer::FRequest::Header(std::string_view Name) const
{
	// The first header with a matching name wins, whatever its case. The line is split at its
	// first colon, so "Host: localhost:80" gives "localhost:80".
	for (const std::string& Line : Headers)
	{
		const size_t Colon = Line.find(':');
		if (Colon != std::string::npos && FStringUtils::EqualsIgnoreCase(std::string_view(Line).substr(0, Colon), Name))
		{
			return std::string(FStringUtils::TrimStartAndEnd(std::string_view(Line).substr(Colon + 1)));
		}
	}
	return std::nullopt;
}

FLoopbackHttpServer::FLoopbackHttpServer()
{
	ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	int One = 1;
	::setsockopt(ListenFd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
	sockaddr_in Address{};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the kernel choose a free port, so test runs side by side do not collide;
	// getsockname reads the number back below.
	Address.sin_port = 0;
	::bind(ListenFd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
	::listen(ListenFd, 64);
	socklen_t Length = sizeof(Address);
	::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&Address), &Length);
	Port = ntohs(Address.sin_port);
	// Started last, because Serve uses ListenFd from its first line.
	Thread = std::thread([this]() { Serve(); });
}

FLoopbackHttpServer::~FLoopbackHttpServer()
{
	bStopping.store(true);
	::shutdown(ListenFd, SHUT_RDWR);
	// The flag was set and the socket shut down first, which ends a waiting poll. Closing comes
	// after the join, so Serve never polls a descriptor number that has been reused. A request
	// still being read can delay this by up to 5 seconds.
	Thread.join();
	::close(ListenFd);
}

std::string FLoopbackHttpServer::GetUrl() const
{
	return fmt::format("http://127.0.0.1:{}/graphql", Port);
}

void FLoopbackHttpServer::QueueResponse(FResponse Response)
{
	std::lock_guard Lock(Mutex);
	// Responses are used in the order they were queued, one for each connection served.
	Script.push_back(std::move(Response));
}

void FLoopbackHttpServer::SetDefaultBody(std::string Body)
{
	std::lock_guard Lock(Mutex);
	DefaultBody = std::move(Body);
}

bool FLoopbackHttpServer::WaitForRequests(size_t Count, double TimeoutSeconds)
{
	std::unique_lock Lock(Mutex);
	// Compares with all requests since the server started, not since this call: to wait for one
	// more after two, pass 3.
	return Changed.wait_for(Lock, std::chrono::duration<double>(TimeoutSeconds), [&]() { return Requests.size() >= Count; });
}

std::vector<FLoopbackHttpServer::FRequest> FLoopbackHttpServer::GetRequests() const
{
	std::lock_guard Lock(Mutex);
	return Requests;
}

size_t FLoopbackHttpServer::GetNumRequests() const
{
	std::lock_guard Lock(Mutex);
	return Requests.size();
}

void FLoopbackHttpServer::Serve()
{
	while (!bStopping.load())
	{
		pollfd Poll{ListenFd, POLLIN, 0};
		// The 50 ms limit makes the loop look at bStopping regularly even when no client connects.
		if (::poll(&Poll, 1, 50) <= 0)
		{
			continue;
		}
		// Connections are served one at a time; others wait in the listen backlog until this one
		// has been answered.
		const int Connection = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
		if (Connection < 0)
		{
			continue;
		}
		std::string Received;
		size_t HeaderEnd = std::string::npos;
		size_t ContentLength = 0;
		char Chunk[4096];
		// A client that stalls in the middle of a request holds the server for 5 seconds at most.
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while (std::chrono::steady_clock::now() < Deadline)
		{
			pollfd ReadPoll{Connection, POLLIN, 0};
			if (::poll(&ReadPoll, 1, 50) <= 0)
			{
				continue;
			}
			const ssize_t Count = ::recv(Connection, Chunk, sizeof(Chunk), 0);
			if (Count <= 0)
			{
				break;
			}
			Received.append(Chunk, static_cast<size_t>(Count));
			if (HeaderEnd == std::string::npos)
			{
				// Searches the whole text received so far, as the blank line may be split between
				// two reads. Once it is found, the length is parsed a single time.
				HeaderEnd = Received.find("\r\n\r\n");
				if (HeaderEnd != std::string::npos)
				{
					// Borrowed for its Header lookup. The request line is still among its lines,
					// but does no harm because it cannot match the name.
					FRequest Probe;
					Probe.Headers = FStringUtils::ParseIntoArray(Received.substr(0, HeaderEnd), "\r\n");
					ContentLength = static_cast<size_t>(FStringUtils::Atoi64(Probe.Header("Content-Length").value_or("0")));
				}
			}
			// With the head ending at 120 and a Content-Length of 30, reading stops at 154 bytes.
			// Waiting for the client to close would deadlock, since it keeps the connection open
			// for the answer.
			if (HeaderEnd != std::string::npos && Received.size() >= HeaderEnd + 4 + ContentLength)
			{
				break;
			}
		}
		// Stays empty if the head never became complete; such a connection is still answered and
		// logged.
		FRequest Request;
		if (HeaderEnd != std::string::npos)
		{
			std::vector<std::string> Lines = FStringUtils::ParseIntoArray(Received.substr(0, HeaderEnd), "\r\n");
			if (!Lines.empty())
			{
				// "POST /graphql HTTP/1.1" splits into method, target and version; a missing part
				// leaves its field empty.
				const std::vector<std::string> RequestLine = FStringUtils::ParseIntoArray(Lines.front(), " ");
				Request.Method = RequestLine.size() > 0 ? RequestLine[0] : "";
				Request.Target = RequestLine.size() > 1 ? RequestLine[1] : "";
				Request.Headers.assign(Lines.begin() + 1, Lines.end());
			}
			Request.Body = Received.substr(HeaderEnd + 4, ContentLength);
		}
		FResponse Response;
		{
			std::lock_guard Lock(Mutex);
			// The lock covers just the choice of response, so a test can queue more while this one
			// is being sent.
			if (!Script.empty())
			{
				Response = std::move(Script.front());
				Script.pop_front();
			}
			else
			{
				Response.Body = DefaultBody;
			}
		}
		// The length is computed from the body, so scripted responses need not state it. Extra
		// header lines follow, and the empty line that ends the head is added last.
		std::string Head = fmt::format("HTTP/1.1 {} Status\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
									   "Connection: close\r\n",
			Response.Status, Response.Body.size());
		for (const std::string& Line : Response.Headers)
		{
			Head += Line + "\r\n";
		}
		const std::string Whole = Head + "\r\n" + Response.Body;
		::send(Connection, Whole.data(), Whole.size(), MSG_NOSIGNAL);
		::shutdown(Connection, SHUT_WR);
		::close(Connection);
		{
			std::lock_guard Lock(Mutex);
			// Logged after the answer has been sent and the connection closed, so when
			// WaitForRequests returns, the server is done with those requests.
			Requests.push_back(std::move(Request));
		}
		Changed.notify_all();
	}
}

// ---- local backend ---------------------------------------------------------------------------------------------

namespace
{
std::optional<std::string> FindInPath(const std::string& Program)
{
	// Null when PATH is not set; an empty string then stands in, as a std::string must not be
	// built from null.
	const char* Path = std::getenv("PATH");
	for (const std::string& Dir : FStringUtils::ParseIntoArray(Path ? Path : "", ":"))
	{
		const std::string Candidate = Dir + "/" + Program;
		// Directories are tried in PATH order and the first executable match wins, as in a shell.
		if (::access(Candidate.c_str(), X_OK) == 0)
		{
			return Candidate;
		}
	}
	return std::nullopt;
}
} // namespace

bool FLocalBackend::IsCI()
{
	const char* CI = std::getenv("CI");
	// Any non-empty value counts, even "0" or "false".
	return CI != nullptr && *CI != '\0';
}

// Starts the backend and waits for the line of JSON that names its endpoints. Each failure leaves
// a text in Failure and returns early; the members set up to that point tell the destructor what
// to clean up.
FLocalBackend::FLocalBackend(bool bSeed)
{
	const std::optional<std::string> Node = FindInPath("node");
	const std::string Root = FPaths::ProjectDir();
	const std::string Script = Root + "Servers/LocalBackend/bin/local-backend.js";
	if (!Node)
	{
		bNodeMissing = true;
		Failure = IsCI() ? "node is not installed, and CI is set: scripts/setup installs it"
						 : "node is not installed (scripts/setup installs it); the local backend tests are skipped";
		return;
	}
	if (::access(Script.c_str(), R_OK) != 0 || ::access((Root + "Servers/LocalBackend/node_modules").c_str(), R_OK) != 0)
	{
		Failure = "the local backend or its npm packages are missing under " + Root + "Servers/LocalBackend (scripts/setup installs them)";
		return;
	}
	// An array rather than a literal, because mkstemp writes the generated name over the XXXXXX.
	char StderrTemplate[] = "/tmp/bw-local-backend-XXXXXX";
	const int StderrFd = ::mkstemp(StderrTemplate);
	if (StderrFd < 0)
	{
		Failure = "no temporary file for the backend's output";
		return;
	}
	::close(StderrFd);
	// Just the name is kept; the child opens the file by itself. A file rather than a second pipe
	// also means that unread error output cannot block the child.
	StderrPath = StderrTemplate;
	int Pipe[2];
	// Close-on-exec keeps both ends out of the child, apart from the copy that dup2 makes as its
	// stdout, which does not carry the flag.
	if (::pipe2(Pipe, O_CLOEXEC) != 0)
	{
		Failure = "no pipe";
		return;
	}
	posix_spawn_file_actions_t Actions;
	posix_spawn_file_actions_init(&Actions);
	posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
	posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, StderrPath.c_str(), O_WRONLY | O_TRUNC, 0);
	std::vector<std::string> Args = {*Node, Script, "--db", ":memory:", "--graphql-port", "0", "--cdn-port", "0", "--relay-port", "0"};
	if (bSeed)
	{
		Args.push_back("--seed");
	}
	std::vector<char*> Argv;
	// By reference, since Argv points into these strings. Args must not change or go away before
	// posix_spawn returns.
	for (std::string& Arg : Args)
	{
		Argv.push_back(Arg.data());
	}
	// The argument list has to end with a null pointer.
	Argv.push_back(nullptr);
	pid_t Child = -1;
	const int SpawnResult = posix_spawn(&Child, Node->c_str(), &Actions, nullptr, Argv.data(), environ);
	posix_spawn_file_actions_destroy(&Actions);
	::close(Pipe[1]);
	// The write end is now closed on this side, so a read returns 0 once the child's stdout is
	// gone. Stored before the spawn check, so that the destructor closes it after a failed start
	// too.
	StdoutFd = Pipe[0];
	if (SpawnResult != 0)
	{
		// posix_spawn returns the error number itself, so it is this value and not errno that is
		// turned into text.
		Failure = std::string("could not start ") + *Node + ": " + std::strerror(SpawnResult);
		return;
	}
	// Set only after a successful spawn; the destructor signals nothing while it is not positive.
	Pid = Child;

	auto BackendOutput = [this]() {
		std::string Text;
		FFileHelper::LoadFileToString(Text, StderrPath);
		return Text.empty() ? std::string(" (it wrote nothing to stderr)") : ":\n" + Text;
	};
	std::string Line;
	bool bExited = false;
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ReadySeconds);
	// The line can arrive in pieces, so chunks are joined until a newline, the end of the output
	// or the deadline.
	while (Line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < Deadline)
	{
		pollfd Poll{StdoutFd, POLLIN, 0};
		if (::poll(&Poll, 1, 100) <= 0)
		{
			continue;
		}
		char Buffer[1024];
		const ssize_t Count = ::read(StdoutFd, Buffer, sizeof(Buffer));
		if (Count <= 0)
		{
			bExited = true;
			break;
		}
		Line.append(Buffer, static_cast<size_t>(Count));
	}
	std::shared_ptr<FJsonObject> Ready;
	// Text after the first newline is ignored; without a newline, find gives npos and the whole
	// text is tried. The temporary string behind the view lives until the call has returned.
	if (!FJsonSerializer::Deserialize(std::string_view(Line.substr(0, Line.find('\n'))), Ready) || !Ready)
	{
		// The exit is tested first, because a child that died early may have printed part of a
		// line. An empty Line then means a timeout, and anything else was output that is not JSON.
		Failure = bExited  ? "the local backend exited before it was ready" + BackendOutput()
			: Line.empty() ? fmt::format("the local backend printed no ready line within {:.0f} s{}", ReadySeconds, BackendOutput())
						   : "the local backend's first line is no ready line: " + Line;
		return;
	}
	GraphQLUrl = Ready->GetStringField("graphql");
	CdnUrl = Ready->GetStringField("cdn");
	// A ready line without a relay object is accepted and leaves RelayPort as it was.
	if (const std::shared_ptr<FJsonObject> Relay = Ready->GetObjectField("relay"))
	{
		RelayPort = Relay->GetIntegerField("port");
	}
	if (GraphQLUrl.empty())
	{
		Failure = "the local backend's ready line names no GraphQL endpoint: " + Line;
	}
}

FLocalBackend::~FLocalBackend()
{
	if (Pid > 0)
	{
		::kill(Pid, SIGTERM);
		int Status = 0;
		// Polls for the exit every 20 ms, 250 times, which gives the child about 5 seconds to stop
		// before it is killed.
		for (int32 Attempt = 0; Attempt < 250; ++Attempt)
		{
			if (::waitpid(Pid, &Status, WNOHANG) == Pid)
			{
				// Marks the child as reaped: its number may now belong to another process, so
				// SIGKILL must not be sent to it.
				Pid = -1;
				break;
			}
			::usleep(20000);
		}
		if (Pid > 0)
		{
			::kill(Pid, SIGKILL);
			::waitpid(Pid, &Status, 0);
		}
	}
	if (StdoutFd >= 0)
	{
		::close(StdoutFd);
	}
	// Removed after the child has ended, so nothing writes to it any more.
	if (!StderrPath.empty())
	{
		::unlink(StderrPath.c_str());
	}
}

std::string UniqueEmail()
{
	// The process number separates test processes running side by side and the counter separates
	// calls within one; the clock digits help when a later run gets the same process number.
	static std::atomic<int32> Counter{0};
	return fmt::format("player{}-{}-{}@test.local", ::getpid(), Counter.fetch_add(1),
		std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}
} // namespace NetworkTest

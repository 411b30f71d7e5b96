/*
 * Accepts loopback connections and parks each complete request until ReleaseAll supplies a body.
 * The constructor opens a listening socket and an eventfd, then starts one thread in Serve, whose
 * loop polls, accepts, reads and, once released, answers. Calls from the test thread reach that
 * loop by setting bStopping or the Mutex-guarded release state and then writing to WakeFd, which
 * cuts the poll short. Counts change under Mutex and are followed by a notify, so WaitFor can
 * check its predicate again.
 */
#include "Network/HoldingHttpServer.h"

#include "Misc/StringUtils.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace NetworkTest
{
namespace
{
struct FConnection
{
	int Fd = -1;
	std::string Received;
	// Set once per connection, so that further bytes on it are not counted as a second held
	// request.
	bool bComplete = false;
};

// True once Received holds the head and as many body bytes as its Content-Length names.
bool HasWholeRequest(const std::string& Received)
{
	const size_t HeaderEnd = Received.find("\r\n\r\n");
	if (HeaderEnd == std::string::npos)
	{
		return false;
	}
	size_t ContentLength = 0;
	for (const std::string& Line : FStringUtils::ParseIntoArray(Received.substr(0, HeaderEnd), "\r\n"))
	{
		if (FStringUtils::StartsWithIgnoreCase(Line, "Content-Length:"))
		{
			// "Content-Length:" is 15 characters long, so the value starts at index 15. Without
			// such a line the length stays 0 and the head alone makes a whole request.
			ContentLength = static_cast<size_t>(FStringUtils::Atoi64(FStringUtils::TrimStartAndEnd(std::string_view(Line).substr(15))));
		}
	}
	// The 4 is the blank line's "\r\n\r\n": with the head ending at 100 and a Content-Length of
	// 20, 124 bytes are needed.
	return Received.size() >= HeaderEnd + 4 + ContentLength;
}
} // namespace

FHoldingHttpServer::FHoldingHttpServer()
{
	ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	sockaddr_in Address{};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t Length = sizeof(Address);
	if (ListenFd < 0 || WakeFd < 0 || ::bind(ListenFd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
		::listen(ListenFd, 256) != 0 || ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
	{
		if (ListenFd >= 0)
		{
			::close(ListenFd);
		}
		// IsRunning tests ListenFd, so -1 reports the failed start. No thread exists then, and the
		// destructor still closes WakeFd if it was opened.
		ListenFd = -1;
		return;
	}
	// sin_port was left 0 for bind, so the kernel picked a free port and getsockname wrote it back
	// into Address.
	Port = ntohs(Address.sin_port);
	Thread = std::thread([this]() { Serve(); });
}

FHoldingHttpServer::~FHoldingHttpServer()
{
	// Set before the wake-up write, so the woken loop finds it. The descriptors are closed after
	// the join because Serve uses them until it returns.
	bStopping.store(true);
	if (Thread.joinable())
	{
		const uint64 One = 1;
		[[maybe_unused]] const ssize_t Written = ::write(WakeFd, &One, sizeof(One));
		Thread.join();
	}
	if (ListenFd >= 0)
	{
		::close(ListenFd);
	}
	if (WakeFd >= 0)
	{
		::close(WakeFd);
	}
}

std::string FHoldingHttpServer::GetUrl() const
{
	return fmt::format("http://127.0.0.1:{}/graphql", Port);
}

void FHoldingHttpServer::ReleaseAll(std::string Body)
{
	{
		std::lock_guard Lock(Mutex);
		// Stays true from here on, so a request completed later is answered in the same round that
		// reads its last byte.
		bReleased = true;
		ReleaseBody = std::move(Body);
	}
	const uint64 One = 1;
	[[maybe_unused]] const ssize_t Written = ::write(WakeFd, &One, sizeof(One));
}

FHoldingHttpServer::FCounts FHoldingHttpServer::GetCounts() const
{
	std::lock_guard Lock(Mutex);
	return Counts;
}

void FHoldingHttpServer::Serve()
{
	std::vector<FConnection> Connections;
	while (!bStopping.load())
	{
		// Rebuilt each round because connections come and go; the two fixed entries put the first
		// connection at index 2.
		std::vector<pollfd> Polls = {{ListenFd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
		for (const FConnection& Connection : Connections)
		{
			Polls.push_back({Connection.Fd, POLLIN, 0});
		}
		if (::poll(Polls.data(), Polls.size(), 100) < 0)
		{
			continue;
		}
		if (Polls[1].revents & POLLIN)
		{
			// Reading resets the eventfd counter to 0; left unread, it would make every later poll
			// return at once.
			uint64 Count = 0;
			[[maybe_unused]] const ssize_t Read = ::read(WakeFd, &Count, sizeof(Count));
		}
		if (Polls[0].revents & POLLIN)
		{
			for (int Fd; (Fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
			{
				Connections.push_back(FConnection{Fd, {}, false});
				std::lock_guard Lock(Mutex);
				++Counts.Connections;
				Changed.notify_all();
			}
		}
		// Polls[2 + i] belongs to the connection at index i of the list as it was before this round's accepts.
		for (size_t Index = 0; Index + 2 < Polls.size(); ++Index)
		{
			FConnection& Connection = Connections[Index];
			if ((Polls[Index + 2].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
			{
				continue;
			}
			char Chunk[4096];
			const ssize_t Count = ::recv(Connection.Fd, Chunk, sizeof(Chunk), 0);
			if (Count > 0)
			{
				Connection.Received.append(Chunk, static_cast<size_t>(Count));
				if (!Connection.bComplete && HasWholeRequest(Connection.Received))
				{
					Connection.bComplete = true;
					std::lock_guard Lock(Mutex);
					++Counts.Held;
					Changed.notify_all();
				}
				continue;
			}
			// The client went away while its request waited for an answer.
			::close(Connection.Fd);
			// Marked here and erased after the loop, since erasing now would shift the indexes
			// that Polls relies on.
			Connection.Fd = -1;
			std::lock_guard Lock(Mutex);
			++Counts.ClosedByClient;
			Changed.notify_all();
		}
		std::erase_if(Connections, [](const FConnection& Connection) { return Connection.Fd < 0; });

		std::string Answer;
		{
			std::lock_guard Lock(Mutex);
			if (!bReleased)
			{
				// Back to the poll with the requests still held; the wake-up from ReleaseAll
				// brings the loop here again.
				continue;
			}
			Answer = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
				ReleaseBody.size(), ReleaseBody);
		}
		for (FConnection& Connection : Connections)
		{
			// A connection whose request is still incomplete stays in the list and is answered in
			// a later round.
			if (Connection.bComplete)
			{
				::send(Connection.Fd, Answer.data(), Answer.size(), MSG_NOSIGNAL);
				::shutdown(Connection.Fd, SHUT_WR);
				::close(Connection.Fd);
				Connection.Fd = -1;
				std::lock_guard Lock(Mutex);
				++Counts.Answered;
				Changed.notify_all();
			}
		}
		std::erase_if(Connections, [](const FConnection& Connection) { return Connection.Fd < 0; });
	}
	// Stopping closes whatever is still open without an answer, and these closes enter no count.
	for (const FConnection& Connection : Connections)
	{
		::close(Connection.Fd);
	}
}
} // namespace NetworkTest

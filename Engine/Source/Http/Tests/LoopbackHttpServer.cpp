/*
 * Serves HTTP/1.1 on a loopback socket with one accepting thread and one thread per connection.
 * Each connection thread collects bytes in a buffer, cuts one request at a time from its front,
 * records it under Mutex, passes it to the handler and writes the answer, then goes on with the
 * same connection. The handler therefore runs on several threads at once. Stopping relies on
 * bStopping, which WaitReadable checks between short polls, and the destructor joins the threads
 * before it closes the listening socket.
 */
#include "LoopbackHttpServer.h"

#include "Misc/StringUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace
{
bool SendAll(int Socket, std::string_view Data)
{
	while (!Data.empty())
	{
		// MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
		// SIGPIPE that would end the test process. One call may take only part of the data, hence
		// the loop.
		const ssize_t Sent = ::send(Socket, Data.data(), Data.size(), MSG_NOSIGNAL);
		if (Sent <= 0)
		{
			return false;
		}
		Data.remove_prefix(static_cast<size_t>(Sent));
	}
	return true;
}

const char* Reason(int32 Status)
{
	switch (Status)
	{
	case 200: return "OK";
	case 204: return "No Content";
	case 302: return "Found";
	case 404: return "Not Found";
	case 500: return "Internal Server Error";
	default: return "Status";
	}
}
} // namespace

std::string FLoopbackHttpServer::FRequest::Header(std::string_view Name) const
{
	for (const auto& [Key, Value] : Headers)
	{
		if (FStringUtils::EqualsIgnoreCase(Key, Name))
		{
			return Value;
		}
	}
	return std::string();
}

bool FLoopbackHttpServer::FRequest::HasHeader(std::string_view Name) const
{
	for (const auto& Entry : Headers)
	{
		if (FStringUtils::EqualsIgnoreCase(Entry.first, Name))
		{
			return true;
		}
	}
	return false;
}

FLoopbackHttpServer::FLoopbackHttpServer(FHandler InHandler) : Handler(std::move(InHandler))
{
	ListenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// The port stays zero, so the system picks a free one; getsockname reads it back after the
	// bind.
	sockaddr_in Address{};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t Length = sizeof(Address);
	if (ListenSocket < 0 || ::bind(ListenSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
		::listen(ListenSocket, 512) != 0 || getsockname(ListenSocket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
	{
		if (ListenSocket >= 0)
		{
			::close(ListenSocket);
		}
		// Makes IsRunning return false and leaves the destructor with no socket to close and no
		// thread to join.
		ListenSocket = -1;
		return;
	}
	Port = ntohs(Address.sin_port);
	Acceptor = std::thread([this]() { AcceptLoop(); });
}

FLoopbackHttpServer::~FLoopbackHttpServer()
{
	bStopping = true;
	if (ListenSocket >= 0)
	{
		::shutdown(ListenSocket, SHUT_RDWR);
	}
	if (Acceptor.joinable())
	{
		// Joined first, because only the accept loop adds to Connections. After this the list can
		// no longer grow.
		Acceptor.join();
	}
	std::vector<std::thread> Threads;
	{
		std::lock_guard Lock(Mutex);
		// Taken out of the member so that the joins run without the lock. A connection thread
		// needs Mutex to record its request, so joining while holding it could deadlock.
		Threads.swap(Connections);
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	if (ListenSocket >= 0)
	{
		::close(ListenSocket);
	}
}

std::vector<FLoopbackHttpServer::FRequest> FLoopbackHttpServer::GetRequests() const
{
	std::lock_guard Lock(Mutex);
	return Requests;
}

bool FLoopbackHttpServer::WaitReadable(int Socket) const
{
	// Short polls so a stopping server notices without anyone waking it.
	while (!bStopping)
	{
		pollfd Poll{Socket, POLLIN, 0};
		// Waits at most 20 ms per round. A hang-up also counts as ready, and the recv that follows
		// then reports the end.
		const int Ready = ::poll(&Poll, 1, 20);
		if (Ready > 0)
		{
			return true;
		}
		if (Ready < 0)
		{
			return false;
		}
	}
	return false;
}

void FLoopbackHttpServer::AcceptLoop()
{
	while (!bStopping)
	{
		if (!WaitReadable(ListenSocket))
		{
			return;
		}
		const int Client = ::accept4(ListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
		if (Client < 0)
		{
			continue;
		}
		ConnectionCount.fetch_add(1);
		std::lock_guard Lock(Mutex);
		Connections.emplace_back([this, Client]() { ServeConnection(Client); });
	}
}

void FLoopbackHttpServer::ServeConnection(int Socket)
{
	const int NoDelay = 1;
	setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof(NoDelay));
	// Lives as long as the connection: bytes read beyond one request stay here as the start of the
	// next.
	std::string Buffer;
	char Chunk[16384];
	auto ReadMore = [&]() {
		if (!WaitReadable(Socket))
		{
			return false;
		}
		const ssize_t Received = ::recv(Socket, Chunk, sizeof(Chunk), 0);
		if (Received <= 0)
		{
			return false;
		}
		Buffer.append(Chunk, static_cast<size_t>(Received));
		return true;
	};

	for (;;)
	{
		size_t HeaderEnd = std::string::npos;
		while ((HeaderEnd = Buffer.find("\r\n\r\n")) == std::string::npos)
		{
			// A TLS handshake (or other binary) is not HTTP: hang up rather than wait for a header end.
			if (!Buffer.empty() && static_cast<unsigned char>(Buffer[0]) < 0x20)
			{
				::close(Socket);
				return;
			}
			if (!ReadMore())
			{
				::close(Socket);
				return;
			}
		}
		FRequest Request;
		const std::string Head = Buffer.substr(0, HeaderEnd);
		Buffer.erase(0, HeaderEnd + 4);
		const std::vector<std::string> Lines = FStringUtils::ParseIntoArray(Head, "\r\n");
		if (Lines.empty())
		{
			break;
		}
		const std::vector<std::string> RequestLine = FStringUtils::ParseIntoArray(Lines[0], " ");
		Request.Method = RequestLine.size() > 0 ? RequestLine[0] : "";
		Request.Target = RequestLine.size() > 1 ? RequestLine[1] : "";
		for (size_t Index = 1; Index < Lines.size(); ++Index)
		{
			const size_t Colon = Lines[Index].find(':');
			if (Colon != std::string::npos)
			{
				Request.Headers.emplace_back(Lines[Index].substr(0, Colon),
					std::string(FStringUtils::TrimStartAndEnd(std::string_view(Lines[Index]).substr(Colon + 1))));
			}
		}
		const size_t BodyLength = static_cast<size_t>(FStringUtils::Atoi64(Request.Header("Content-Length")));
		while (Buffer.size() < BodyLength)
		{
			if (!ReadMore())
			{
				::close(Socket);
				return;
			}
		}
		Request.Body = Buffer.substr(0, BodyLength);
		Buffer.erase(0, BodyLength);
		{
			// Recorded before the handler runs, so requests that hang are listed too. The lock
			// ends with this block, so a slow handler does not hold up other connections.
			std::lock_guard Lock(Mutex);
			Requests.push_back(Request);
		}

		const FResponse Response = Handler(Request);
		if (Response.bHang)
		{
			// Holds the connection until the client leaves or the server stops.
			while (ReadMore())
			{
			}
			break;
		}
		std::string Out = "HTTP/1.1 " + std::to_string(Response.Status) + " " + Reason(Response.Status) + "\r\n";
		for (const auto& [Name, Value] : Response.Headers)
		{
			Out += Name + ": " + Value + "\r\n";
		}
		if (Response.bChunked)
		{
			Out += "Transfer-Encoding: chunked\r\n\r\n";
			// Pieces of at most 1000 bytes, each preceded by its size in hex: 2500 bytes go out as
			// 3e8, 3e8 and 1f4. The zero-sized chunk after the loop ends the body, and an empty
			// body consists of that chunk alone.
			for (size_t Offset = 0; Offset < Response.Body.size(); Offset += 1000)
			{
				const std::string Piece = Response.Body.substr(Offset, 1000);
				char Size[32];
				std::snprintf(Size, sizeof(Size), "%zx\r\n", Piece.size());
				Out += Size + Piece + "\r\n";
			}
			Out += "0\r\n\r\n";
		}
		else
		{
			Out += "Content-Length: " + std::to_string(Response.Body.size()) + "\r\n\r\n" + Response.Body;
		}
		// The connection stays open for another request unless sending failed or the client asked
		// for it to be closed.
		if (!SendAll(Socket, Out) || FStringUtils::EqualsIgnoreCase(Request.Header("Connection"), "close"))
		{
			break;
		}
	}
	::close(Socket);
}

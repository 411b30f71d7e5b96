/*
 * Implements FSocket on a POSIX datagram descriptor, including its safe use while another thread
 * closes it. Each operation on the descriptor first opens an FSocketCallScope, which counts the
 * call and lends it the descriptor, then passes that to a system call, often through a shared
 * helper. StateMutex guards the descriptor, the closed flag and the count, but is not held during
 * the system call, so a blocked receive does not block Close. Failures return false and usually
 * leave a code in SocketErrors for the calling thread.
 */
#include "Sockets.h"

#include "Misc/AssertionMacros.h"
#include "SocketAddressConversion.h"
#include "SocketErrors.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>

using SocketAddressConversion::FromSockAddr;
using SocketAddressConversion::ToSockAddr;

// Holds the descriptor open for the length of one call, so a Close on another thread cannot release (and the
// system cannot reuse) it while the call runs.
class FSocketCallScope
{
public:
	// On a closed socket the call is not counted and the scope's own Descriptor stays -1, which
	// makes the destructor skip the decrement.
	explicit FSocketCallScope(FSocket& InSocket) : Socket(InSocket)
	{
		std::lock_guard Lock(Socket.StateMutex);
		if (Socket.bClosed || Socket.Descriptor < 0)
		{
			return;
		}
		// Counting and copying happen under the lock that Close takes, so Close either sees this
		// call in the count or has already turned it away.
		++Socket.CallsInFlight;
		Descriptor = Socket.Descriptor;
	}
	~FSocketCallScope()
	{
		if (Descriptor < 0)
		{
			return;
		}
		std::lock_guard Lock(Socket.StateMutex);
		--Socket.CallsInFlight;
		// The last call to finish does the close that Close had to put off. With two calls
		// running, Close only marks the socket; the count then goes from 2 to 1 to 0, and the
		// descriptor is released at 0.
		if (Socket.bClosed && Socket.CallsInFlight == 0 && Socket.Descriptor >= 0)
		{
			::close(Socket.Descriptor);
			Socket.Descriptor = -1;
		}
	}
	FSocketCallScope(const FSocketCallScope&) = delete;
	FSocketCallScope& operator=(const FSocketCallScope&) = delete;

	// -1 (with SE_EBADF recorded) when the socket is closed.
	int Get() const
	{
		if (Descriptor < 0)
		{
			SocketErrors::SetLastError(SE_EBADF);
		}
		return Descriptor;
	}
	// Lets a call that has just returned find out whether Close was the reason.
	bool WasClosed() const
	{
		std::lock_guard Lock(Socket.StateMutex);
		return Socket.bClosed;
	}

private:
	FSocket& Socket;
	int Descriptor = -1;
};

namespace
{
// ICMP errors that came with IP_RECVERR also sit in the error queue; left there they keep the socket flagged as
// readable. One error is reported per failed call, the rest of that burst is dropped.
void DrainErrorQueue(int Descriptor)
{
	uint8 Scratch[512];
	uint8 Control[512];
	// The limit keeps a steady flow of new errors from holding the caller here, and MSG_DONTWAIT
	// ends the loop on an empty queue even when the socket is in blocking mode.
	for (int32 Attempt = 0; Attempt < 64; ++Attempt)
	{
		iovec Vector{Scratch, sizeof(Scratch)};
		msghdr Message{};
		Message.msg_iov = &Vector;
		Message.msg_iovlen = 1;
		Message.msg_control = Control;
		Message.msg_controllen = sizeof(Control);
		if (recvmsg(Descriptor, &Message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
		{
			return;
		}
	}
}

// ErrorNumber is a copy of errno taken by the caller, since the recvmsg calls made while draining
// overwrite errno.
void RecordFailure(int Descriptor, int ErrorNumber)
{
	SocketErrors::SetLastError(SocketErrors::FromErrno(ErrorNumber));
	// These codes mean that nothing was ready, that a signal came, or that the descriptor is not
	// valid. They do not stem from a queued network error, so the queue is left alone.
	if (ErrorNumber != EAGAIN && ErrorNumber != EWOULDBLOCK && ErrorNumber != EINTR && ErrorNumber != EBADF)
	{
		DrainErrorQueue(Descriptor);
	}
}

using FAddressSystemCall = int (*)(int, const sockaddr*, socklen_t);

// Bind and connect: the address converted for a socket of Protocol, then handed to the system call. False with the
// error recorded for a closed socket (Descriptor -1), an address of another family, or a failed call.
bool CallWithAddress(int Descriptor, ESocketProtocolFamily Protocol, const FInternetAddr& Address, FAddressSystemCall SystemCall)
{
	// FSocketCallScope::Get has already recorded SE_EBADF when it handed out -1.
	if (Descriptor < 0)
	{
		return false;
	}
	sockaddr_storage Storage;
	socklen_t Length = 0;
	// The family is compared first because ToSockAddr would convert either family without knowing
	// which one the socket was made for.
	if (Address.GetProtocolType() != Protocol || !ToSockAddr(Address, Storage, Length))
	{
		SocketErrors::SetLastError(SE_EAFNOSUPPORT);
		return false;
	}
	if (SystemCall(Descriptor, reinterpret_cast<const sockaddr*>(&Storage), Length) != 0)
	{
		SocketErrors::SetLastErrorFromErrno();
		return false;
	}
	return true;
}

using FAddressQuery = int (*)(int, sockaddr*, socklen_t*);

// The local or the peer address (getsockname, getpeername) into OutAddress. False with the error recorded for a
// closed socket (Descriptor -1) or a failed call.
bool QueryAddress(int Descriptor, FAddressQuery Query, FInternetAddr& OutAddress)
{
	if (Descriptor < 0)
	{
		return false;
	}
	sockaddr_storage Storage{};
	// Goes in as the room available and comes back as the length of the address, which
	// FromSockAddr checks.
	socklen_t Length = sizeof(Storage);
	if (Query(Descriptor, reinterpret_cast<sockaddr*>(&Storage), &Length) != 0)
	{
		SocketErrors::SetLastErrorFromErrno();
		return false;
	}
	return FromSockAddr(Storage, Length, OutAddress);
}

// Send and send-to: Count bytes of Data to Destination, or to the connected peer when Destination is null (sendto
// without an address is send). False with BytesSent 0 and the error recorded for a closed socket (Descriptor -1),
// a bad buffer, an address of another family, or a failed call.
bool SendDatagram(int Descriptor, ESocketProtocolFamily Protocol, const uint8* Data, int32 Count, int32& BytesSent,
	const FInternetAddr* Destination)
{
	BytesSent = 0;
	if (Descriptor < 0)
	{
		return false;
	}
	// A count of 0 is allowed, even with null Data, and sends an empty datagram.
	if (Count < 0 || (Data == nullptr && Count > 0))
	{
		SocketErrors::SetLastError(SE_EINVAL);
		return false;
	}
	sockaddr_storage Storage;
	socklen_t Length = 0;
	if (Destination && (Destination->GetProtocolType() != Protocol || !ToSockAddr(*Destination, Storage, Length)))
	{
		SocketErrors::SetLastError(SE_EAFNOSUPPORT);
		return false;
	}
	// Without a destination, Storage stays unset and is not read: the address is null and Length
	// is still 0.
	const sockaddr* Address = Destination ? reinterpret_cast<const sockaddr*>(&Storage) : nullptr;
	// MSG_NOSIGNAL turns a possible SIGPIPE, which would end the process by default, into an
	// ordinary error.
	const ssize_t Sent = ::sendto(Descriptor, Data, static_cast<size_t>(Count), MSG_NOSIGNAL, Address, Length);
	if (Sent < 0)
	{
		RecordFailure(Descriptor, errno);
		return false;
	}
	BytesSent = static_cast<int32>(Sent);
	return true;
}

bool SetIntOption(int Descriptor, int Level, int Option, int Value)
{
	if (setsockopt(Descriptor, Level, Option, &Value, sizeof(Value)) != 0)
	{
		SocketErrors::SetLastErrorFromErrno();
		return false;
	}
	return true;
}

// SO_SNDBUF or SO_RCVBUF set to Size; NewSize is what the system then reports (it may double or cap the size).
bool SetBufferSize(int Descriptor, int Option, int32 Size, int32& NewSize)
{
	// NewSize keeps the caller's value when the socket is closed or the option is refused.
	if (Descriptor < 0 || !SetIntOption(Descriptor, SOL_SOCKET, Option, Size))
	{
		return false;
	}
	socklen_t Length = sizeof(NewSize);
	return getsockopt(Descriptor, SOL_SOCKET, Option, &NewSize, &Length) == 0;
}
} // namespace

// Takes ownership of InDescriptor, which Close, the last running call or the destructor later
// releases.
FSocket::FSocket(int32 InDescriptor, ESocketType InType, std::string InDescription, ESocketProtocolFamily InProtocol)
	: Descriptor(InDescriptor), SocketType(InType), Description(std::move(InDescription)), Protocol(InProtocol)
{
}

FSocket::~FSocket()
{
	std::lock_guard Lock(StateMutex);
	// A call still running would lock StateMutex again on its way out, after the object is gone,
	// so callers must let all calls end before they destroy the socket.
	checkf(CallsInFlight == 0, "socket '%s' destroyed while a call is running on it", Description);
	if (Descriptor >= 0)
	{
		::close(Descriptor);
		Descriptor = -1;
	}
}

bool FSocket::Bind(const FInternetAddr& Address)
{
	FSocketCallScope Call(*this);
	return CallWithAddress(Call.Get(), Protocol, Address, &::bind);
}

// On a datagram socket this exchanges no packets. It sets the peer for Send and limits receives to
// that peer, so success does not show that anyone is listening.
bool FSocket::Connect(const FInternetAddr& Address)
{
	FSocketCallScope Call(*this);
	return CallWithAddress(Call.Get(), Protocol, Address, &::connect);
}

bool FSocket::Close()
{
	std::lock_guard Lock(StateMutex);
	// A second Close is reported as SE_EBADF and changes nothing.
	if (bClosed || Descriptor < 0)
	{
		SocketErrors::SetLastError(SE_EBADF);
		return false;
	}
	// Set before the shutdown, and under the lock, so that a woken thread finds the socket closed
	// when it asks WasClosed.
	bClosed = true;
	if (CallsInFlight > 0)
	{
		// Wakes receives and waits blocked on other threads; the last of them releases the descriptor.
		::shutdown(Descriptor, SHUT_RDWR);
	}
	else
	{
		::close(Descriptor);
		Descriptor = -1;
	}
	return true;
}

bool FSocket::SetNonBlocking(bool bIsNonBlocking)
{
	FSocketCallScope Call(*this);
	const int Fd = Call.Get();
	if (Fd < 0)
	{
		return false;
	}
	// The current flags are read first so that only O_NONBLOCK changes and the others survive.
	const int Flags = fcntl(Fd, F_GETFL, 0);
	if (Flags < 0 || fcntl(Fd, F_SETFL, bIsNonBlocking ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK)) != 0)
	{
		SocketErrors::SetLastErrorFromErrno();
		return false;
	}
	return true;
}

bool FSocket::SetReuseAddr(bool bAllowReuse)
{
	FSocketCallScope Call(*this);
	const int Fd = Call.Get();
	return Fd >= 0 && SetIntOption(Fd, SOL_SOCKET, SO_REUSEADDR, bAllowReuse ? 1 : 0);
}

bool FSocket::SetRecvErr(bool bUseErrorQueue)
{
	FSocketCallScope Call(*this);
	const int Fd = Call.Get();
	if (Fd < 0)
	{
		return false;
	}
	const int Value = bUseErrorQueue ? 1 : 0;
	// IPv4 and IPv6 have separate options at separate levels, so the choice follows the family the
	// socket was created with.
	return Protocol == ESocketProtocolFamily::IPv6 ? SetIntOption(Fd, IPPROTO_IPV6, IPV6_RECVERR, Value)
												   : SetIntOption(Fd, IPPROTO_IP, IP_RECVERR, Value);
}

bool FSocket::SetSendBufferSize(int32 Size, int32& NewSize)
{
	FSocketCallScope Call(*this);
	return SetBufferSize(Call.Get(), SO_SNDBUF, Size, NewSize);
}

bool FSocket::SetReceiveBufferSize(int32 Size, int32& NewSize)
{
	FSocketCallScope Call(*this);
	return SetBufferSize(Call.Get(), SO_RCVBUF, Size, NewSize);
}

bool FSocket::HasPendingData(uint32& PendingDataSize)
{
	PendingDataSize = 0;
	FSocketCallScope Call(*this);
	const int Fd = Call.Get();
	if (Fd < 0)
	{
		return false;
	}
	pollfd Poll{Fd, POLLIN, 0};
	// A timeout of 0 makes this a check that does not wait. A socket with only an error pending
	// does not count as having data.
	if (::poll(&Poll, 1, 0) <= 0 || (Poll.revents & POLLIN) == 0)
	{
		return false;
	}
	int Available = 0;
	if (ioctl(Fd, FIONREAD, &Available) != 0)
	{
		SocketErrors::SetLastErrorFromErrno();
		return false;
	}
	PendingDataSize = static_cast<uint32>(Available > 0 ? Available : 0);
	// An empty datagram makes the socket readable but has size 0, so it gives false here although
	// a receive would return it.
	return PendingDataSize > 0;
}

// Shared body of Recv and RecvFrom; Source is null when the sender is not wanted. BytesRead is 0
// on each failure except a truncated datagram.
bool FSocket::ReceiveImpl(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr* Source, ESocketReceiveFlags::Type Flags)
{
	BytesRead = 0;
	FSocketCallScope Call(*this);
	const int Fd = Call.Get();
	if (Fd < 0)
	{
		return false;
	}
	if (BufferSize < 0 || (Data == nullptr && BufferSize > 0))
	{
		SocketErrors::SetLastError(SE_EINVAL);
		return false;
	}
	int NativeFlags = 0;
	NativeFlags |= (Flags & ESocketReceiveFlags::Peek) ? MSG_PEEK : 0;
	NativeFlags |= (Flags & ESocketReceiveFlags::WaitAll) ? MSG_WAITALL : 0;

	sockaddr_storage From{};
	iovec Vector{Data, static_cast<size_t>(BufferSize)};
	msghdr Message{};
	Message.msg_name = &From;
	Message.msg_namelen = sizeof(From);
	Message.msg_iov = &Vector;
	Message.msg_iovlen = 1;
	ssize_t Received = -1;
	do
	{
		// A signal can interrupt the wait, so the call is repeated unless the socket was closed in
		// the meantime.
		Received = recvmsg(Fd, &Message, NativeFlags);
	} while (Received < 0 && errno == EINTR && !Call.WasClosed());

	// Checked before the result, because a receive woken by shutdown can return 0, which would
	// otherwise pass for an empty datagram.
	if (Call.WasClosed())
	{
		SocketErrors::SetLastError(SE_EBADF);
		return false;
	}
	if (Received < 0)
	{
		RecordFailure(Fd, errno);
		return false;
	}
	BytesRead = static_cast<int32>(Received < BufferSize ? Received : BufferSize);
	if (Source)
	{
		FromSockAddr(From, Message.msg_namelen, *Source);
	}
	// The datagram did not fit. With 1500 bytes sent and a buffer of 1000, BytesRead is 1000 and
	// Source is filled in, but the result is false with SE_EMSGSIZE. Unless Peek was set, the
	// other 500 bytes are lost.
	if (Message.msg_flags & MSG_TRUNC)
	{
		SocketErrors::SetLastError(SE_EMSGSIZE);
		return false;
	}
	return true;
}

bool FSocket::RecvFrom(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr& Source, ESocketReceiveFlags::Type Flags)
{
	return ReceiveImpl(Data, BufferSize, BytesRead, &Source, Flags);
}

bool FSocket::Recv(uint8* Data, int32 BufferSize, int32& BytesRead, ESocketReceiveFlags::Type Flags)
{
	return ReceiveImpl(Data, BufferSize, BytesRead, nullptr, Flags);
}

// Needs an earlier Connect, as the datagram carries no destination of its own.
bool FSocket::Send(const uint8* Data, int32 Count, int32& BytesSent)
{
	FSocketCallScope Call(*this);
	return SendDatagram(Call.Get(), Protocol, Data, Count, BytesSent, nullptr);
}

bool FSocket::SendTo(const uint8* Data, int32 Count, int32& BytesSent, const FInternetAddr& Destination)
{
	FSocketCallScope Call(*this);
	return SendDatagram(Call.Get(), Protocol, Data, Count, BytesSent, &Destination);
}

bool FSocket::Wait(ESocketWaitConditions::Type Condition, double WaitSeconds)
{
	FSocketCallScope Call(*this);
	const int Fd = Call.Get();
	if (Fd < 0)
	{
		return false;
	}
	short Events = 0;
	// A condition that is neither read nor write alone asks for both events.
	Events |= (Condition != ESocketWaitConditions::WaitForWrite) ? POLLIN : 0;
	Events |= (Condition != ESocketWaitConditions::WaitForRead) ? POLLOUT : 0;
	// Rounded up so that a short wait does not turn into none: 0.0004 seconds is 0.4 ms and
	// becomes 1, where a plain cast would give 0.
	const double Milliseconds = std::ceil(WaitSeconds * 1000.0);
	// The negated test also sends NaN to 0, along with zero and negative times. Very long waits
	// are capped at INT_MAX, which avoids both an overflowing cast and a negative timeout, which
	// poll takes as endless.
	const int Timeout = !(Milliseconds > 0.0) ? 0 : (Milliseconds > INT_MAX ? INT_MAX : static_cast<int>(Milliseconds));
	pollfd Poll{Fd, Events, 0};
	int Ready = 0;
	do
	{
		Ready = ::poll(&Poll, 1, Timeout);
	} while (Ready < 0 && errno == EINTR && !Call.WasClosed());
	// Close wins over readiness, since the shutdown itself can make poll report events.
	if (Call.WasClosed())
	{
		SocketErrors::SetLastError(SE_EBADF);
		return false;
	}
	if (Ready < 0)
	{
		SocketErrors::SetLastErrorFromErrno();
		return false;
	}
	// poll reports POLLERR and POLLHUP without being asked. Counting them as readable sends the
	// caller on to a receive, which can fetch the error. After a timeout revents is 0, so the
	// result is false and the last error is unchanged.
	const short Readable = POLLIN | POLLERR | POLLHUP;
	if (Condition == ESocketWaitConditions::WaitForWrite)
	{
		return (Poll.revents & POLLOUT) != 0;
	}
	if (Condition == ESocketWaitConditions::WaitForRead)
	{
		return (Poll.revents & Readable) != 0;
	}
	return (Poll.revents & (Readable | POLLOUT)) != 0;
}

bool FSocket::GetAddress(FInternetAddr& OutAddress)
{
	FSocketCallScope Call(*this);
	return QueryAddress(Call.Get(), &::getsockname, OutAddress);
}

bool FSocket::GetPeerAddress(FInternetAddr& OutAddress)
{
	FSocketCallScope Call(*this);
	return QueryAddress(Call.Get(), &::getpeername, OutAddress);
}

// After a bind to port 0 this tells which port the system chose. A result of 0 can mean an unbound
// socket as well as a failed query.
int32 FSocket::GetPortNo()
{
	FInternetAddr Address;
	return GetAddress(Address) ? Address.GetPort() : 0;
}

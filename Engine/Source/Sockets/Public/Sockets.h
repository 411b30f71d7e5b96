// A datagram socket over POSIX sockets, created by ISocketSubsystem::CreateSocket and destroyed with
// DestroySocket. Calls report failure with false and leave the reason for GetLastErrorCode on the calling thread.
//
// Threads: one thread may receive while another sends. Close may be called from any thread at any time, even
// while another thread is blocked inside a call on this socket: that call returns false (blocked receives are
// woken) and every later call fails with SE_EBADF; the descriptor is released when the last call has left, so
// it can never be reused under a running call. The FSocket object itself must outlive every call on it: destroy
// it only after the threads that use it were stopped and joined (share ownership, stop, join, then destroy).
#pragma once

#include "CoreTypes.h"
#include "IPAddress.h"
#include "SocketTypes.h"

#include <mutex>
#include <string>

class FSocket
{
public:
	FSocket(int32 InDescriptor, ESocketType InType, std::string InDescription, ESocketProtocolFamily InProtocol);
	~FSocket();
	FSocket(const FSocket&) = delete;
	FSocket& operator=(const FSocket&) = delete;

	bool Bind(const FInternetAddr& Address);
	// For datagrams: fixes the peer; only its datagrams are received, and ICMP errors for it surface as
	// SE_ECONNREFUSED and friends on a later receive or send.
	bool Connect(const FInternetAddr& Address);
	bool Close();
	bool SetNonBlocking(bool bIsNonBlocking = true);
	bool SetReuseAddr(bool bAllowReuse = true);
	// Reports more kinds of ICMP errors (also on unconnected sockets) as receive errors.
	bool SetRecvErr(bool bUseErrorQueue = true);
	bool SetSendBufferSize(int32 Size, int32& NewSize);
	bool SetReceiveBufferSize(int32 Size, int32& NewSize);

	// True when a datagram of at least one byte is waiting; PendingDataSize is its size. A waiting zero-length
	// datagram gives false (Wait and RecvFrom still see it): it holds nothing to read.
	bool HasPendingData(uint32& PendingDataSize);
	// Receives one datagram into Data. A datagram longer than BufferSize fills the buffer, is consumed, and
	// gives false with SE_EMSGSIZE (BytesRead = BufferSize). A zero-length datagram gives true with 0 bytes.
	bool RecvFrom(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr& Source,
		ESocketReceiveFlags::Type Flags = ESocketReceiveFlags::None);
	bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead, ESocketReceiveFlags::Type Flags = ESocketReceiveFlags::None);
	// BytesSent is 0 on failure.
	bool Send(const uint8* Data, int32 Count, int32& BytesSent);
	bool SendTo(const uint8* Data, int32 Count, int32& BytesSent, const FInternetAddr& Destination);
	// True when the condition holds within WaitSeconds (real time); errors waiting to be read count as readable.
	bool Wait(ESocketWaitConditions::Type Condition, double WaitSeconds);

	// Local address (after Bind or a first send).
	bool GetAddress(FInternetAddr& OutAddress);
	bool GetPeerAddress(FInternetAddr& OutAddress);
	int32 GetPortNo();

	ESocketType GetSocketType() const { return SocketType; }
	const std::string& GetDescription() const { return Description; }
	ESocketProtocolFamily GetProtocol() const { return Protocol; }

private:
	friend class FSocketCallScope;

	bool ReceiveImpl(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr* Source, ESocketReceiveFlags::Type Flags);

	std::mutex StateMutex;
	int32 Descriptor; // guarded by StateMutex; -1 once released
	int32 CallsInFlight = 0; // guarded by StateMutex
	bool bClosed = false; // guarded by StateMutex
	const ESocketType SocketType;
	const std::string Description;
	const ESocketProtocolFamily Protocol;
};

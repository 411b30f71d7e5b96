// Entry point of the socket layer: ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM) gives the POSIX subsystem,
// which answers to the default name (empty), "WINDOWS", "LINUX" and "POSIX"; other names give null, and callers
// must cope with null. Creates addresses and datagram sockets; reports the calling thread's last socket error.
// Any thread.
#pragma once

#include "CoreTypes.h"
#include "IPAddress.h"
#include "SocketTypes.h"
#include "Sockets.h"

#include <memory>
#include <string>
#include <string_view>

// The platform's own subsystem name; the default one answers to it.
#define PLATFORM_SOCKETSUBSYSTEM ""

class ISocketSubsystem
{
public:
	virtual ~ISocketSubsystem() = default;

	// Null for names no subsystem answers to, or while disabled for a test.
	static ISocketSubsystem* Get(std::string_view SubsystemName = PLATFORM_SOCKETSUBSYSTEM);
	// Lets tests of callers see the subsystem as absent. Any thread.
	static void SetAvailableForTesting(bool bAvailable);

	// Datagram sockets only (Streaming gives null). ProtocolType None means the default family. The caller
	// owns the socket and gives it back to DestroySocket.
	virtual FSocket* CreateSocket(ESocketType SocketType, const std::string& Description,
		ESocketProtocolFamily ProtocolType = ESocketProtocolFamily::None) = 0;
	virtual void DestroySocket(FSocket* Socket) = 0;

	// At the any-address and port 0, of the default family unless one is given.
	virtual std::shared_ptr<FInternetAddr> CreateInternetAddr() = 0;
	virtual std::shared_ptr<FInternetAddr> CreateInternetAddr(ESocketProtocolFamily ProtocolType) = 0;
	// IPv4: the relay servers' addresses come as separate IPv4 and IPv6 texts.
	virtual ESocketProtocolFamily GetDefaultSocketProtocolFamily() const = 0;

	// The last failure of a socket call on the calling thread.
	virtual ESocketErrors GetLastErrorCode() = 0;
	virtual const char* GetSocketError(ESocketErrors Code = SE_GET_LAST_ERROR_CODE) = 0;
};

/*
 * Provides the process-wide socket subsystem on POSIX sockets: it creates and destroys datagram
 * sockets, makes address objects and reports the last error. ISocketSubsystem::Get hands out one
 * shared instance, looked up by name, unless it has been switched off for tests. Errors are kept
 * per thread in SocketErrors, so they must be read on the thread whose call failed.
 */
#include "SocketSubsystem.h"

#include "Logging/LogMacros.h"
#include "Misc/StringUtils.h"
#include "SocketAddressConversion.h"
#include "SocketErrors.h"

#include <sys/socket.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>

DEFINE_LOG_CATEGORY_STATIC(LogSockets, Log, All);

namespace
{
// Atomic because tests may switch it while other threads call Get.
std::atomic<bool> GAvailable{true};

class FSocketSubsystemPosix final : public ISocketSubsystem
{
public:
	FSocket* CreateSocket(ESocketType SocketType, const std::string& Description, ESocketProtocolFamily ProtocolType) override
	{
		if (SocketType != ESocketType::Datagram)
		{
			UE_LOG(LogSockets, Warning, "socket '%s': only datagram sockets are available", Description);
			SocketErrors::SetLastError(SE_ESOCKTNOSUPPORT);
			return nullptr;
		}
		const ESocketProtocolFamily Family = ProtocolType == ESocketProtocolFamily::None ? GetDefaultSocketProtocolFamily() : ProtocolType;
		// SOCK_CLOEXEC keeps the descriptor from being passed on to programs that this process
		// starts.
		const int Descriptor = ::socket(SocketAddressConversion::ToNativeFamily(Family), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
		if (Descriptor < 0)
		{
			// Stored before the log call, which could change errno.
			SocketErrors::SetLastErrorFromErrno();
			UE_LOG(LogSockets, Warning, "socket '%s' (%s) could not be created: %s", Description, LexToString(Family),
				LexToString(SocketErrors::GetLastError()));
			return nullptr;
		}
		// The caller owns the socket and gives it back through DestroySocket.
		return new FSocket(Descriptor, SocketType, Description, Family);
	}

	// The FSocket destructor closes the descriptor if it is still open. No call may be running on
	// the socket at this point. Null does nothing.
	void DestroySocket(FSocket* Socket) override { delete Socket; }

	std::shared_ptr<FInternetAddr> CreateInternetAddr() override { return CreateInternetAddr(GetDefaultSocketProtocolFamily()); }

	std::shared_ptr<FInternetAddr> CreateInternetAddr(ESocketProtocolFamily ProtocolType) override
	{
		auto Address =
			std::make_shared<FInternetAddr>(ProtocolType == ESocketProtocolFamily::None ? GetDefaultSocketProtocolFamily() : ProtocolType);
		Address->SetAnyAddress();
		return Address;
	}

	ESocketProtocolFamily GetDefaultSocketProtocolFamily() const override { return ESocketProtocolFamily::IPv4; }

	ESocketErrors GetLastErrorCode() override { return SocketErrors::GetLastError(); }

	const char* GetSocketError(ESocketErrors Code) override
	{
		return LexToString(Code == SE_GET_LAST_ERROR_CODE ? SocketErrors::GetLastError() : Code);
	}
};
} // namespace

ISocketSubsystem* ISocketSubsystem::Get(std::string_view SubsystemName)
{
	// Created once, even with several threads calling, and not deleted, so it stays usable while
	// static objects are being destroyed.
	static FSocketSubsystemPosix* Instance = new FSocketSubsystemPosix();
	if (!GAvailable.load())
	{
		return nullptr;
	}
	for (std::string_view Name : {"", "DEFAULT", "WINDOWS", "LINUX", "POSIX"})
	{
		// Case does not matter, so "linux" finds the same instance as "LINUX". An unlisted name
		// gives null.
		if (FStringUtils::EqualsIgnoreCase(SubsystemName, Name))
		{
			return Instance;
		}
	}
	return nullptr;
}

// Affects later calls of Get; a pointer obtained earlier keeps working.
void ISocketSubsystem::SetAvailableForTesting(bool bAvailable)
{
	GAvailable.store(bAvailable);
}

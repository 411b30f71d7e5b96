// Names shared by the socket layer: protocol families, socket types, receive flags, wait conditions and the
// named error codes that GetLastErrorCode reports. Plain values; any thread.
#pragma once

#include "CoreTypes.h"

enum class ESocketProtocolFamily : uint8
{
	None,
	IPv4,
	IPv6
};

// The engine also spells the families this way.
struct FNetworkProtocolTypes
{
	static constexpr ESocketProtocolFamily IPv4 = ESocketProtocolFamily::IPv4;
	static constexpr ESocketProtocolFamily IPv6 = ESocketProtocolFamily::IPv6;
};

enum class ESocketType : uint8
{
	Invalid,
	Datagram,
	Streaming
};

inline constexpr ESocketType NAME_DGram = ESocketType::Datagram;
inline constexpr ESocketType NAME_Stream = ESocketType::Streaming;

namespace ESocketReceiveFlags
{
enum Type : uint8
{
	None = 0,
	// Leave the datagram queued.
	Peek = 1,
	// Block until the whole buffer is filled (streams only).
	WaitAll = 2,
};
} // namespace ESocketReceiveFlags

namespace ESocketWaitConditions
{
enum Type : uint8
{
	WaitForRead,
	WaitForWrite,
	WaitForReadOrWrite,
};
} // namespace ESocketWaitConditions

enum ESocketErrors : int32
{
	SE_NO_ERROR,
	SE_EINTR,
	SE_EBADF,
	SE_EACCES,
	SE_EFAULT,
	SE_EINVAL,
	SE_EMFILE,
	SE_EWOULDBLOCK,
	SE_EINPROGRESS,
	SE_EALREADY,
	SE_ENOTSOCK,
	SE_EDESTADDRREQ,
	SE_EMSGSIZE,
	SE_EPROTOTYPE,
	SE_ENOPROTOOPT,
	SE_EPROTONOSUPPORT,
	SE_ESOCKTNOSUPPORT,
	SE_EOPNOTSUPP,
	SE_EPFNOSUPPORT,
	SE_EAFNOSUPPORT,
	SE_EADDRINUSE,
	SE_EADDRNOTAVAIL,
	SE_ENETDOWN,
	SE_ENETUNREACH,
	SE_ENETRESET,
	SE_ECONNABORTED,
	SE_ECONNRESET,
	SE_ENOBUFS,
	SE_EISCONN,
	SE_ENOTCONN,
	SE_ESHUTDOWN,
	SE_ETOOMANYREFS,
	SE_ETIMEDOUT,
	SE_ECONNREFUSED,
	SE_ELOOP,
	SE_ENAMETOOLONG,
	SE_EHOSTDOWN,
	SE_EHOSTUNREACH,
	SE_ENOTEMPTY,
	SE_EUSERS,
	SE_EDQUOT,
	SE_ESTALE,
	SE_EREMOTE,
	SE_ENODEV,
	SE_ENOMEM,
	// Any other system error.
	SE_SYSTEM,
	// Passed to GetSocketError: "the last error of this thread".
	SE_GET_LAST_ERROR_CODE,
};

const char* LexToString(ESocketProtocolFamily Family);
const char* LexToString(ESocketErrors Error);

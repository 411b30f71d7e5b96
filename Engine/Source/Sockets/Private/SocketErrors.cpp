/*
 * Maps the system's errno values to ESocketErrors, keeps the latest one for each thread, and turns
 * error codes and protocol families into their names. A failure seen by a system call enters
 * through SetLastErrorFromErrno, and one found by the socket code itself enters through
 * SetLastError. GetLastError then reads the stored value without changing it. The socket methods
 * do not clear it on success, so it has a meaning only right after a call that failed.
 */
#include "SocketErrors.h"

#include <cerrno>

namespace SocketErrors
{
namespace
{
// One copy per thread, so no lock is needed and a failure on one thread does not overwrite what
// another is about to read.
thread_local ESocketErrors GLastError = SE_NO_ERROR;
}

// Values without a case of their own, such as EPIPE or EPERM, become SE_SYSTEM, so the original
// number cannot be recovered from the result.
ESocketErrors FromErrno(int ErrorNumber)
{
	switch (ErrorNumber)
	{
	case 0: return SE_NO_ERROR;
	case EINTR: return SE_EINTR;
	case EBADF: return SE_EBADF;
	case EACCES: return SE_EACCES;
	case EFAULT: return SE_EFAULT;
	case EINVAL: return SE_EINVAL;
	case EMFILE: return SE_EMFILE;
	// EAGAIN has the same value on Linux, so it lands here too; a separate label for it would be a
	// duplicate case and would not compile.
	case EWOULDBLOCK: return SE_EWOULDBLOCK;
	case EINPROGRESS: return SE_EINPROGRESS;
	case EALREADY: return SE_EALREADY;
	case ENOTSOCK: return SE_ENOTSOCK;
	case EDESTADDRREQ: return SE_EDESTADDRREQ;
	case EMSGSIZE: return SE_EMSGSIZE;
	case EPROTOTYPE: return SE_EPROTOTYPE;
	case ENOPROTOOPT: return SE_ENOPROTOOPT;
	case EPROTONOSUPPORT: return SE_EPROTONOSUPPORT;
	case ESOCKTNOSUPPORT: return SE_ESOCKTNOSUPPORT;
	case EOPNOTSUPP: return SE_EOPNOTSUPP;
	case EPFNOSUPPORT: return SE_EPFNOSUPPORT;
	case EAFNOSUPPORT: return SE_EAFNOSUPPORT;
	case EADDRINUSE: return SE_EADDRINUSE;
	case EADDRNOTAVAIL: return SE_EADDRNOTAVAIL;
	case ENETDOWN: return SE_ENETDOWN;
	case ENETUNREACH: return SE_ENETUNREACH;
	case ENETRESET: return SE_ENETRESET;
	case ECONNABORTED: return SE_ECONNABORTED;
	case ECONNRESET: return SE_ECONNRESET;
	case ENOBUFS: return SE_ENOBUFS;
	case EISCONN: return SE_EISCONN;
	case ENOTCONN: return SE_ENOTCONN;
	case ESHUTDOWN: return SE_ESHUTDOWN;
	case ETOOMANYREFS: return SE_ETOOMANYREFS;
	case ETIMEDOUT: return SE_ETIMEDOUT;
	case ECONNREFUSED: return SE_ECONNREFUSED;
	case ELOOP: return SE_ELOOP;
	case ENAMETOOLONG: return SE_ENAMETOOLONG;
	case EHOSTDOWN: return SE_EHOSTDOWN;
	case EHOSTUNREACH: return SE_EHOSTUNREACH;
	case ENOTEMPTY: return SE_ENOTEMPTY;
	case EUSERS: return SE_EUSERS;
	case EDQUOT: return SE_EDQUOT;
	case ESTALE: return SE_ESTALE;
	case EREMOTE: return SE_EREMOTE;
	case ENODEV: return SE_ENODEV;
	case ENOMEM: return SE_ENOMEM;
	default: return SE_SYSTEM;
	}
}

// For failures that no system call reported, such as a closed socket or a bad argument, where
// errno says nothing useful.
void SetLastError(ESocketErrors Error)
{
	GLastError = Error;
}

void SetLastErrorFromErrno()
{
	// This has to run straight after the failed call, because any library call in between may
	// change errno.
	GLastError = FromErrno(errno);
}

ESocketErrors GetLastError()
{
	return GLastError;
}
} // namespace SocketErrors

// The result is a string literal, so the caller must not free it. The switch has no default, which
// lets a compiler warn about an enumerator that was left out, and the last return covers values
// outside the enum.
const char* LexToString(ESocketProtocolFamily Family)
{
	switch (Family)
	{
	case ESocketProtocolFamily::None: return "None";
	case ESocketProtocolFamily::IPv4: return "IPv4";
	case ESocketProtocolFamily::IPv6: return "IPv6";
	}
	return "Unknown";
}

// A code added to the enum and to FromErrno needs a line here as well, or it is reported under the
// name SE_SYSTEM.
const char* LexToString(ESocketErrors Error)
{
	switch (Error)
	{
	case SE_NO_ERROR: return "SE_NO_ERROR";
	case SE_EINTR: return "SE_EINTR";
	case SE_EBADF: return "SE_EBADF";
	case SE_EACCES: return "SE_EACCES";
	case SE_EFAULT: return "SE_EFAULT";
	case SE_EINVAL: return "SE_EINVAL";
	case SE_EMFILE: return "SE_EMFILE";
	case SE_EWOULDBLOCK: return "SE_EWOULDBLOCK";
	case SE_EINPROGRESS: return "SE_EINPROGRESS";
	case SE_EALREADY: return "SE_EALREADY";
	case SE_ENOTSOCK: return "SE_ENOTSOCK";
	case SE_EDESTADDRREQ: return "SE_EDESTADDRREQ";
	case SE_EMSGSIZE: return "SE_EMSGSIZE";
	case SE_EPROTOTYPE: return "SE_EPROTOTYPE";
	case SE_ENOPROTOOPT: return "SE_ENOPROTOOPT";
	case SE_EPROTONOSUPPORT: return "SE_EPROTONOSUPPORT";
	case SE_ESOCKTNOSUPPORT: return "SE_ESOCKTNOSUPPORT";
	case SE_EOPNOTSUPP: return "SE_EOPNOTSUPP";
	case SE_EPFNOSUPPORT: return "SE_EPFNOSUPPORT";
	case SE_EAFNOSUPPORT: return "SE_EAFNOSUPPORT";
	case SE_EADDRINUSE: return "SE_EADDRINUSE";
	case SE_EADDRNOTAVAIL: return "SE_EADDRNOTAVAIL";
	case SE_ENETDOWN: return "SE_ENETDOWN";
	case SE_ENETUNREACH: return "SE_ENETUNREACH";
	case SE_ENETRESET: return "SE_ENETRESET";
	case SE_ECONNABORTED: return "SE_ECONNABORTED";
	case SE_ECONNRESET: return "SE_ECONNRESET";
	case SE_ENOBUFS: return "SE_ENOBUFS";
	case SE_EISCONN: return "SE_EISCONN";
	case SE_ENOTCONN: return "SE_ENOTCONN";
	case SE_ESHUTDOWN: return "SE_ESHUTDOWN";
	case SE_ETOOMANYREFS: return "SE_ETOOMANYREFS";
	case SE_ETIMEDOUT: return "SE_ETIMEDOUT";
	case SE_ECONNREFUSED: return "SE_ECONNREFUSED";
	case SE_ELOOP: return "SE_ELOOP";
	case SE_ENAMETOOLONG: return "SE_ENAMETOOLONG";
	case SE_EHOSTDOWN: return "SE_EHOSTDOWN";
	case SE_EHOSTUNREACH: return "SE_EHOSTUNREACH";
	case SE_ENOTEMPTY: return "SE_ENOTEMPTY";
	case SE_EUSERS: return "SE_EUSERS";
	case SE_EDQUOT: return "SE_EDQUOT";
	case SE_ESTALE: return "SE_ESTALE";
	case SE_EREMOTE: return "SE_EREMOTE";
	case SE_ENODEV: return "SE_ENODEV";
	case SE_ENOMEM: return "SE_ENOMEM";
	case SE_SYSTEM: return "SE_SYSTEM";
	// Names the request code itself. GetSocketError replaces it with the thread's stored error
	// before it calls this function.
	case SE_GET_LAST_ERROR_CODE: return "SE_GET_LAST_ERROR_CODE";
	}
	return "SE_SYSTEM";
}

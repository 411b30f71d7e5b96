// Conversions between FInternetAddr and the POSIX sockaddr forms, for the socket implementation. Total: an
// address of the wrong family or an unknown sockaddr gives false.
#pragma once

#include "IPAddress.h"

#include <sys/socket.h>

namespace SocketAddressConversion
{
bool ToSockAddr(const FInternetAddr& Address, sockaddr_storage& OutStorage, socklen_t& OutLength);
bool FromSockAddr(const sockaddr_storage& Storage, socklen_t Length, FInternetAddr& OutAddress);
int ToNativeFamily(ESocketProtocolFamily Family);
} // namespace SocketAddressConversion

/*
 * Translates between FInternetAddr and the sockaddr structures that the system calls take. Address
 * bytes are in network order on both sides and are copied as they are, while ports are swapped
 * between host and network order. Results come back through out parameters, with the return value
 * telling whether they were filled.
 */
#include "SocketAddressConversion.h"

#include <netinet/in.h>

#include <cstring>

namespace SocketAddressConversion
{
bool ToSockAddr(const FInternetAddr& Address, sockaddr_storage& OutStorage, socklen_t& OutLength)
{
	// Clearing the whole storage also leaves the IPv6 flow info and scope id at 0, since
	// FInternetAddr supplies neither here.
	std::memset(&OutStorage, 0, sizeof(OutStorage));
	switch (Address.GetProtocolType())
	{
	case ESocketProtocolFamily::IPv4:
	{
		auto* V4 = reinterpret_cast<sockaddr_in*>(&OutStorage);
		V4->sin_family = AF_INET;
		V4->sin_port = htons(static_cast<uint16>(Address.GetPort()));
		std::memcpy(&V4->sin_addr, Address.GetRawBytes(), 4);
		OutLength = sizeof(sockaddr_in);
		return true;
	}
	case ESocketProtocolFamily::IPv6:
	{
		auto* V6 = reinterpret_cast<sockaddr_in6*>(&OutStorage);
		V6->sin6_family = AF_INET6;
		V6->sin6_port = htons(static_cast<uint16>(Address.GetPort()));
		std::memcpy(&V6->sin6_addr, Address.GetRawBytes(), 16);
		OutLength = sizeof(sockaddr_in6);
		return true;
	}
	// Without a family, the storage is left zeroed and OutLength untouched.
	default: return false;
	}
}

bool FromSockAddr(const sockaddr_storage& Storage, socklen_t Length, FInternetAddr& OutAddress)
{
	// The length is checked as well as the family, so a short or empty result from the system is
	// not read as an address. OutAddress stays unchanged when neither form fits.
	if (Storage.ss_family == AF_INET && Length >= static_cast<socklen_t>(sizeof(sockaddr_in)))
	{
		const auto* V4 = reinterpret_cast<const sockaddr_in*>(&Storage);
		OutAddress.SetRaw(ESocketProtocolFamily::IPv4, reinterpret_cast<const uint8*>(&V4->sin_addr), ntohs(V4->sin_port));
		return true;
	}
	if (Storage.ss_family == AF_INET6 && Length >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
	{
		const auto* V6 = reinterpret_cast<const sockaddr_in6*>(&Storage);
		OutAddress.SetRaw(ESocketProtocolFamily::IPv6, reinterpret_cast<const uint8*>(&V6->sin6_addr), ntohs(V6->sin6_port));
		return true;
	}
	return false;
}

int ToNativeFamily(ESocketProtocolFamily Family)
{
	switch (Family)
	{
	case ESocketProtocolFamily::IPv4: return AF_INET;
	case ESocketProtocolFamily::IPv6: return AF_INET6;
	default: return AF_UNSPEC;
	}
}
} // namespace SocketAddressConversion

/*
 * Keeps an internet address as a family, raw bytes in network order and a port in host order, and
 * converts it from and to text and integers. Both SetIp forms end in SetRaw, which replaces family
 * and bytes together and clears the unused tail, while they pass the current port back in so that
 * it survives. An IPv4 address uses the first 4 bytes, an IPv6 address all 16.
 */
#include "IPAddress.h"

#include <arpa/inet.h>

#include <cstring>

FInternetAddr::FInternetAddr(ESocketProtocolFamily InFamily) : Family(InFamily) {}

void FInternetAddr::SetIp(std::string_view Text, bool& bIsValid)
{
	bIsValid = false;
	if (Text.size() >= 2 && Text.front() == '[' && Text.back() == ']')
	{
		Text = Text.substr(1, Text.size() - 2);
	}
	// inet_pton needs a terminated string; anything longer than the longest numeric form is not an address.
	if (Text.empty() || Text.size() > INET6_ADDRSTRLEN)
	{
		return;
	}
	// The extra zeroed byte keeps the text terminated even at the longest accepted length.
	char Buffer[INET6_ADDRSTRLEN + 1] = {};
	std::memcpy(Buffer, Text.data(), Text.size());
	uint8 Parsed[16] = {};
	if (inet_pton(AF_INET, Buffer, Parsed) == 1)
	{
		SetRaw(ESocketProtocolFamily::IPv4, Parsed, Port);
		bIsValid = true;
	}
	else if (inet_pton(AF_INET6, Buffer, Parsed) == 1)
	{
		SetRaw(ESocketProtocolFamily::IPv6, Parsed, Port);
		bIsValid = true;
	}
}

// For example 0x7F000001 is stored as the bytes 127, 0, 0, 1 on a host of either byte order.
void FInternetAddr::SetIp(uint32 HostOrderIp)
{
	const uint32 NetworkOrder = htonl(HostOrderIp);
	SetRaw(ESocketProtocolFamily::IPv4, reinterpret_cast<const uint8*>(&NetworkOrder), Port);
}

bool FInternetAddr::GetIp(uint32& OutHostOrderIp) const
{
	if (Family != ESocketProtocolFamily::IPv4)
	{
		return false;
	}
	uint32 NetworkOrder = 0;
	std::memcpy(&NetworkOrder, Bytes, 4);
	OutHostOrderIp = ntohl(NetworkOrder);
	return true;
}

// A port outside 0 to 65535 is ignored and the previous one stays.
void FInternetAddr::SetPort(int32 InPort)
{
	if (InPort >= 0 && InPort <= 65535)
	{
		Port = InPort;
	}
}

// An address without a family becomes IPv4; the port is kept.
void FInternetAddr::SetAnyAddress()
{
	if (Family == ESocketProtocolFamily::None)
	{
		Family = ESocketProtocolFamily::IPv4;
	}
	std::memset(Bytes, 0, sizeof(Bytes));
}

void FInternetAddr::SetLoopbackAddress()
{
	if (Family == ESocketProtocolFamily::None)
	{
		Family = ESocketProtocolFamily::IPv4;
	}
	std::memset(Bytes, 0, sizeof(Bytes));
	if (Family == ESocketProtocolFamily::IPv4)
	{
		Bytes[0] = 127;
		Bytes[3] = 1;
	}
	else
	{
		Bytes[15] = 1;
	}
}

std::string FInternetAddr::ToString(bool bAppendPort) const
{
	if (Family == ESocketProtocolFamily::None)
	{
		return std::string();
	}
	char Buffer[INET6_ADDRSTRLEN] = {};
	const bool bIPv6 = Family == ESocketProtocolFamily::IPv6;
	if (!inet_ntop(bIPv6 ? AF_INET6 : AF_INET, Bytes, Buffer, sizeof(Buffer)))
	{
		return std::string();
	}
	if (!bAppendPort)
	{
		return Buffer;
	}
	return bIPv6 ? "[" + std::string(Buffer) + "]:" + std::to_string(Port) : std::string(Buffer) + ":" + std::to_string(Port);
}

bool FInternetAddr::operator==(const FInternetAddr& Other) const
{
	const size_t Length = Family == ESocketProtocolFamily::IPv6 ? 16 : 4;
	return Family == Other.Family && Port == Other.Port && std::memcmp(Bytes, Other.Bytes, Length) == 0;
}

// InBytes must not point into this object's own Bytes, because they are cleared before the copy.
void FInternetAddr::SetRaw(ESocketProtocolFamily InFamily, const uint8* InBytes, int32 InPort)
{
	Family = InFamily;
	std::memset(Bytes, 0, sizeof(Bytes));
	std::memcpy(Bytes, InBytes, InFamily == ESocketProtocolFamily::IPv6 ? 16 : 4);
	SetPort(InPort);
}

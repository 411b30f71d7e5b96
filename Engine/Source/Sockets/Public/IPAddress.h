// An IPv4 or IPv6 socket address (numeric only: no name lookups) with a port. Created by
// ISocketSubsystem::CreateInternetAddr; a value type that any thread may copy; not shared between writers.
#pragma once

#include "CoreTypes.h"
#include "SocketTypes.h"

#include <memory>
#include <string>
#include <string_view>

class FInternetAddr
{
public:
	// Family None until set; CreateInternetAddr gives one of the default family at the any-address.
	FInternetAddr() = default;
	explicit FInternetAddr(ESocketProtocolFamily Family);

	// Numeric dotted IPv4 ("1.2.3.4") or IPv6 ("::1", also "[::1]"); the family follows the text. Invalid text
	// leaves the address unchanged and sets bIsValid false. The port is kept.
	void SetIp(std::string_view Text, bool& bIsValid);
	// IPv4 in host order; makes the address IPv4.
	void SetIp(uint32 HostOrderIp);
	// IPv4 in host order; false for IPv6 or empty addresses.
	bool GetIp(uint32& OutHostOrderIp) const;
	// 0..65535. Any other value is ignored (the port stays what it was) rather than wrapped into a wrong one.
	void SetPort(int32 Port);
	int32 GetPort() const { return Port; }
	// 0.0.0.0 or ::, keeping the family (the default family when none is set).
	void SetAnyAddress();
	// 127.0.0.1 or ::1.
	void SetLoopbackAddress();

	ESocketProtocolFamily GetProtocolType() const { return Family; }
	bool IsValid() const { return Family != ESocketProtocolFamily::None; }
	// "1.2.3.4" / "::1", with ":port" ("[::1]:port" for IPv6) when asked.
	std::string ToString(bool bAppendPort) const;

	bool operator==(const FInternetAddr& Other) const;
	bool operator!=(const FInternetAddr& Other) const { return !(*this == Other); }
	std::shared_ptr<FInternetAddr> Clone() const { return std::make_shared<FInternetAddr>(*this); }

	// Raw forms for the socket implementation: 4 or 16 address bytes in network order.
	const uint8* GetRawBytes() const { return Bytes; }
	void SetRaw(ESocketProtocolFamily InFamily, const uint8* InBytes, int32 InPort);

private:
	ESocketProtocolFamily Family = ESocketProtocolFamily::None;
	uint8 Bytes[16] = {};
	int32 Port = 0;
};

// The version of the data Troupe writes after an animation collection's properties ("TroupeVer"), registered
// while the program loads. Any thread.
#pragma once

#include "CoreTypes.h"
#include "Misc/Guid.h"

struct FTroupeCustomVersion
{
	enum Type : int32
	{
		Initial = 0,
		LatestVersion = Initial,
	};

	static constexpr FGuid GUID = FGuid(0x01C01A2Cu, 0xF25D4159u, 0x00084EE0u, 0xCAE6E1F3u);
	static constexpr const char* FriendlyName = "TroupeVer";
};

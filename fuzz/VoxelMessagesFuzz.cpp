// The voxel message codec (51 out, 52 and 53 in) on arbitrary payloads: decoders read nothing outside the
// payload, refuse what is too short or names a voxel outside the chunk, and what the encoder writes decodes back.
#include "FuzzSupport.h"
#include "Network/Services/GameData/VoxelMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	std::unique_ptr<uint8[]> Payload(new uint8[Size == 0 ? 1 : Size]);
	if (Size > 0)
	{
		std::memcpy(Payload.get(), Data, Size);
	}
	const uint8* Bytes = Size == 0 ? nullptr : Payload.get();

	FVoxelUpdateResponseMessage Response;
	if (FVoxelMessages::DecodeUpdateResponse(Bytes, Size, Response))
	{
		FUZZ_CHECK(Size >= FVoxelMessages::ResponseMinBytes);
		FUZZ_CHECK(Response.Vx >= 0 && Response.Vx < 16 && Response.Vy >= 0 && Response.Vy < 16 && Response.Vz >= 0 && Response.Vz < 16);
	}
	else
	{
		FUZZ_CHECK(Size < FVoxelMessages::ResponseMinBytes || Data[24] > 15 || Data[25] > 15 || Data[26] > 15);
	}

	FVoxelUpdateNotificationMessage Notification;
	if (FVoxelMessages::DecodeUpdateNotification(Bytes, Size, Notification))
	{
		FUZZ_CHECK(Size >= FVoxelMessages::NotificationMinBytes);
		FUZZ_CHECK(Notification.Vx >= 0 && Notification.Vx < 16 && Notification.Vy >= 0 && Notification.Vy < 16 && Notification.Vz >= 0 &&
			Notification.Vz < 16);
		FUZZ_CHECK(Notification.bHasState == (Size >= FVoxelMessages::NotificationWithStateBytes));

		// What came in goes out again as a request of the right size that a notification reads back.
		const std::vector<uint8> Request = FVoxelMessages::EncodeUpdateRequest(Notification.Cx, Notification.Cy, Notification.Cz,
			Notification.Vx, Notification.Vy, Notification.Vz, Notification.VoxelType, Notification.VoxelState, Notification.bHasState);
		FUZZ_CHECK(Request.size() == (Notification.bHasState ? FVoxelMessages::RequestWithStateBytes : FVoxelMessages::RequestBytes));
		FVoxelUpdateNotificationMessage Back;
		FUZZ_CHECK(FVoxelMessages::DecodeUpdateNotification(Request.data(), Request.size(), Back));
		FUZZ_CHECK(Back.Cx == Notification.Cx && Back.Cy == Notification.Cy && Back.Cz == Notification.Cz);
		FUZZ_CHECK(Back.Vx == Notification.Vx && Back.Vy == Notification.Vy && Back.Vz == Notification.Vz);
		FUZZ_CHECK(Back.VoxelType == Notification.VoxelType);
	}
	return 0;
}

// Message types of the relay protocol: the first byte of every frame in both directions. Shared by the UDP
// transport, the message parser and every service that writes or reads a payload.
#pragma once

#include "CoreTypes.h"

enum class EMessageType : uint8
{
	BAD_MESSAGE = 0,
	ACTOR_UPDATE_REQ = 29,
	ACTOR_UPDATE_NOTIFICATION = 30,
	CLIENT_AUDIO_PACKET = 33,
	CLIENT_AUDIO_NOTIFICATION = 34,
	ACTOR_UPDATE_NOTIFICATION_UDP = 45,
	ACTOR_UPDATE_REQUEST_UDP = 46,
	CLIENT_AUDIO_PACKET_UDP = 47,
	CLIENT_AUDIO_NOTIFICATION_UDP = 48,
	EVENT_NOTIFICATION_UDP = 50,
	VOXEL_UPDATE_REQUEST_UDP = 51,
	VOXEL_UPDATE_RESPONSE_UDP = 52,
	VOXEL_UPDATE_NOTIFICATION_UDP = 53,
	COUNT = 54,
};

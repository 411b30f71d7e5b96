// Byte images of the game-object records as message 50 carries them (little-endian, written field by field,
// padding and the leading 8-byte header word zero) and the checks a received ball passes before it is used.
// Called by the game-objects service on any thread; pure functions.
#pragma once

#include "GameObjects/GameObjectTypes.h"

#include <optional>

struct FGameObjectRecords
{
	static constexpr int32 GameObjectStateImageSize = 16;
	static constexpr int32 BallStateImageSize = 128;
	// The fastest a ball from a peer may fly (the ball's own speed cap) and its largest scale.
	static constexpr float MaxBallSpeed = 3000.0f;
	static constexpr double MaxBallScale = 10.0;

	static void WriteGameObjectState(const FGameObjectState& State, uint8* Out);
	// Bytes 8 (version) and 9 (active when not 0); the rest is ignored.
	static FGameObjectState ReadGameObjectState(const uint8* In);

	static void WriteBallState(const FBallState& State, uint8* Out);
	// Bytes 8 to 127. Refuses a record with a non-finite number; speeds above MaxBallSpeed (the velocity's length
	// and InitialSpeed) come down to it, a negative InitialSpeed to 0, scale components into ±MaxBallScale.
	static std::optional<FBallState> ReadBallState(const uint8* In);
};

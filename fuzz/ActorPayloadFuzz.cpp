// The actor update payload (message 45) decoder on arbitrary payloads: short ones are refused, accepted ones
// carry finite numbers only, and an accepted full payload rebuilt from what was read decodes to the same state.
#include "FuzzSupport.h"
#include "Network/Services/GameData/ActorServiceSubsystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
bool SameState(const FActorState& A, const FActorState& B)
{
	return A.Version == B.Version && A.Position == B.Position && A.Rotation == B.Rotation && A.Velocity == B.Velocity &&
		A.bIsNPC == B.bIsNPC && A.bIsFlying == B.bIsFlying && A.bIsJumping == B.bIsJumping && A.bIsFalling == B.bIsFalling &&
		A.bJustLanded == B.bJustLanded && A.bTraversal == B.bTraversal && A.ObstacleDepth == B.ObstacleDepth &&
		A.ObstacleHeight == B.ObstacleHeight && A.ActionType == B.ActionType && A.bCrouch == B.bCrouch && A.Gait == B.Gait &&
		A.CharacterType == B.CharacterType;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const std::vector<uint8> Payload(Data, Data + Size);
	const std::optional<FActorUpdateStruct> Update = UActorServiceSubsystem::DecodeActorUpdatePayload(Payload);
	if (!Update)
	{
		return 0;
	}
	FUZZ_CHECK(Size >= static_cast<size_t>(UActorServiceSubsystem::MinPayloadSize));
	FUZZ_CHECK(Update->State.IsFinite());

	const std::vector<uint8> Rebuilt =
		UActorServiceSubsystem::BuildActorUpdatePayload(Update->ChunkX, Update->ChunkY, Update->ChunkZ, Update->UUID, Update->State);
	FUZZ_CHECK(Rebuilt.size() == static_cast<size_t>(UActorServiceSubsystem::FullPayloadSize));
	const std::optional<FActorUpdateStruct> Again = UActorServiceSubsystem::DecodeActorUpdatePayload(Rebuilt);
	FUZZ_CHECK(Again.has_value());
	FUZZ_CHECK(Again->ChunkX == Update->ChunkX && Again->ChunkY == Update->ChunkY && Again->ChunkZ == Update->ChunkZ);
	// Bytes that are not UTF-8 come back as replacement characters, which may not fit the 32-byte field again.
	if (Update->UUID.size() <= static_cast<size_t>(UActorServiceSubsystem::IdFieldSize))
	{
		FUZZ_CHECK(Again->UUID == Update->UUID);
	}
	if (Size >= static_cast<size_t>(UActorServiceSubsystem::FullPayloadSize))
	{
		FUZZ_CHECK(SameState(Again->State, Update->State));
	}
	return 0;
}

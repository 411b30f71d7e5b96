// The game-object event payload (message 50) reader on arbitrary payloads: what it accepts has a known event
// type, the record it needs and only finite, bounded ball figures; rebuilt from what was read it decodes alike.
#include "FuzzSupport.h"
#include "GameObjects/GameObjectRecords.h"
#include "Network/Services/GameData/GameObjectsServiceSubsystem.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	using UService = UGameObjectsServiceSubsystem;
	const std::vector<uint8> Payload(Data, Data + Size);
	const std::optional<UService::FEventNotification> Event = UService::DecodeEventNotification(Payload);
	if (!Event)
	{
		return 0;
	}
	FUZZ_CHECK(Size >= static_cast<size_t>(UService::MinActivationPayloadSize));
	FUZZ_CHECK(static_cast<uint16>(Event->Type) <= 3);
	std::vector<uint8> Rebuilt;
	if (Event->Type == EEventType::Ball)
	{
		const FBallState& Ball = Event->Ball;
		FUZZ_CHECK(Size >= static_cast<size_t>(UService::BallPayloadSize));
		FUZZ_CHECK(std::isfinite(Ball.Location.X) && std::isfinite(Ball.Location.Y) && std::isfinite(Ball.Location.Z));
		FUZZ_CHECK(Ball.InitialSpeed >= 0.0f && Ball.InitialSpeed <= FGameObjectRecords::MaxBallSpeed);
		FUZZ_CHECK(Ball.Velocity.Size() <= FGameObjectRecords::MaxBallSpeed * (1.0 + 1e-9));
		FUZZ_CHECK(std::abs(Ball.Scale.X) <= FGameObjectRecords::MaxBallScale);
		Rebuilt = UService::BuildBallPayload(0, 0, 0, 0, Event->Id, Ball);
	}
	else
	{
		Rebuilt = UService::BuildActivationPayload(0, 0, 0, 0, Event->Id, static_cast<int16>(Event->Type), Event->State);
	}
	const std::optional<UService::FEventNotification> Again = UService::DecodeEventNotification(Rebuilt);
	FUZZ_CHECK(Again.has_value());
	FUZZ_CHECK(Again->Type == Event->Type);
	FUZZ_CHECK(Again->State.Version == Event->State.Version && Again->State.bIsActive == Event->State.bIsActive);
	// Bytes that are not UTF-8 come back as replacement characters, which may not fit the 32-byte field again.
	if (Event->Id.size() <= static_cast<size_t>(UService::IdFieldSize))
	{
		FUZZ_CHECK(Again->Id == Event->Id);
	}
	return 0;
}

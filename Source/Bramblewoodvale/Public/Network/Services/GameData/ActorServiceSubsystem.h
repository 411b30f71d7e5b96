// Carries actor movement between clients through the relay: SendActorUpdate packs one state into message 46 on a
// background task; the message parser hands every message 45 to HandleActorUpdateNotification on its own task,
// which hands the decoded update to the remote actor manager (SetNPCManager) on a further BackgroundNormal task.
// Any thread; no lock (nothing per actor is kept here).
#pragma once

#include "CoreMinimal.h"
#include "Network/Services/GameData/ActorServiceTypes.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

class ANPC_Manager;
class UUDPSubsystem;

class UActorServiceSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UActorServiceSubsystem, UGameInstanceSubsystem)

public:
	static constexpr int32 StateImageSize = 104;
	static constexpr int32 IdFieldSize = 32;
	static constexpr int32 StateOffset = 60;
	static constexpr int32 MinPayloadSize = 60;
	static constexpr int32 FullPayloadSize = StateOffset + StateImageSize;

	void SendActorUpdate(int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& UUID, const FActorState& State);
	// Held weakly: each delivery task pins it and drops the update when it is unset or gone.
	void SetNPCManager(ANPC_Manager* InNPCManager);
	virtual void PostSubsystemInit() override;
	virtual void Deinitialize() override;

	void HandleActorUpdateNotification(const std::vector<uint8>& Payload);

	// Message 46: chunk X, Y, Z (int64), the id in exactly 32 bytes, int32 104, the 104-byte state image.
	static std::vector<uint8> BuildActorUpdatePayload(int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& UUID,
		const FActorState& State);
	// Message 45. Refuses payloads under 60 bytes and states with non-finite numbers; 60 to 163 bytes give the
	// default state.
	static std::optional<FActorUpdateStruct> DecodeActorUpdatePayload(const std::vector<uint8>& Payload);

	// The 104-byte image, field by field, padding written as zero.
	static void WriteStateImage(const FActorState& State, uint8* Out);
	// Padding ignored; a bool is any byte other than 0.
	static FActorState ReadStateImage(const uint8* In);

	// Updates refused at decode (short payloads, non-finite numbers), and decoded updates dropped because no remote
	// actor manager takes them.
	int64 GetNumUpdatesRefused() const { return NumUpdatesRefused.load(); }
	int64 GetNumUpdatesDropped() const { return NumUpdatesDropped.load(); }

private:
	TWeakObjectPtr<UUDPSubsystem> UDPSubsystem;
	TWeakObjectPtr<ANPC_Manager> NPC_Manager;
	std::atomic<int64> NumUpdatesRefused{0};
	std::atomic<int64> NumUpdatesDropped{0};
};

// What the game's content does for the network services, in code: the wiring after every subsystem exists
// (environment and endpoints, session values, the delegates the session driver listens to) and the local player's
// actor updates while the relay is set. One instance for the client process; game thread only.
#pragma once

#include "ClientFlags.h"

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"
#include "Engine/TimerHandle.h"
#include "Network/Services/Core/EnvironmentSelector.h"

#include <optional>
#include <string>

class UGameInstance;
class UWorld;

class FNetworkContent
{
public:
	static constexpr float ActorUpdateInterval = 0.1f;
	// The seeded shared world of the local backend.
	static constexpr int64 DefaultMapID = 1;
	// Once the relay is set, a relay that sends nothing (it keeps clients alive every second) for this long
	// closes the transport and is reported.
	static constexpr float RelaySilenceSeconds = 5.0f;

	static FNetworkContent& Get();

	// Environment (--environment, default Local) with --graphql-endpoint / --cdn-endpoint overriding it, the
	// endpoints handed to the GraphQL and content-delivery services, map id and a fresh 32-hex-digit player id.
	// False with OutError when a service is missing or an endpoint is refused.
	bool Wire(UGameInstance* GameInstance, UWorld* World, const FClientFlags& Flags, std::string& OutError);

	const FEnvironmentDefinition& GetEnvironment() const { return Environment; }
	// Unset until OnUDPEndpointSet fired; then its last value.
	std::optional<bool> GetEndpointSetResult() const { return EndpointSetResult; }
	int64 GetActorUpdatesSent() const { return ActorUpdatesSent; }
	// How often the relay stayed silent past RelaySilenceSeconds.
	int32 GetRelaySilenceTimeouts() const { return RelaySilenceTimeouts; }

	// Sends the player's state every ActorUpdateInterval of game time from now on (once the relay is set).
	void StartPlayerReplication();

private:
	void SendPlayerState();

	TWeakObjectPtr<UGameInstance> GameInstance;
	TWeakObjectPtr<UWorld> World;
	FEnvironmentDefinition Environment;
	std::optional<bool> EndpointSetResult;
	int64 ActorUpdatesSent = 0;
	int32 RelaySilenceTimeouts = 0;
	FTimerHandle ReplicationTimer;
	bool bWired = false;
};

// Talks to the relay server over UDP: opens an IPv6 and an IPv4 socket for the assigned server, runs a receive
// loop that feeds the session's incoming queue, frames and signs outgoing payloads onto the outgoing queue, sends
// frames for the sender task, keeps per-second traffic counters and an optional silence timeout.
// QueueOutgoingMessage from any thread; SendBuffer on the sender task; the assignment on a GraphQL answer task;
// timers, timeout and delegates on the game thread. Sockets, loops and the IPv4 switch are guarded by TransportLock.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Dom/JsonObject.h"
#include "Engine/TimerHandle.h"
#include "Network/Infrastructure/MessageType.h"
#include "Network/Infrastructure/TrafficCounters.h"
#include "SocketTypes.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Tasks/Task.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FSocket;
class UGameSessionSubsystem;
class UMessageBufferPoolSubsystem;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnUDPEndpointSet, bool, bSuccess);
DECLARE_DYNAMIC_MULTICAST_DELEGATE(FOnUDPTimeout);

struct FUDPNetworkStats
{
	int32 BytesSent = 0;
	int32 BytesReceived = 0;
	int32 MessagesSent = 0;
	int32 MessagesReceived = 0;
};

// Counts since the subsystem was created, never reset (the per-second counters are).
using FUDPTrafficTotals = FTrafficTotals;

class UUDPSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UUDPSubsystem, UGameInstanceSubsystem)

public:
	static constexpr int32 ReceiveBufferSize = 8192;
	// Bytes the relay appends to every datagram it sends over IPv4.
	static constexpr int32 IPv4TrailerSize = 32;
	static constexpr float TimeoutCheckPeriod = 5.0f;

	FOnUDPEndpointSet OnUDPEndpointSet;
	FOnUDPTimeout OnUDPTimeout;

	virtual void PostSubsystemInit() override;
	virtual void Deinitialize() override;

	void StartTimeoutMonitoring(float ThresholdSeconds);
	void StopTimeoutMonitoring();
	float GetTimeSinceLastMessage() const;
	FUDPNetworkStats GetUDPNetworkStats() const;
	FUDPTrafficTotals GetTrafficTotals() const;

	void HandleServerInfoResponse(const std::shared_ptr<FJsonObject>& Response);
	// False when no socket is open, without a session, or for a payload beyond FRelayFrame::MaxClientPayload.
	bool QueueOutgoingMessage(EMessageType Type, const std::vector<uint8>& Payload);
	// True: the datagram went out and Buffer is back in the pool. False: nothing was sent, the caller keeps it.
	// A path failure on IPv6 moves sending to IPv4 when an IPv4 socket is open, until the next assignment.
	bool SendBuffer(std::vector<uint8>* Buffer);
	// Called by the 5-second timer.
	void CheckTimeout();

	struct FServerInfo
	{
		std::string Ip6;
		std::string Ip4;
		int32 ClientPort = 0;
	};
	// "data"."serverWithLeastClients" with "ip4" and a "clientPort" in 1..65535 ("ip6" may be missing).
	static std::optional<FServerInfo> ReadServerInfo(const std::shared_ptr<FJsonObject>& Response);
	// The last assignment that was read, whether or not its sockets opened.
	std::optional<FServerInfo> GetLastServerInfo() const;

	bool IsUsingIPv4() const { return bUsingIPv4.load(); }
	bool HasSocketV6() const { return bHasSocketV6.load(); }
	bool HasSocketV4() const { return bHasSocketV4.load(); }
	bool IsReceiveLoopV6Running() const { return bReceiveLoopV6Running.load() != 0; }
	bool IsReceiveLoopV4Running() const { return bReceiveLoopV4Running.load() != 0; }
	bool IsStatsTimerActive() const;
	bool IsTimeoutTimerActive() const;
	// The local port of each open socket, 0 when closed.
	int32 GetLocalPortV6() const;
	int32 GetLocalPortV4() const;

private:
	bool CreateSocketV6(const std::string& Ip, int32 Port);
	bool CreateSocketV4(const std::string& Ip, int32 Port);
	// The *Locked functions need TransportLock held.
	void SwitchToIPv4Locked();
	void StartReceiveLoopLocked(bool bIPv4);
	void StopReceiveLoopLocked(bool bIPv4);
	void CloseSocketLocked(bool bIPv4);
	// Stops and joins both loops, then closes both sockets.
	void CloseSockets();
	void CloseSocketsLocked();
	// On failure OutError holds the socket layer's reason.
	bool SendOn(const std::shared_ptr<FSocket>& Socket, std::vector<uint8>* Buffer, ESocketErrors& OutError);
	// False for errors of the frame itself rather than of the route to the relay.
	static bool IsPathFailure(ESocketErrors Error);
	void ReturnToPool(std::vector<uint8>* Buffer);
	void BroadcastEndpointSet(bool bSuccess);
	void RunReceiveLoop(std::shared_ptr<FSocket> Socket, std::atomic<int32>& RunFlag, bool bStripTrailer,
		TStrongObjectPtr<UGameSessionSubsystem> Session);
	TStrongObjectPtr<UGameSessionSubsystem> PinSession() const;

	std::atomic<int32> bReceiveLoopV6Running{0};
	std::atomic<int32> bReceiveLoopV4Running{0};

	mutable FCriticalSection TransportLock;
	std::shared_ptr<FSocket> SocketV6; // guarded by TransportLock
	std::shared_ptr<FSocket> SocketV4; // guarded by TransportLock
	UE::Tasks::FTask ReceiveTaskV6; // guarded by TransportLock
	UE::Tasks::FTask ReceiveTaskV4; // guarded by TransportLock
	std::optional<FServerInfo> LastServerInfo; // guarded by TransportLock
	// Mirrors of the socket pointers for lock-free checks; written under TransportLock.
	std::atomic<bool> bHasSocketV6{false};
	std::atomic<bool> bHasSocketV4{false};
	std::atomic<bool> bUsingIPv4{false};

	FTrafficCounters Traffic;

	std::atomic<int32> bTimeoutMonitoringActive{0};
	std::atomic<float> TimeoutThresholdSeconds{5.0f};
	std::atomic<int64> LastMessageTime{0};
	FTimerHandle TimeoutTimerHandle;

	mutable FRWLock SiblingsLock;
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem; // guarded by SiblingsLock
	TWeakObjectPtr<UMessageBufferPoolSubsystem> BufferPoolSubsystem; // guarded by SiblingsLock
};

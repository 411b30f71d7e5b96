// Fetches the stored contents of one chunk as a binary file from the content-delivery endpoint over HTTP and
// hands its voxel types and states to the chunk data manager; keeps four per-second statistics. Downloads start
// from any thread; completions, the statistics timer and GetCDNStats run on the game thread; the counters are
// atomic. Siblings are held weakly and pinned for each use. Deinitialize cancels the downloads in flight; none
// reaches the chunk data manager after it.
#pragma once

#include "CoreMinimal.h"
#include "Engine/TimerHandle.h"
#include "HttpFwd.h"
#include "Network/Infrastructure/HttpRequestsInFlight.h"
#include "Network/Infrastructure/TrafficCounters.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Voxels/Core/ChunkDataReceiver.h"

#include <atomic>
#include <map>
#include <string>

class UChunkServiceSubsystem;
class UGameSessionSubsystem;
class UVoxelServiceSubsystem;

struct FCDNStats
{
	int32 CDNRequestsPerSecond = 0;
	int32 CDNResponsePerSecond = 0;
	int32 CDNOutgoingBytes = 0;
	int32 CDNIncomingBytes = 0;
};

class UCDNServiceSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UCDNServiceSubsystem, UGameInstanceSubsystem)

public:
	UCDNServiceSubsystem();

	virtual void Initialize(FSubsystemCollectionBase& Collection) override;
	virtual void Deinitialize() override;
	virtual void PostSubsystemInit() override;
	// Where chunk data go (the chunk data manager sets itself here when it is wired); null: nowhere.
	void SetChunkDataReceiver(UObject* Owner, IChunkDataReceiver* Receiver);

	// True when the HTTP module took the request.
	bool GetChunkCDN(int64 X, int64 Y, int64 Z);
	void SetCDNEndpoint(const std::string& Endpoint);
	std::string GetCDNEndpoint() const;
	FCDNStats GetCDNStats();
	void ResetStats();

	// The download's completion. The coordinates travel with the request: reading them back from the URL breaks
	// for an endpoint that itself contains "/0/".
	void OnChunkFileReceived(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bConnectedSuccessfully, int64 X, int64 Y, int64 Z);

	int32 GetPreviousTimestamp() const { return PreviousTimestamp.load(); }
	// Downloads that brought no chunk, by cause ("HTTP 500", "no answer", "shorter than a chunk file"). A cause is
	// logged once, as a warning with the first chunk it struck, when it first happens; after that only counted.
	std::map<std::string, int32> GetFailureCounts() const;
	bool IsStatsTimerActive() const;

private:
	void CountFailure(const std::string& Cause, int64 X, int64 Y, int64 Z);

	mutable FCriticalSection FailureLock;
	std::map<std::string, int32> FailureCounts; // guarded by FailureLock

	// Guarded by EndpointLock: set on the game thread, read by downloads started on any thread.
	std::string CDN_Endpoint;
	mutable FCriticalSection EndpointLock;
	TWeakObjectPtr<UChunkServiceSubsystem> ChunkServiceSubsystem;
	TWeakObjectPtr<UVoxelServiceSubsystem> VoxelServiceSubsystem;
	TWeakObjectPtr<UGameSessionSubsystem> GameSessionSubsystem;
	// The subsystem that receives voxel lists (an IVoxelListReceiver), found when wired.
	TWeakObjectPtr<UObject> VoxelListReceiver;
	// The receiver of chunk data and the object that owns it, set when the chunk data manager is wired (game thread)
	// and read on answer threads; calls go out only while the owner is alive.
	TWeakObjectPtr<UObject> ChunkDataReceiverOwner;
	std::atomic<IChunkDataReceiver*> ChunkDataReceiver{nullptr};
	std::atomic<int32> PreviousTimestamp{0};
	// Sent: requests and their bytes; received: completed downloads and their bytes.
	FTrafficCounters Traffic;
	// Closed by Deinitialize.
	FHttpRequestsInFlight InFlight;
};

// The chunk data pipeline between the network services and the chunk actors: requests wanted chunks from the
// content-delivery, chunk and voxel services (nearest first), keeps per chunk the latest data of each source,
// notices what changed, merges each changed chunk and hands merged chunks to the world in batches of at most
// MaxBatchSize, one batch per TickInterval, from a worker task through game-thread tasks.
//
// Threads: the content's calls and batch application on the game thread; the three receive functions on the
// services' threads; the request runs on background tasks; the dirty-chunk worker on its own long-running task.
// DataLock guards the request queue, the requested set, the entries, the in-processing set and the centre; the
// dirty queue is lock-free with many producers, and every consumer takes DirtyConsumerLock.
#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Tasks/Task.h"
#include "Voxels/Core/ChunkDataContainer.h"
#include "Voxels/Core/ChunkDataReceiver.h"
#include "Voxels/Core/ChunkSource.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class UCDNServiceSubsystem;
class UChunkServiceSubsystem;
class UVoxelServiceSubsystem;
template <typename T>
class TMpscQueue;

// The three sources of a chunk's data.
enum class EChunkDataSource : uint8
{
	CDN,
	ChunkService,
	VoxelList,
};

struct FChunkDataEntry
{
	FChunkDataContainer ChunkServiceData;
	FChunkDataContainer CDNData;
	FChunkDataContainer VoxelListData;
	bool bCDNReceived = false;
	bool bChunkServiceReceived = false;
	bool bVoxelListReceived = false;
	bool bCDNChanged = false;
	bool bChunkServiceChanged = false;
	bool bVoxelListChanged = false;
	int32 CDNReceivedAt = 0;
	int32 ChunkServiceReceivedAt = 0;
	int32 VoxelListReceivedAt = 0;
	bool bDelivered = false;
	// The types the entry this one replaced had delivered; a re-requested chunk shows them until a base source
	// answers again, instead of a chunk of AIR when its voxel list comes first.
	std::vector<uint8> PreviousBaseVoxelData;

	// One source's slot, received flag, changed flag and time stamp.
	struct FSourceSlot
	{
		FChunkDataContainer& Data;
		bool& bReceived;
		bool& bChanged;
		int32& ReceivedAt;
	};
	FSourceSlot GetSlot(EChunkDataSource Source);

	bool IsDirty() const { return bCDNChanged || bChunkServiceChanged || bVoxelListChanged; }
	// Chunk-service types when received, else content-delivery types, else the previous entry's, else empty.
	const std::vector<uint8>* GetBaseVoxelData() const;
};

class UChunkDataManager : public UGameInstanceSubsystem, public ISubsystemInitializable, public IChunkDataReceiver, public IChunkSource
{
	GENERATED_CLASS(UChunkDataManager, UGameInstanceSubsystem)

public:
	UChunkDataManager();
	virtual ~UChunkDataManager() override;

	// Coordinates whose requests are out, with the Unix second they went out. Guarded by DataLock.
	std::unordered_map<FInt64Vector, int32> RequestedChunks;
	UChunkServiceSubsystem* ChunkServiceSubsystem = nullptr;
	UVoxelServiceSubsystem* VoxelServiceSubsystem = nullptr;
	UCDNServiceSubsystem* CDNServiceSubsystem = nullptr;
	int32 MaxBatchSize = 8;
	float TickInterval = 0.016f;
	std::vector<FChunkDataContainer> ProcessingBatch;

	static constexpr int32 ByDistanceMaxDistance = 8;
	static constexpr int32 ByDistanceLimit = 0;
	static constexpr int32 ByDistanceSkip = 0;
	static constexpr float WorkerSleepSeconds = 0.0016f;
	// A requested chunk that no base source (chunk service or content delivery) has answered for this long is asked
	// for again; a failed chunk file brings the next request forward to the backoff, which doubles with every
	// failure of that chunk up to MaxRetryBackoffSeconds.
	double RequestTimeoutSeconds = 5.0;
	double RetryBackoffSeconds = 0.1;
	double MaxRetryBackoffSeconds = 2.0;

	virtual void Initialize(FSubsystemCollectionBase& Collection) override;
	// Stops the worker and waits for it and for the request tasks still running.
	virtual void Deinitialize() override;
	// Caches the three services, sets itself as their receiver of chunk data and starts the worker.
	virtual void PostSubsystemInit() override;

	void LoadInitialChunks();
	void EnqueueChunksForRequesting(const std::vector<FInt64Vector>& ChunkCoordinates);
	// Sets the centre and queues the list under one hold of DataLock, so another thread's centre cannot slip in
	// between.
	void EnqueueChunksAroundCenter(const FInt64Vector& Center, const std::vector<FInt64Vector>& ChunkCoordinates);
	void DequeueChunksForRequesting();
	// EnqueueChunksAroundCenter on a BackgroundLow task (the world's chunk-cube request); Deinitialize waits for it.
	virtual void RequestChunksAsync(const FInt64Vector& Center, std::vector<FInt64Vector> ChunkCoordinates) override;
	void SetNewCenterCoordinate(const FInt64Vector& NewCenter);
	FInt64Vector GetCurrentCenterChunkCoordinate() const;

	virtual void OnCDNDataReceived(bool bSuccess, const FInt64Vector& ChunkCoordinate, const FChunkDataContainer& CDNData) override;
	virtual void OnGetChunkDataReceived(bool bSuccess, std::vector<FChunkDataContainer>& AllChunkData) override;
	virtual void OnVoxelListDataReceived(bool bSuccess, const FInt64Vector& ChunkCoordinate,
		const FChunkDataContainer& VoxelListData) override;

	bool IsChunkDirty(const FInt64Vector& ChunkCoordinate) const;
	std::vector<FInt64Vector> GetDirtyChunks() const;
	void ProcessDirtyChunks();
	void ProcessDirtyChunksBatch();
	static void ApplyVoxelUpdates(FChunkDataContainer& ChunkData, const FChunkDataContainer& VoxelUpdates);
	virtual void UnloadAllChunkData() override;
	virtual void UnloadFarOffChunksData(const std::vector<FInt64Vector>& ChunkCoordinates) override;
	// Entries, requests and awaited types of chunks beyond Distance go; a chunk on its way to the game thread is
	// left to the world, which destroys its actor and reports it through UnloadFarOffChunksData.
	virtual void ForgetChunksBeyond(const FInt64Vector& Center, int64 Distance) override;

	bool IsDirtyWorkerRunning() const { return bDirtyWorkerRunning.load() != 0; }
	bool IsChunkRequested(const FInt64Vector& ChunkCoordinate) const;
	bool IsChunkInProcessing(const FInt64Vector& ChunkCoordinate) const;
	bool HasChunkEntry(const FInt64Vector& ChunkCoordinate) const;
	int32 GetNumChunkEntries() const;
	// Coordinates whose requests went out to the services since start.
	int64 GetNumRequestsIssued() const { return NumRequestsIssued.load(); }
	// Of those, the requests of chunks asked for again because their base sources failed or stayed silent.
	int64 GetNumReRequests() const { return NumReRequests.load(); }
	// Chunks requested whose base types have not arrived yet.
	int32 GetNumAwaitingBase() const;
	// Asks again for the chunks whose base is overdue (the dirty worker calls this every TickInterval).
	void RetryOverdueRequests();
	// Batches handed to the game thread and not applied yet.
	int32 GetNumBatchesInFlight() const { return NumBatchesInFlight.load(); }

	// Where batches go instead of the world's UpdateChunks (game thread); tests.
	void SetBatchSinkForTesting(std::function<void(std::vector<FChunkDataContainer>&)> Sink);

	// When the worker's next batch is due after one that was due at DueAt went out at Now: one TickInterval after
	// DueAt, or after Now when the batch was more than a quarter of an interval late.
	static double NextBatchDue(double DueAt, double Now, double Interval);
	// Orders by ascending squared distance to Center; equal distances come in no particular order.
	static void SortByDistance(std::vector<FInt64Vector>& Coordinates, const FInt64Vector& Center);
	// The 343 coordinates of the initial request, before sorting.
	static std::vector<FInt64Vector> MakeInitialCoordinates();

private:
	// The coordinates one request run takes from the queue, with the centre and the time they were asked for.
	struct FRequestRun
	{
		FInt64Vector Center = FInt64Vector(0, 0, 0);
		int32 RequestTime = 0;
		std::vector<FInt64Vector> Coordinates;
	};
	// Both under DataLock: sorts the list around the centre onto the queue; takes the queued coordinates not
	// requested yet, marking them requested (and awaited when the content delivery is wired).
	void QueueByDistance(const std::vector<FInt64Vector>& ChunkCoordinates);
	FRequestRun TakeQueuedRequests();
	// Without DataLock, so the answers of the first chunks are stored while the last are still being asked for:
	// per coordinate the chunk file, the by-distance query (once per run, after the first file) and the voxel list.
	void SendRequests(const FRequestRun& Run);
	void StartDirtyWorkerIfIdle();
	void LaunchRequestTask(std::function<void(UChunkDataManager&)> Work);
	void ApplyBatchOnGameThread(std::vector<FChunkDataContainer>& Batch);
	void FinishBatch(const std::vector<FInt64Vector>& Coordinates);
	void StoreSourceData(const FInt64Vector& ChunkCoordinate, const FChunkDataContainer& Data, EChunkDataSource Source, bool bCreateEntry,
		std::vector<FInt64Vector>& OutChanged);

	// A chunk asked for while the content delivery is wired, whose base types have not arrived: when it is asked
	// for again and how many of its chunk files failed.
	struct FAwaitedBase
	{
		double DueAt = 0.0;
		int32 Failures = 0;
	};

	mutable FCriticalSection DataLock;
	// Guarded by DataLock.
	std::unordered_map<FInt64Vector, FAwaitedBase> AwaitingBase;
	// Guarded by DataLock.
	FInt64Vector CurrentCenterChunkCoordinate = FInt64Vector(0, 0, 0);
	// Guarded by DataLock.
	std::deque<FInt64Vector> RequestQueue;
	// Guarded by DataLock.
	std::unordered_map<FInt64Vector, FChunkDataEntry> ChunkEntries;
	// Guarded by DataLock.
	std::unordered_set<FInt64Vector> ChunksInProcessing;

	// Consumers (the worker, ProcessDirtyChunksBatch as the content calls it, UnloadAllChunkData) hold
	// DirtyConsumerLock.
	std::unique_ptr<TMpscQueue<FInt64Vector>> DirtyQueue;
	FCriticalSection DirtyConsumerLock;

	std::atomic<int32> bDirtyWorkerRunning{0};
	std::atomic<int32> bStopDirtyWorker{0};
	std::atomic<int32> bShuttingDown{0};
	std::atomic<int32> NumBatchesInFlight{0};
	std::atomic<int64> NumRequestsIssued{0};
	std::atomic<int64> NumReRequests{0};
	// Guarded by TaskLock.
	UE::Tasks::FTask DirtyWorkerTask;
	std::vector<UE::Tasks::FTask> RequestTasks;
	FCriticalSection TaskLock;

	// Game thread.
	std::function<void(std::vector<FChunkDataContainer>&)> BatchSinkForTesting;
};

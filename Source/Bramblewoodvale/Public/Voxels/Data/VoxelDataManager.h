// A second, simpler merging stage for voxel lists: keeps per chunk the lists it is given, assembles chunk
// containers on a background worker (every 0.1 s) and hands them to the world on the game thread. The voxel
// service tells it only of failed voxel lists, so in the running system it stores and delivers nothing.
// OnVoxelListReceived on the caller's thread; the worker on its own task; delivery on the game thread; DataLock
// guards the entries and the waiting array.
#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Tasks/Task.h"
#include "Voxels/Core/ChunkDataContainer.h"
#include "Voxels/Core/VoxelListReceiver.h"

#include <atomic>
#include <unordered_map>
#include <vector>

class UCDNServiceSubsystem;
class UChunkServiceSubsystem;
class UVoxelServiceSubsystem;

struct FVoxelDataEntry
{
	FChunkDataContainer ChunkServiceData;
	FChunkDataContainer CDNData;
	FChunkDataContainer VoxelListData;
	bool bChunkServiceReceived = false;
	bool bCDNReceived = false;
	bool bVoxelListReceived = false;
};

class UVoxelDataManager : public UGameInstanceSubsystem, public ISubsystemInitializable, public IVoxelListReceiver
{
	GENERATED_CLASS(UVoxelDataManager, UGameInstanceSubsystem)

public:
	static constexpr float WorkerSleepSeconds = 0.1f;
	static constexpr double WarmUpSeconds = 0.01;

	UVoxelDataManager();

	UCDNServiceSubsystem* CDNServiceSubsystem = nullptr;
	UChunkServiceSubsystem* ChunkServiceSubsystem = nullptr;
	UVoxelServiceSubsystem* VoxelServiceSubsystem = nullptr;
	std::vector<FChunkDataContainer> GetChunkData;
	// Guarded by DataLock.
	std::vector<FChunkDataContainer> FinalChunkDataArray;
	std::vector<FInt64Vector> VoxelListCoordsToRequest;

	virtual void PostSubsystemInit() override;
	// Stops the worker and waits for it.
	virtual void Deinitialize() override;

	virtual void OnVoxelListReceived(bool bSuccess, int64 Cx, int64 Cy, int64 Cz, const std::vector<FChunkVoxelState>& Voxels) override;

	// One processing pass of the worker (tests call it directly).
	void ProcessEntries();
	bool IsWorkerRunning() const { return bWorkerRunning.load() != 0; }
	int32 GetNumEntries() const;

private:
	void StartWorker();

	mutable FCriticalSection DataLock;
	// Guarded by DataLock.
	std::unordered_map<FInt64Vector, FVoxelDataEntry> VoxelDataEntries;
	std::atomic<int32> bWorkerRunning{0};
	std::atomic<int32> bShuttingDown{0};
	UE::Tasks::FTask WorkerTask;
};

/*
 * Collects voxel lists per chunk, combines them with base voxel types on a background worker and
 * passes finished chunks to the voxel world on the game thread. Received data wait in
 * VoxelDataEntries until ProcessEntries moves them to FinalChunkDataArray, from which a
 * game-thread task takes everything at once. DataLock guards both containers. Deinitialize must
 * stop the worker before the object goes away.
 */
#include "Voxels/Data/VoxelDataManager.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/ChunkServiceSubsystem.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "Tasks/SourceLocation.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

IMPLEMENT_CLASS(UVoxelDataManager);

UVoxelDataManager::UVoxelDataManager() = default;

void UVoxelDataManager::PostSubsystemInit()
{
	if (UGameInstance* GameInstance = GetGameInstance())
	{
		CDNServiceSubsystem = GameInstance->GetSubsystem<UCDNServiceSubsystem>();
		VoxelServiceSubsystem = GameInstance->GetSubsystem<UVoxelServiceSubsystem>();
		ChunkServiceSubsystem = GameInstance->GetSubsystem<UChunkServiceSubsystem>();
	}
	// The worker starts only if all three services exist; with one missing, nothing stored here is
	// processed by it.
	if (CDNServiceSubsystem && VoxelServiceSubsystem && ChunkServiceSubsystem)
	{
		StartWorker();
	}
}

void UVoxelDataManager::StartWorker()
{
	int32 Expected = 0;
	// Shutdown is tested first, so the running flag is not raised during it. The exchange from 0
	// to 1 lets a single worker start, and the same flag set back to 0 ends its loop.
	if (bShuttingDown.load() || !bWorkerRunning.compare_exchange_strong(Expected, 1))
	{
		return;
	}
	// The worker only runs inside this object's lifetime: Deinitialize waits for it.
	WorkerTask = UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[this] {
			double Accumulated = 0.0;
			double Previous = FPlatformTime::Seconds();
			while (bWorkerRunning.load() != 0)
			{
				const double Now = FPlatformTime::Seconds();
				// The sum is never reset: it delays the first pass by WarmUpSeconds, after which
				// every wake-up processes the entries.
				Accumulated += Now - Previous;
				Previous = Now;
				if (Accumulated >= WarmUpSeconds)
				{
					ProcessEntries();
				}
				FPlatformProcess::Sleep(WorkerSleepSeconds);
			}
		},
		UE::Tasks::ETaskPriority::Normal, UE::Tasks::ETaskFlags::LongRunning);
}

// The shutdown flag also turns deliveries still waiting for the game thread into no-ops. Waiting
// for the worker is essential, as its lambda uses a plain this pointer.
void UVoxelDataManager::Deinitialize()
{
	bShuttingDown.store(1);
	bWorkerRunning.store(0);
	if (WorkerTask.IsValid())
	{
		WorkerTask.Wait();
		WorkerTask = UE::Tasks::FTask();
	}
	Super::Deinitialize();
}

// The container is built before the lock is taken, which keeps the locked part short. A new list
// replaces an earlier one for the same chunk, and if a voxel occurs twice in a list the later item
// wins.
void UVoxelDataManager::OnVoxelListReceived(bool bSuccess, int64 Cx, int64 Cy, int64 Cz, const std::vector<FChunkVoxelState>& Voxels)
{
	if (!bSuccess)
	{
		return;
	}
	FChunkDataContainer Container;
	Container.ChunkCoordinate = FInt64Vector(Cx, Cy, Cz);
	// 4096 is 16 * 16 * 16, one type for each voxel of the chunk.
	Container.VoxelData.assign(4096, 0);
	for (const FChunkVoxelState& Item : Voxels)
	{
		FVoxelDefinition Definition;
		Definition.VoxelType = Item.VoxelType;
		Definition.VoxelState = Item.VoxelState;
		Container.VoxelStatesMap[FVoxelCoordinate{1, Item.Vx, Item.Vy, Item.Vz}] = Definition;
	}
	FScopeLock Lock(&DataLock);
	FVoxelDataEntry& Entry = VoxelDataEntries[Container.ChunkCoordinate];
	Entry.VoxelListData = std::move(Container);
	Entry.bVoxelListReceived = true;
}

namespace
{
// An empty list leaves the output as it is, including any states it brought along. Otherwise the
// list's states replace them and its types are written over the base.
void ApplyVoxelList(FChunkDataContainer& Output, const FChunkDataContainer& VoxelList)
{
	if (VoxelList.VoxelStatesMap.empty())
	{
		return;
	}
	Output.VoxelStatesMap = VoxelList.VoxelStatesMap;
	for (const auto& [Key, Definition] : VoxelList.VoxelStatesMap)
	{
		// Each index is checked on its own: X = 20 would otherwise land on another row of the chunk.
		if (Key.X >= 16 || Key.Y >= 16 || Key.Z >= 16)
		{
			continue;
		}
		// Voxel (1, 2, 3) lands at 1 + 32 + 768 = 801. The size check that follows covers a base
		// array that is empty or short.
		const size_t Index = static_cast<size_t>(Key.X) + 16 * static_cast<size_t>(Key.Y) + 256 * static_cast<size_t>(Key.Z);
		if (Index < Output.VoxelData.size())
		{
			Output.VoxelData[Index] = Definition.VoxelType;
		}
	}
}
} // namespace

void UVoxelDataManager::ProcessEntries()
{
	bool bHasOutput = false;
	size_t NumReady = 0;
	{
		FScopeLock Lock(&DataLock);
		for (auto It = VoxelDataEntries.begin(); It != VoxelDataEntries.end();)
		{
			FVoxelDataEntry& Entry = It->second;
			FChunkDataContainer Output;
			// The chunk service's answer is enough by itself, while CDN data wait for the voxel
			// list. If both bases are present, the chunk service's is used unless its array is
			// empty.
			if ((Entry.bVoxelListReceived && Entry.bCDNReceived) || Entry.bChunkServiceReceived)
			{
				Output = !Entry.ChunkServiceData.VoxelData.empty() ? Entry.ChunkServiceData : Entry.CDNData;
			}
			else if (Entry.bVoxelListReceived)
			{
				// A list with no base is not held back: it is laid over a chunk of zeros.
				Output.Version = 1;
				Output.ChunkCoordinate = It->first;
				Output.VoxelData.assign(4096, 0);
			}
			else
			{
				++It;
				continue;
			}
			ApplyVoxelList(Output, Entry.VoxelListData);
			FinalChunkDataArray.push_back(std::move(Output));
			// The entry is used up, so data arriving later for this chunk begin a new one. erase
			// returns the next iterator, which is why the loop header does not advance.
			It = VoxelDataEntries.erase(It);
		}
		// This counts output left from earlier passes too, if the game thread has not collected it
		// yet.
		bHasOutput = !FinalChunkDataArray.empty();
		NumReady = FinalChunkDataArray.size();
	}
	if (!bHasOutput)
	{
		return;
	}
	TWeakObjectPtr<UVoxelDataManager> WeakThis(this);
	const auto Deliver = [WeakThis] {
		UVoxelDataManager* Manager = WeakThis.Get();
		if (!Manager || Manager->bShuttingDown.load())
		{
			return;
		}
		std::vector<FChunkDataContainer> Ready;
		{
			FScopeLock Lock(&Manager->DataLock);
			// Takes everything gathered so far, perhaps more than the pass that posted this task
			// produced. A later task can then find nothing left and skips the update. The swap
			// also keeps the lock from being held during UpdateChunks.
			Ready.swap(Manager->FinalChunkDataArray);
		}
		UWorld* World = Manager->GetWorld();
		UVoxelWorldSubsystem* VoxelWorld = World ? World->GetSubsystem<UVoxelWorldSubsystem>() : nullptr;
		if (VoxelWorld && !Ready.empty())
		{
			VoxelWorld->UpdateChunks(Ready);
		}
	};
	// Two launch sites, so the task's debug name tells a large delivery from a small one.
	if (NumReady >= 4)
	{
		AsyncTask(ENamedThreads::GameThread, Deliver);
	}
	else
	{
		AsyncTask(ENamedThreads::GameThread, Deliver);
	}
}

// Counts chunks still waiting in VoxelDataEntries, not those already built and awaiting delivery.
int32 UVoxelDataManager::GetNumEntries() const
{
	FScopeLock Lock(&DataLock);
	return static_cast<int32>(VoxelDataEntries.size());
}

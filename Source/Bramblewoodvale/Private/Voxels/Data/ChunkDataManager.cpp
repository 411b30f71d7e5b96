/*
 * Gathers chunk data from the CDN, the chunk service and the voxel list service, merges it per
 * chunk and hands the result to the voxel world in batches. A request records the chunk under
 * DataLock and sends the network calls after releasing it. Answers are stored in the chunk's
 * entry, and changed coordinates go into DirtyQueue. One background worker drains that queue,
 * merges the sources and posts a batch to the game thread, where FinishBatch queues chunks again
 * if newer data arrived meanwhile. The same worker repeats requests whose voxel types are overdue.
 * DirtyConsumerLock guards the queue's consumer end and TaskLock the task handles.
 */
#include "Voxels/Data/ChunkDataManager.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/DateTime.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/ChunkServiceSubsystem.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "Tasks/SourceLocation.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Data/MpscQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>

IMPLEMENT_CLASS(UChunkDataManager);

DEFINE_LOG_CATEGORY_STATIC(LogChunkDataManager, Log, All);

namespace
{
// The cube of the initial request: 7 chunks a side around the centre.
constexpr int64 InitialCubeSide = 7;
// Integer division gives 3, so the cube runs from -3 to 3 on each axis. The side has to be odd for
// the centre chunk to sit in the middle.
constexpr int64 InitialCubeRadius = InitialCubeSide / 2;
constexpr int64 InitialCubeChunks = InitialCubeSide * InitialCubeSide * InitialCubeSide;
constexpr int32 ChunkSize = FChunkSpace::ChunkSize;
// The cast on the first factor makes the whole product size_t arithmetic rather than int32.
constexpr size_t VoxelsPerChunk = static_cast<size_t>(ChunkSize) * ChunkSize * ChunkSize;

// The time is clamped before narrowing, so a value past the int32 range sticks at the limit:
// 2147483648 becomes 2147483647 instead of wrapping to a negative time.
int32 UnixSecondsNow()
{
	const int64 Seconds = FDateTime::UtcNow().ToUnixTimestamp();
	return static_cast<int32>(std::clamp<int64>(Seconds, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()));
}

double SquaredDistance(const FInt64Vector& A, const FInt64Vector& B)
{
	// Differences of far-apart coordinates do not fit 64 bits, and their squares would not either.
	const double DX = static_cast<double>(A.X) - static_cast<double>(B.X);
	const double DY = static_cast<double>(A.Y) - static_cast<double>(B.Y);
	const double DZ = static_cast<double>(A.Z) - static_cast<double>(B.Z);
	return DX * DX + DY * DY + DZ * DZ;
}
} // namespace

// StoreSourceData handles the three sources with one piece of code by writing through the slot
// returned here, so the slot must not outlive the entry. VoxelList leaves the switch and is served
// by the last return, which gives every path a value.
FChunkDataEntry::FSourceSlot FChunkDataEntry::GetSlot(EChunkDataSource Source)
{
	switch (Source)
	{
	case EChunkDataSource::CDN: return {CDNData, bCDNReceived, bCDNChanged, CDNReceivedAt};
	case EChunkDataSource::ChunkService: return {ChunkServiceData, bChunkServiceReceived, bChunkServiceChanged, ChunkServiceReceivedAt};
	case EChunkDataSource::VoxelList: break;
	}
	return {VoxelListData, bVoxelListReceived, bVoxelListChanged, VoxelListReceivedAt};
}

// Picks the voxel types to build on: the chunk service wins over the CDN, and the types kept from
// before a repeated request come last. Null means that no types are known. The pointer leads into
// the entry, so use it only while DataLock is held and the entry is not replaced.
const std::vector<uint8>* FChunkDataEntry::GetBaseVoxelData() const
{
	if (bChunkServiceReceived)
	{
		return &ChunkServiceData.VoxelData;
	}
	if (bCDNReceived)
	{
		return &CDNData.VoxelData;
	}
	return PreviousBaseVoxelData.empty() ? nullptr : &PreviousBaseVoxelData;
}

UChunkDataManager::UChunkDataManager() : DirtyQueue(std::make_unique<TMpscQueue<FInt64Vector>>()) {}

UChunkDataManager::~UChunkDataManager() = default;

void UChunkDataManager::Initialize(FSubsystemCollectionBase& Collection)
{
	Super::Initialize(Collection);
	bShuttingDown.store(0);
}

// The flags go up before the wait, so the worker leaves its loop and request tasks that have not
// begun their work skip it. The wait itself must end before this object goes away, because the
// worker's lambda holds a plain this pointer.
void UChunkDataManager::Deinitialize()
{
	bShuttingDown.store(1);
	bStopDirtyWorker.store(1);
	std::vector<UE::Tasks::FTask> Waiting;
	{
		// The handles are moved out under the lock and waited for outside it, so a thread that
		// needs TaskLock is not held up for the length of the wait.
		FScopeLock Lock(&TaskLock);
		Waiting.swap(RequestTasks);
		if (DirtyWorkerTask.IsValid())
		{
			Waiting.push_back(DirtyWorkerTask);
			DirtyWorkerTask = UE::Tasks::FTask();
		}
	}
	for (UE::Tasks::FTask& Task : Waiting)
	{
		Task.Wait();
	}
	bDirtyWorkerRunning.store(0);
	Super::Deinitialize();
}

// Each service may be missing; SendRequests checks the pointers again before use. They are set
// before the worker starts, since its retries read them from another thread.
void UChunkDataManager::PostSubsystemInit()
{
	if (UGameInstance* GameInstance = GetGameInstance())
	{
		CDNServiceSubsystem = GameInstance->GetSubsystem<UCDNServiceSubsystem>();
		ChunkServiceSubsystem = GameInstance->GetSubsystem<UChunkServiceSubsystem>();
		VoxelServiceSubsystem = GameInstance->GetSubsystem<UVoxelServiceSubsystem>();
		if (CDNServiceSubsystem)
		{
			CDNServiceSubsystem->SetChunkDataReceiver(this, this);
		}
		if (ChunkServiceSubsystem)
		{
			ChunkServiceSubsystem->SetChunkDataReceiver(this, this);
		}
		if (VoxelServiceSubsystem)
		{
			VoxelServiceSubsystem->SetChunkDataReceiver(this, this);
		}
	}
	StartDirtyWorkerIfIdle();
}

void UChunkDataManager::ProcessDirtyChunks()
{
	StartDirtyWorkerIfIdle();
}

// The exchange from 0 to 1 lets one caller through, so repeated calls while the worker runs do
// nothing. The flag returns to 0 when the loop ends or in Deinitialize.
void UChunkDataManager::StartDirtyWorkerIfIdle()
{
	if (bShuttingDown.load())
	{
		return;
	}
	int32 Expected = 0;
	if (!bDirtyWorkerRunning.compare_exchange_strong(Expected, 1))
	{
		return;
	}
	bStopDirtyWorker.store(0);
	FScopeLock Lock(&TaskLock);
	// The worker only ever runs inside this object's lifetime: Deinitialize waits for it.
	DirtyWorkerTask = UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[this] {
			// Starting with the current time makes the first batch due at once rather than after a
			// full interval.
			double DueAt = FPlatformTime::Seconds();
			while (bStopDirtyWorker.load() == 0)
			{
				const double Now = FPlatformTime::Seconds();
				if (Now >= DueAt)
				{
					RetryOverdueRequests();
					ProcessDirtyChunksBatch();
					DueAt = NextBatchDue(DueAt, Now, static_cast<double>(TickInterval));
				}
				// A short sleep between polls, rather than one of a whole interval, lets the loop
				// notice the stop flag soon and keeps Deinitialize from waiting long.
				FPlatformProcess::Sleep(WorkerSleepSeconds);
			}
			bDirtyWorkerRunning.store(0);
		},
		UE::Tasks::ETaskPriority::Normal, UE::Tasks::ETaskFlags::LongRunning);
}

double UChunkDataManager::NextBatchDue(double DueAt, double Now, double Interval)
{
	// The worker wakes a little after each due time (it polls every WorkerSleepSeconds); counting the next one
	// from the due time keeps those wake-ups from adding up. A batch that comes too late for that starts the count
	// again from now, so no two batches come closer than three quarters of an interval.
	const double Next = DueAt + Interval;
	// With an interval of 1 s and a due time of 10.0, a wake-up at 10.2 leaves 0.8 s and the next
	// batch is due at 11.0. A wake-up at 10.3 leaves only 0.7 s, so the count restarts and the
	// next is due at 11.3.
	return Next - Now >= Interval * 0.75 ? Next : Now + Interval;
}

// Runs Work on a low-priority background task and keeps the handle so that Deinitialize can wait
// for it. Once shutdown has begun the work is dropped without notice to the caller.
void UChunkDataManager::LaunchRequestTask(std::function<void(UChunkDataManager&)> Work)
{
	if (bShuttingDown.load())
	{
		return;
	}
	TWeakObjectPtr<UChunkDataManager> WeakThis(this);
	FScopeLock Lock(&TaskLock);
	// Finished tasks are dropped here so the list stays as short as the work in flight.
	RequestTasks.erase(
		std::remove_if(RequestTasks.begin(), RequestTasks.end(), [](const UE::Tasks::FTask& Task) { return Task.IsCompleted(); }),
		RequestTasks.end());
	RequestTasks.push_back(UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[WeakThis, Work = std::move(Work)] {
			// The pin keeps the manager alive while Work runs. Shutdown is checked again because
			// it may have begun between the launch and this point.
			if (TStrongObjectPtr<UChunkDataManager> Pinned = WeakThis.Pin())
			{
				if (!Pinned->bShuttingDown.load())
				{
					Work(*Pinned);
				}
			}
		},
		UE::Tasks::ETaskPriority::BackgroundLow));
}

std::vector<FInt64Vector> UChunkDataManager::MakeInitialCoordinates()
{
	std::vector<FInt64Vector> Coordinates;
	Coordinates.reserve(InitialCubeChunks);
	for (int64 I = 0; I < InitialCubeChunks; ++I)
	{
		// X runs fastest, then Y, then Z, as in a base-7 number. Index 0 gives (-3, -3, -3), index
		// 171 gives (0, 0, 0) and index 342 gives (3, 3, 3).
		Coordinates.emplace_back(I % InitialCubeSide - InitialCubeRadius, (I / InitialCubeSide) % InitialCubeSide - InitialCubeRadius,
			I / (InitialCubeSide * InitialCubeSide) - InitialCubeRadius);
	}
	return Coordinates;
}

void UChunkDataManager::LoadInitialChunks()
{
	LaunchRequestTask(
		[](UChunkDataManager& Manager) { Manager.EnqueueChunksAroundCenter(FInt64Vector(0, 0, 0), MakeInitialCoordinates()); });
}

void UChunkDataManager::RequestChunksAsync(const FInt64Vector& Center, std::vector<FInt64Vector> ChunkCoordinates)
{
	LaunchRequestTask([Center, Coordinates = std::move(ChunkCoordinates)](
						  UChunkDataManager& Manager) { Manager.EnqueueChunksAroundCenter(Center, Coordinates); });
}

// Nearest chunks come first. The sort is not stable, so chunks at equal distance may end up in any
// order.
void UChunkDataManager::SortByDistance(std::vector<FInt64Vector>& Coordinates, const FInt64Vector& Center)
{
	std::sort(Coordinates.begin(), Coordinates.end(),
		[&Center](const FInt64Vector& A, const FInt64Vector& B) { return SquaredDistance(A, Center) < SquaredDistance(B, Center); });
}

// Orders the chunks around the centre already in force. Queueing and taking share one lock, while
// the network calls wait until it is released so that other threads can go on using the data.
void UChunkDataManager::EnqueueChunksForRequesting(const std::vector<FInt64Vector>& ChunkCoordinates)
{
	FRequestRun Run;
	{
		FScopeLock Lock(&DataLock);
		QueueByDistance(ChunkCoordinates);
		Run = TakeQueuedRequests();
	}
	SendRequests(Run);
}

// The centre is set before the sort and under the same lock, so the order and the by-distance
// request both use this centre even if another thread moves it right afterwards.
void UChunkDataManager::EnqueueChunksAroundCenter(const FInt64Vector& Center, const std::vector<FInt64Vector>& ChunkCoordinates)
{
	FRequestRun Run;
	{
		FScopeLock Lock(&DataLock);
		CurrentCenterChunkCoordinate = Center;
		QueueByDistance(ChunkCoordinates);
		Run = TakeQueuedRequests();
	}
	SendRequests(Run);
}

void UChunkDataManager::DequeueChunksForRequesting()
{
	FRequestRun Run;
	{
		FScopeLock Lock(&DataLock);
		Run = TakeQueuedRequests();
	}
	SendRequests(Run);
}

// Needs DataLock held by the caller. Only the new group is sorted; it goes behind whatever is
// already queued.
void UChunkDataManager::QueueByDistance(const std::vector<FInt64Vector>& ChunkCoordinates)
{
	std::vector<FInt64Vector> Sorted = ChunkCoordinates;
	SortByDistance(Sorted, CurrentCenterChunkCoordinate);
	RequestQueue.insert(RequestQueue.end(), Sorted.begin(), Sorted.end());
}

// Needs DataLock held by the caller. Empties the queue, resets the entry of each chunk to be
// requested and returns what SendRequests needs, with the centre and time copied so that sending
// can happen without the lock.
UChunkDataManager::FRequestRun UChunkDataManager::TakeQueuedRequests()
{
	FRequestRun Run;
	Run.Center = CurrentCenterChunkCoordinate;
	Run.RequestTime = UnixSecondsNow();
	while (!RequestQueue.empty())
	{
		const FInt64Vector Coordinate = RequestQueue.front();
		RequestQueue.pop_front();
		// A chunk with a request still open is skipped, which also removes duplicates within one
		// group: the first occurrence marks it and the second stops here.
		if (RequestedChunks.contains(Coordinate))
		{
			continue;
		}
		RequestedChunks[Coordinate] = Run.RequestTime;
		NumRequestsIssued.fetch_add(1);

		// The new entry forgets what each source had delivered but carries the old voxel types
		// along, so a chunk that is requested again can still be built from them until new ones
		// arrive. They are copied before the old entry is overwritten, because Base points into
		// it.
		FChunkDataEntry Fresh;
		const auto Existing = ChunkEntries.find(Coordinate);
		if (Existing != ChunkEntries.end())
		{
			if (const std::vector<uint8>* Base = Existing->second.GetBaseVoxelData())
			{
				Fresh.PreviousBaseVoxelData = *Base;
			}
			Existing->second = std::move(Fresh);
		}
		else
		{
			ChunkEntries.emplace(Coordinate, std::move(Fresh));
		}
		// Only DueAt is overwritten, so the failure count of a chunk already awaited survives and
		// its backoff keeps growing. Without a CDN service nothing is awaited here, and a chunk
		// may then be built without types.
		if (CDNServiceSubsystem)
		{
			// Every chunk has a chunk file: until it (or the chunk service) brings the types, the chunk is awaited
			// and asked for again when it stays away.
			AwaitingBase[Coordinate].DueAt = FPlatformTime::Seconds() + RequestTimeoutSeconds;
		}
		Run.Coordinates.push_back(Coordinate);
	}
	return Run;
}

// Call without DataLock. The CDN and the voxel list service are asked once per chunk, the chunk
// service once per run because its request covers an area around the centre: five chunks lead to
// five CDN calls, five voxel list calls and one by-distance call.
void UChunkDataManager::SendRequests(const FRequestRun& Run)
{
	bool bByDistanceSent = false;
	for (const FInt64Vector& Coordinate : Run.Coordinates)
	{
		if (CDNServiceSubsystem)
		{
			CDNServiceSubsystem->GetChunkCDN(Coordinate.X, Coordinate.Y, Coordinate.Z);
		}
		if (!bByDistanceSent && ChunkServiceSubsystem)
		{
			ChunkServiceSubsystem->GetChunkByDistance(Run.Center.X, Run.Center.Y, Run.Center.Z, ByDistanceMaxDistance, ByDistanceLimit,
				ByDistanceSkip);
			bByDistanceSent = true;
		}
		if (VoxelServiceSubsystem)
		{
			VoxelServiceSubsystem->SendVoxelListRequest(Coordinate.X, Coordinate.Y, Coordinate.Z, Run.RequestTime);
		}
	}
}

// Affects later sorting and by-distance requests; it sends nothing itself.
void UChunkDataManager::SetNewCenterCoordinate(const FInt64Vector& NewCenter)
{
	FScopeLock Lock(&DataLock);
	CurrentCenterChunkCoordinate = NewCenter;
}

FInt64Vector UChunkDataManager::GetCurrentCenterChunkCoordinate() const
{
	FScopeLock Lock(&DataLock);
	return CurrentCenterChunkCoordinate;
}

// Needs DataLock held by the caller. Changed coordinates are only collected in OutChanged, and the
// caller queues them after unlocking.
void UChunkDataManager::StoreSourceData(const FInt64Vector& ChunkCoordinate, const FChunkDataContainer& Data, EChunkDataSource Source,
	bool bCreateEntry, std::vector<FInt64Vector>& OutChanged)
{
	auto Found = ChunkEntries.find(ChunkCoordinate);
	if (Found == ChunkEntries.end())
	{
		// An answer for a chunk that was unloaded in the meantime is dropped here. The chunk
		// service passes true, since its by-distance answer can contain chunks that nobody asked
		// for by coordinate.
		if (!bCreateEntry)
		{
			return;
		}
		Found = ChunkEntries.emplace(ChunkCoordinate, FChunkDataEntry()).first;
	}
	FChunkDataEntry::FSourceSlot Slot = Found->second.GetSlot(Source);
	// The comparison has to come before the assignment, or the old data would be gone and no
	// change could be seen.
	const bool bChanged = Slot.Data.DiffersFrom(Data);
	Slot.Data = Data;
	Slot.bReceived = true;
	Slot.ReceivedAt = UnixSecondsNow();
	// Lets the chunk into a batch again. If it is in one at this moment, this is how FinishBatch
	// learns that newer data came in.
	Found->second.bDelivered = false;
	if (bChanged)
	{
		Slot.bChanged = true;
		OutChanged.push_back(ChunkCoordinate);
	}
	// The first answer from any source closes the request, so a later request for the chunk goes
	// out again. A voxel list brings no types, however, and so leaves the chunk awaited.
	RequestedChunks.erase(ChunkCoordinate);
	if (Source != EChunkDataSource::VoxelList)
	{
		AwaitingBase.erase(ChunkCoordinate);
	}
}

// Due chunks are collected first because TakeQueuedRequests writes to AwaitingBase, the map being
// walked. It also gives each chunk it takes a new due time, so the next pass does not ask for the
// same chunk again straight away.
void UChunkDataManager::RetryOverdueRequests()
{
	FScopeLock Lock(&DataLock);
	if (AwaitingBase.empty() || bShuttingDown.load())
	{
		return;
	}
	const double Now = FPlatformTime::Seconds();
	std::vector<FInt64Vector> Due;
	for (const auto& [Coordinate, Awaited] : AwaitingBase)
	{
		if (Awaited.DueAt <= Now)
		{
			Due.push_back(Coordinate);
		}
	}
	if (Due.empty())
	{
		return;
	}
	for (const FInt64Vector& Coordinate : Due)
	{
		// Without this the chunk would still count as requested and TakeQueuedRequests would skip
		// it.
		RequestedChunks.erase(Coordinate);
	}
	UE_LOG(LogChunkDataManager, Verbose, "Asking again for %d chunk(s) whose types never arrived", static_cast<int32>(Due.size()));
	NumReRequests.fetch_add(static_cast<int64>(Due.size()));
	QueueByDistance(Due);
	FRequestRun Run = TakeQueuedRequests();
	Lock.Unlock();
	SendRequests(Run);
}

int32 UChunkDataManager::GetNumAwaitingBase() const
{
	FScopeLock Lock(&DataLock);
	return static_cast<int32>(AwaitingBase.size());
}

void UChunkDataManager::OnCDNDataReceived(bool bSuccess, const FInt64Vector& ChunkCoordinate, const FChunkDataContainer& CDNData)
{
	if (!bSuccess)
	{
		// Nothing of a failed file is stored; the chunk is asked for again after its backoff unless the chunk
		// service brings its types first.
		FScopeLock Lock(&DataLock);
		const auto Found = AwaitingBase.find(ChunkCoordinate);
		if (Found != AwaitingBase.end())
		{
			FAwaitedBase& Awaited = Found->second;
			// The delay doubles with each failure up to the maximum: a base of 2 s would give 2,
			// 4, then 8 s. Capping the exponent at 30 keeps the factor at or below 1073741824
			// however often the file fails.
			const double Backoff = std::min(RetryBackoffSeconds * std::ldexp(1.0, std::min(Awaited.Failures, 30)), MaxRetryBackoffSeconds);
			++Awaited.Failures;
			// Taking the smaller value means a failure can bring the next attempt forward but
			// never push it past the timeout already set.
			Awaited.DueAt = std::min(Awaited.DueAt, FPlatformTime::Seconds() + Backoff);
		}
		return;
	}
	std::vector<FInt64Vector> Changed;
	{
		FScopeLock Lock(&DataLock);
		StoreSourceData(ChunkCoordinate, CDNData, EChunkDataSource::CDN, false, Changed);
	}
	// Queued only after the data are stored. The other way round, the worker could take the
	// coordinate, find nothing new and discard it, and the change would not be shown.
	for (const FInt64Vector& Coordinate : Changed)
	{
		DirtyQueue->Enqueue(Coordinate);
	}
}

void UChunkDataManager::OnVoxelListDataReceived(bool bSuccess, const FInt64Vector& ChunkCoordinate,
	const FChunkDataContainer& VoxelListData)
{
	// A failed list is not retried by itself; it is asked for again when the whole chunk is
	// requested anew.
	if (!bSuccess)
	{
		return;
	}
	std::vector<FInt64Vector> Changed;
	{
		FScopeLock Lock(&DataLock);
		StoreSourceData(ChunkCoordinate, VoxelListData, EChunkDataSource::VoxelList, false, Changed);
	}
	for (const FInt64Vector& Coordinate : Changed)
	{
		DirtyQueue->Enqueue(Coordinate);
	}
}

// The whole answer is stored under one lock, so the worker does not build a batch from half of it.
// Entries are created for chunks that have none.
void UChunkDataManager::OnGetChunkDataReceived(bool bSuccess, std::vector<FChunkDataContainer>& AllChunkData)
{
	if (!bSuccess || AllChunkData.empty())
	{
		return;
	}
	std::vector<FInt64Vector> Changed;
	{
		FScopeLock Lock(&DataLock);
		for (const FChunkDataContainer& Container : AllChunkData)
		{
			StoreSourceData(Container.ChunkCoordinate, Container, EChunkDataSource::ChunkService, true, Changed);
		}
	}
	for (const FInt64Vector& Coordinate : Changed)
	{
		DirtyQueue->Enqueue(Coordinate);
	}
}

bool UChunkDataManager::IsChunkDirty(const FInt64Vector& ChunkCoordinate) const
{
	FScopeLock Lock(&DataLock);
	const auto Found = ChunkEntries.find(ChunkCoordinate);
	return Found != ChunkEntries.end() && Found->second.IsDirty();
}

// The result is a snapshot; chunks may change state as soon as the lock is released.
std::vector<FInt64Vector> UChunkDataManager::GetDirtyChunks() const
{
	FScopeLock Lock(&DataLock);
	std::vector<FInt64Vector> Dirty;
	for (const auto& [Coordinate, Entry] : ChunkEntries)
	{
		if (Entry.IsDirty())
		{
			Dirty.push_back(Coordinate);
		}
	}
	return Dirty;
}

// Copies the whole state map, then writes each voxel's type over the base types. Coordinates
// outside the chunk stay in the map but do not touch the array.
void UChunkDataManager::ApplyVoxelUpdates(FChunkDataContainer& ChunkData, const FChunkDataContainer& VoxelUpdates)
{
	ChunkData.VoxelStatesMap = VoxelUpdates.VoxelStatesMap;
	for (const auto& [Key, Definition] : VoxelUpdates.VoxelStatesMap)
	{
		if (Key.X >= ChunkSize || Key.Y >= ChunkSize || Key.Z >= ChunkSize)
		{
			continue;
		}
		// X runs fastest, then Y, then Z. With a chunk size of 16, voxel (1, 2, 3) lands at 1 + 16
		// * (2 + 16 * 3) = 801. The bounds are checked per axis first, since X = 16 would
		// otherwise become X = 0 of the next row.
		const size_t Index = static_cast<size_t>(Key.X) + ChunkSize * (static_cast<size_t>(Key.Y) + ChunkSize * static_cast<size_t>(Key.Z));
		if (Index < ChunkData.VoxelData.size())
		{
			ChunkData.VoxelData[Index] = Definition.VoxelType;
		}
	}
}

// Takes up to MaxBatchSize coordinates, merges each chunk's sources and posts the result to the
// game thread. A coordinate skipped below is not put back here: later data or FinishBatch must
// queue it again.
void UChunkDataManager::ProcessDirtyChunksBatch()
{
	std::vector<FInt64Vector> Taken;
	{
		// TMpscQueue allows one consumer at a time, and UnloadAllChunkData dequeues as well. The
		// lock is released before DataLock is taken.
		FScopeLock Consumer(&DirtyConsumerLock);
		FInt64Vector Coordinate;
		while (static_cast<int32>(Taken.size()) < MaxBatchSize && DirtyQueue->Dequeue(Coordinate))
		{
			Taken.push_back(Coordinate);
		}
	}
	if (Taken.empty())
	{
		return;
	}

	std::vector<FChunkDataContainer> Batch;
	{
		FScopeLock Lock(&DataLock);
		for (const FInt64Vector& Coordinate : Taken)
		{
			// A chunk still on its way to the game thread is left out here; FinishBatch queues it again once the
			// batch has been applied, so its newer data are not lost.
			if (ChunksInProcessing.contains(Coordinate))
			{
				continue;
			}
			const auto Found = ChunkEntries.find(Coordinate);
			// The queue may still hold chunks that were unloaded, or a coordinate queued twice
			// whose first occurrence already delivered the latest data.
			if (Found == ChunkEntries.end() || Found->second.bDelivered)
			{
				continue;
			}
			FChunkDataEntry& Entry = Found->second;
			const std::vector<uint8>* Base = Entry.GetBaseVoxelData();
			// A chunk whose types are still awaited is not shown as AIR with its voxel list on top: it waits,
			// dirty, for its types.
			if (!Base && AwaitingBase.contains(Coordinate))
			{
				continue;
			}
			ChunksInProcessing.insert(Coordinate);
			FChunkDataContainer Container;
			Container.Version = 1;
			Container.ChunkCoordinate = Coordinate;
			if (Base)
			{
				Container.VoxelData = *Base;
			}
			else
			{
				// With no types known and none awaited, zeros give the voxel list an array of full
				// size to write into.
				Container.VoxelData.assign(VoxelsPerChunk, 0);
			}
			if (!Entry.VoxelListData.VoxelStatesMap.empty())
			{
				ApplyVoxelUpdates(Container, Entry.VoxelListData);
			}
			// Cleared under the same lock as the copy above, so data arriving from now on mark the
			// entry afresh and are not mistaken for what this batch carries.
			Entry.bDelivered = true;
			Entry.bCDNChanged = false;
			Entry.bChunkServiceChanged = false;
			Entry.bVoxelListChanged = false;
			Batch.push_back(std::move(Container));
		}
	}
	if (Batch.empty())
	{
		return;
	}

	// Counted before the task is posted, because the game thread could otherwise finish the batch
	// and subtract first.
	NumBatchesInFlight.fetch_add(1);
	TWeakObjectPtr<UChunkDataManager> WeakThis(this);
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Batch = std::move(Batch)]() mutable {
		// The task may run after the manager is gone, hence the weak pointer.
		UChunkDataManager* Manager = WeakThis.Get();
		if (!Manager)
		{
			return;
		}
		if (Manager->bShuttingDown.load())
		{
			Manager->NumBatchesInFlight.fetch_sub(1);
			return;
		}
		Manager->ApplyBatchOnGameThread(Batch);
	});
}

void UChunkDataManager::ApplyBatchOnGameThread(std::vector<FChunkDataContainer>& Batch)
{
	// The coordinates are copied first because the receivers get the batch by mutable reference
	// and may change or empty it.
	std::vector<FInt64Vector> Coordinates;
	Coordinates.reserve(Batch.size());
	for (const FChunkDataContainer& Container : Batch)
	{
		Coordinates.push_back(Container.ChunkCoordinate);
	}
	if (BatchSinkForTesting)
	{
		BatchSinkForTesting(Batch);
	}
	else if (UWorld* World = GetWorld())
	{
		if (UVoxelWorldSubsystem* VoxelWorld = World->GetSubsystem<UVoxelWorldSubsystem>())
		{
			VoxelWorld->UpdateChunks(Batch);
		}
	}
	// Runs even when there was no world to update; otherwise the chunks would stay in
	// ChunksInProcessing and later batches would leave them out.
	FinishBatch(Coordinates);
	NumBatchesInFlight.fetch_sub(1);
}

// Releases the chunks of an applied batch and queues those that received newer data while it was
// under way. Entries unloaded in the meantime are simply passed over.
void UChunkDataManager::FinishBatch(const std::vector<FInt64Vector>& Coordinates)
{
	std::vector<FInt64Vector> Requeue;
	{
		FScopeLock Lock(&DataLock);
		for (const FInt64Vector& Coordinate : Coordinates)
		{
			ChunksInProcessing.erase(Coordinate);
			const auto Found = ChunkEntries.find(Coordinate);
			if (Found != ChunkEntries.end() && Found->second.IsDirty() && !Found->second.bDelivered)
			{
				Requeue.push_back(Coordinate);
			}
		}
	}
	for (const FInt64Vector& Coordinate : Requeue)
	{
		DirtyQueue->Enqueue(Coordinate);
	}
}

// Takes DirtyConsumerLock before DataLock; code that needs both must keep this order to avoid a
// deadlock. ChunksInProcessing is left alone, since a batch already posted still removes its own
// chunks in FinishBatch.
void UChunkDataManager::UnloadAllChunkData()
{
	FScopeLock Consumer(&DirtyConsumerLock);
	FScopeLock Lock(&DataLock);
	ChunkEntries.clear();
	RequestedChunks.clear();
	AwaitingBase.clear();
	FInt64Vector Discard;
	while (DirtyQueue->Dequeue(Discard))
	{
	}
}

// Coordinates left in DirtyQueue do no harm, as the worker skips those without an entry. Late CDN
// and voxel list answers for these chunks are dropped too.
void UChunkDataManager::UnloadFarOffChunksData(const std::vector<FInt64Vector>& ChunkCoordinates)
{
	FScopeLock Lock(&DataLock);
	for (const FInt64Vector& Coordinate : ChunkCoordinates)
	{
		ChunkEntries.erase(Coordinate);
		RequestedChunks.erase(Coordinate);
		AwaitingBase.erase(Coordinate);
	}
}

void UChunkDataManager::ForgetChunksBeyond(const FInt64Vector& Center, int64 Distance)
{
	FScopeLock Lock(&DataLock);
	// The distance is the largest difference on a single axis. With Distance 3, an offset of (3,
	// 3, 3) is kept and (4, 0, 0) is forgotten.
	const auto IsBeyond = [&](const FInt64Vector& Coordinate) { return FChunkSpace::ChebyshevDistance(Coordinate, Center) > Distance; };
	// A chunk whose types never came would otherwise be asked for again for as long as the session lasts, however
	// far the player has gone.
	std::erase_if(AwaitingBase, [&](const auto& Awaited) { return IsBeyond(Awaited.first); });
	std::erase_if(RequestedChunks, [&](const auto& Requested) { return IsBeyond(Requested.first); });
	// An entry whose batch is under way stays, so FinishBatch can still see newer data in it; a
	// later call can remove it.
	std::erase_if(ChunkEntries, [&](const auto& Entry) { return IsBeyond(Entry.first) && !ChunksInProcessing.contains(Entry.first); });
}

// True from the moment a request is taken from the queue until the first stored answer from any
// source, so false does not mean that the voxel types have arrived.
bool UChunkDataManager::IsChunkRequested(const FInt64Vector& ChunkCoordinate) const
{
	FScopeLock Lock(&DataLock);
	return RequestedChunks.contains(ChunkCoordinate);
}

bool UChunkDataManager::IsChunkInProcessing(const FInt64Vector& ChunkCoordinate) const
{
	FScopeLock Lock(&DataLock);
	return ChunksInProcessing.contains(ChunkCoordinate);
}

bool UChunkDataManager::HasChunkEntry(const FInt64Vector& ChunkCoordinate) const
{
	FScopeLock Lock(&DataLock);
	return ChunkEntries.contains(ChunkCoordinate);
}

int32 UChunkDataManager::GetNumChunkEntries() const
{
	FScopeLock Lock(&DataLock);
	return static_cast<int32>(ChunkEntries.size());
}

// Replaces delivery to the voxel world. The sink is read on the game thread without a lock, so set
// it there or before any batch is posted.
void UChunkDataManager::SetBatchSinkForTesting(std::function<void(std::vector<FChunkDataContainer>&)> Sink)
{
	BatchSinkForTesting = std::move(Sink);
}

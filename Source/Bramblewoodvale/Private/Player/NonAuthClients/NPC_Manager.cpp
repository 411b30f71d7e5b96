/*
 * Tracks the remote actors heard from and turns their updates into work on the game thread.
 * ProcessUpdates filters an update, records its time, chooses spawn or update by whether the id is
 * known, and posts a task that hands the world position to the troupe manager and broadcasts it. A
 * background sweep started in BeginPlay drops ids that have gone quiet and posts their removal;
 * EndPlay stops and joins it. The id list and its index share one lock, the update times have
 * another, and instances are added, moved and removed only in the posted tasks.
 */
#include "Player/NonAuthClients/NPC_Manager.h"

#include "Async/TaskGraphInterfaces.h"
#include "HAL/PlatformTime.h"
#include "Player/NonAuthClients/TroupeInstanceManager.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include <algorithm>
#include <chrono>

IMPLEMENT_CLASS(ANPC_Manager);

ANPC_Manager::ANPC_Manager()
{
	PrimaryActorTick.bCanEverTick = false;
}

void ANPC_Manager::SetOwnerUUID(const std::string& InOwnerUUID)
{
	std::lock_guard<std::mutex> Lock(OwnerLock);
	OwnerUUID = InOwnerUUID;
}

std::string ANPC_Manager::GetOwnerUUID() const
{
	std::lock_guard<std::mutex> Lock(OwnerLock);
	return OwnerUUID;
}

void ANPC_Manager::SetTroupeInstanceManager(ATroupeInstanceManager* InManager)
{
	TroupeInstanceManager = InManager;
}

// Call after SetTroupeInstanceManager: the subsystem is passed on only to a manager that is
// already set.
void ANPC_Manager::SetVoxelWorldController(UVoxelWorldSubsystem* WorldController)
{
	VoxelWorldController = WorldController;
	if (ATroupeInstanceManager* Manager = TroupeInstanceManager.Get())
	{
		Manager->SetVoxelControllerReference(WorldController);
	}
}

void ANPC_Manager::ProcessUpdates(const FActorUpdateStruct& UpdateInfo)
{
	const std::string UUID = UpdateInfo.UUID;
	const int64 ChunkX = UpdateInfo.ChunkX;
	const int64 ChunkY = UpdateInfo.ChunkY;
	const int64 ChunkZ = UpdateInfo.ChunkZ;
	FActorState State = UpdateInfo.State;

	// Pinned for the whole update: the game thread may destroy either meanwhile.
	const TStrongObjectPtr<ATroupeInstanceManager> Troupe = TroupeInstanceManager.Pin();
	const TStrongObjectPtr<UVoxelWorldSubsystem> Voxels = VoxelWorldController.Pin();
	const bool bOwnId = !IsPlayerGhostEnabled() && FStringUtils::EqualsIgnoreCase(UUID, GetOwnerUUID());
	// Not wired yet (or no longer): recording a time now would make the id "known" without an instance.
	if (bOwnId || !Troupe || !Voxels || Troupe->IsLocalInstance(UUID) || !State.IsFinite())
	{
		NumUpdatesDropped.fetch_add(1);
		return;
	}

	{
		// Recorded before the known check: a sweep that runs between the two blocks then sees a
		// fresh time and does not drop the id.
		std::lock_guard<std::mutex> Lock(LastUpdateTimesLock);
		LastUpdateTimes[UUID] = FPlatformTime::Seconds();
		EverSeen[UUID] = true;
	}
	{
		std::lock_guard<std::mutex> Lock(OtherPlayersLock);
		// Check and posting share one hold of the lock, so two updates for a new id cannot both
		// spawn it, and the spawn task is posted ahead of the updates.
		const bool bKnown = OtherPlayersIndex.contains(UUID);
		if (!bKnown)
		{
			OtherPlayersUUID.push_back(UUID);
			++OtherPlayersIndex[UUID];
			SpawnNewPlayer(UUID, ChunkX, ChunkY, ChunkZ, State, *Voxels);
		}
		else
		{
			UpdatePlayer(UUID, ChunkX, ChunkY, ChunkZ, State, *Voxels);
		}
	}
	NumUpdatesAccepted.fetch_add(1);
}

void ANPC_Manager::SpawnNewPlayer(const std::string& InComingUUID, int64 ChunkX, int64 ChunkY, int64 ChunkZ, FActorState& ActorState,
	const UVoxelWorldSubsystem& Voxels)
{
	// One snapshot serves the conversion and travels with the task, which must know the frame the
	// position is in.
	const FInt64Vector Origin = Voxels.GetOriginOffsetSnapshot();
	ActorState.Position = ActorState.Position + FChunkSpace::ChunkWorldOrigin(ChunkX, ChunkY, ChunkZ, Origin);
	PostInstanceTask(InComingUUID, ActorState, Origin, true);
}

void ANPC_Manager::UpdatePlayer(const std::string& InComingUUID, int64 ChunkX, int64 ChunkY, int64 ChunkZ, FActorState& ActorState,
	const UVoxelWorldSubsystem& Voxels) const
{
	const FInt64Vector Origin = Voxels.GetOriginOffsetSnapshot();
	ActorState.Position = ActorState.Position + FChunkSpace::ChunkWorldOrigin(ChunkX, ChunkY, ChunkZ, Origin);
	PostInstanceTask(InComingUUID, ActorState, Origin, false);
}

void ANPC_Manager::PostInstanceTask(const std::string& UUID, const FActorState& InWorldState, const FInt64Vector& Origin, bool bSpawn) const
{
	// Held weakly, so a queued task does not keep the actor alive.
	TWeakObjectPtr<ANPC_Manager> WeakSelf(const_cast<ANPC_Manager*>(this));
	AsyncTask(ENamedThreads::GameThread, [WeakSelf, UUID, WorldState = InWorldState, Origin, bSpawn]() mutable {
		const TStrongObjectPtr<ANPC_Manager> Self = WeakSelf.Pin();
		if (!Self)
		{
			return;
		}
		if (ATroupeInstanceManager* Troupe = Self->TroupeInstanceManager.Get())
		{
			// The origin may have moved since the worker converted the position: bring it into the frame the
			// instances are drawn in.
			const FInt64Vector Drawn = Troupe->GetDrawnOrigin(Origin);
			if (Drawn != Origin)
			{
				WorldState.Position =
					WorldState.Position + FChunkSpace::ChunkWorldOrigin(0, 0, 0, Drawn) - FChunkSpace::ChunkWorldOrigin(0, 0, 0, Origin);
			}
			if (bSpawn)
			{
				Troupe->AddInstance(UUID, WorldState);
			}
			else
			{
				Troupe->UpdateInstance(UUID, WorldState);
			}
		}
		(bSpawn ? Self->SpawnNPC : Self->UpdateNPC).Broadcast(UUID, WorldState.Position);
	});
}

bool ANPC_Manager::CheckPlayerExists(const std::string& IncomingUUID) const
{
	std::lock_guard<std::mutex> Lock(OtherPlayersLock);
	return OtherPlayersIndex.contains(IncomingUUID);
}

// Appends without looking for an earlier listing, so an id can be listed twice. No time is
// recorded, and the sweep skips the id until an update brings one.
void ANPC_Manager::RegisterPlayerToMap(const std::string& IncomingUUID)
{
	std::lock_guard<std::mutex> Lock(OtherPlayersLock);
	OtherPlayersUUID.push_back(IncomingUUID);
	++OtherPlayersIndex[IncomingUUID];
}

void ANPC_Manager::RemoveTimedOutActors(double Now)
{
	std::vector<std::string> TimedOut;
	{
		// Both locks are held together here, players first; other code that nests them must keep
		// this order.
		std::lock_guard<std::mutex> PlayersLock(OtherPlayersLock);
		std::lock_guard<std::mutex> TimesLock(LastUpdateTimesLock);
		const double Threshold = static_cast<double>(GetActorTimeoutThreshold());
		for (const std::string& UUID : OtherPlayersUUID)
		{
			// An id listed without a time is skipped. With a threshold of 10, an id last heard at
			// 100 is collected from Now 110 on.
			const auto Found = LastUpdateTimes.find(UUID);
			// Erased at once, so an id listed twice is collected once.
			if (Found != LastUpdateTimes.end() && Threshold <= Now - Found->second)
			{
				TimedOut.push_back(UUID);
				LastUpdateTimes.erase(Found);
			}
		}
		if (!TimedOut.empty())
		{
			for (const std::string& UUID : TimedOut)
			{
				OtherPlayersIndex.erase(UUID);
			}
			// Works off the index pruned just above, so a second listing of a timed out id goes
			// too.
			std::erase_if(OtherPlayersUUID, [this](const std::string& Known) { return !OtherPlayersIndex.contains(Known); });
		}
	}
	if (TimedOut.empty())
	{
		return;
	}
	NumTimeouts.fetch_add(static_cast<int64>(TimedOut.size()));
	TWeakObjectPtr<ANPC_Manager> WeakSelf(this);
	AsyncTask(ENamedThreads::GameThread, [WeakSelf, TimedOut = std::move(TimedOut)]() {
		const TStrongObjectPtr<ANPC_Manager> Self = WeakSelf.Pin();
		if (!Self)
		{
			return;
		}
		for (const std::string& UUID : TimedOut)
		{
			// Listeners are told before the instance is removed; the manager is looked up for each
			// id in case a listener destroys it.
			Self->ActorTimeout.Broadcast(UUID);
			if (ATroupeInstanceManager* Troupe = Self->TroupeInstanceManager.Get())
			{
				Troupe->RemoveInstance(UUID);
			}
		}
	});
}

void ANPC_Manager::BeginPlay()
{
	Super::BeginPlay();
	OriginalLocation = GetRootComponent() != nullptr ? GetActorLocation() : FVector(0.0, 0.0, 0.0);
	// Shared with the task by copy, so the mutex and condition variable last as long as the task
	// does.
	SweepControl = std::make_shared<FSweepControl>();
	TWeakObjectPtr<ANPC_Manager> WeakSelf(this);
	SweepTask = UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[WeakSelf, Control = SweepControl]() {
			for (;;)
			{
				{
					// Woken at once by EndPlay, so its join never waits out the interval.
					std::unique_lock<std::mutex> Lock(Control->Mutex);
					if (Control->Wake.wait_for(Lock, std::chrono::duration<double>(SweepIntervalSeconds),
							[&Control]() { return Control->bStop; }))
					{
						return;
					}
				}
				// Pinned only for the length of one sweep, so the waiting task does not keep the
				// actor alive.
				const TStrongObjectPtr<ANPC_Manager> Self = WeakSelf.Pin();
				if (!Self)
				{
					return;
				}
				Self->RemoveTimedOutActors(FPlatformTime::Seconds());
			}
		},
		UE::Tasks::ETaskPriority::BackgroundLow, UE::Tasks::ETaskFlags::LongRunning);
}

void ANPC_Manager::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	Super::EndPlay(EndPlayReason);
	if (SweepControl)
	{
		{
			std::lock_guard<std::mutex> Lock(SweepControl->Mutex);
			// Set under the mutex: otherwise the notify could fall between the task's check and
			// its sleep, and the join would wait out the interval.
			SweepControl->bStop = true;
		}
		SweepControl->Wake.notify_all();
		// The sweep posts to the game thread without waiting for it, so joining it from there does
		// not deadlock.
		SweepTask.Wait();
		SweepTask = UE::Tasks::FTask();
	}
}

bool ANPC_Manager::IsSweepRunning() const
{
	return SweepTask.IsValid() && !SweepTask.IsCompleted();
}

int64 ANPC_Manager::GetNumRemoteSeen() const
{
	std::lock_guard<std::mutex> Lock(LastUpdateTimesLock);
	// The sweep does not prune EverSeen, so ids that have timed out are still counted.
	return static_cast<int64>(EverSeen.size());
}

std::vector<std::string> ANPC_Manager::GetKnownPlayers() const
{
	std::lock_guard<std::mutex> Lock(OtherPlayersLock);
	return OtherPlayersUUID;
}

double ANPC_Manager::GetLastUpdateTime(const std::string& UUID) const
{
	std::lock_guard<std::mutex> Lock(LastUpdateTimesLock);
	const auto Found = LastUpdateTimes.find(UUID);
	// -1 means no time is held: the id was not heard from, or the sweep erased it.
	return Found != LastUpdateTimes.end() ? Found->second : -1.0;
}

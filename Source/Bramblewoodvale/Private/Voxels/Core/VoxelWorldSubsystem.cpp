/*
 * Keeps the map of chunk actors around the player, along with the origin offset that ties world
 * positions to absolute chunk coordinates. UpdateWorld drives it: it unloads far chunks and, when
 * the player enters another chunk, may shift the origin, request a new cube from the chunk source
 * and switch the current chunk. UpdateChunks turns chunk data into new or refreshed actors. Actors
 * are handled through IVoxelChunkActors, so an implementation must be registered first. Map
 * entries can outlive their actors, hence the IsAlive checks before use.
 */
#include "Voxels/Core/VoxelWorldSubsystem.h"

#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "Voxels/Core/ChunkSource.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/NoiseTerrain.h"
#include "Voxels/Core/VoxelChunkActors.h"

IMPLEMENT_CLASS(UVoxelWorldSubsystem);

UVoxelWorldSubsystem::UVoxelWorldSubsystem() = default;

void UVoxelWorldSubsystem::Deinitialize()
{
	// Only the references are dropped here; UnloadAllChunks is the method that destroys the
	// actors.
	VoxelChunks.clear();
	CurrentChunk = nullptr;
	Super::Deinitialize();
}

IChunkSource* UVoxelWorldSubsystem::GetChunkSource() const
{
	// An assigned source takes precedence over the game instance's subsystems. The search result
	// is not cached, so a subsystem that appears later is still found.
	if (IChunkSource* Source = dynamic_cast<IChunkSource*>(ChunkSource.Get()))
	{
		return Source;
	}
	UWorld* World = GetWorld();
	const UGameInstance* GameInstance = World ? World->GetGameInstance() : nullptr;
	if (!GameInstance)
	{
		return nullptr;
	}
	for (USubsystem* Subsystem : GameInstance->GetAllSubsystems())
	{
		if (IChunkSource* Source = dynamic_cast<IChunkSource*>(Subsystem))
		{
			return Source;
		}
	}
	return nullptr;
}

std::vector<FInt64Vector> UVoxelWorldSubsystem::MakeCubeCoordinates(const FInt64Vector& Center)
{
	// The centre chunk adds one to the edge: a radius of 2 would give 5 per edge and 125
	// coordinates.
	constexpr size_t CubeEdge = 2 * CubeRadius + 1;
	std::vector<FInt64Vector> Coordinates;
	Coordinates.reserve(CubeEdge * CubeEdge * CubeEdge);
	for (int64 DX = -CubeRadius; DX <= CubeRadius; ++DX)
	{
		for (int64 DY = -CubeRadius; DY <= CubeRadius; ++DY)
		{
			for (int64 DZ = -CubeRadius; DZ <= CubeRadius; ++DZ)
			{
				// Near the 64-bit limits saturation repeats the edge coordinate instead of
				// wrapping to the far side of the world.
				Coordinates.emplace_back(FChunkSpace::SaturatingAdd(Center.X, DX), FChunkSpace::SaturatingAdd(Center.Y, DY),
					FChunkSpace::SaturatingAdd(Center.Z, DZ));
			}
		}
	}
	return Coordinates;
}

void UVoxelWorldSubsystem::RequestChunksAround(const FInt64Vector& CenterChunk, int32 Radius)
{
	IChunkSource* Source = GetChunkSource();
	if (!Source)
	{
		return;
	}
	++NumCubeRequests;
	Source->RequestChunksAsync(CenterChunk, MakeCubeCoordinates(CenterChunk));
}

void UVoxelWorldSubsystem::UpdateWorld(const FVector& PlayerWorldLocation)
{
	// Taken before any shift, because the position belongs to the present origin while the
	// resulting chunk is absolute and stays valid. With offset 0 and X = 16050 the chunk is 10;
	// reusing that position after a shift of 10 would wrongly give 20.
	const FInt64Vector Chunk = FChunkSpace::ChunkAtWorldLocation(PlayerWorldLocation, OriginOffset);
	// Runs ahead of the early return, so changed distances and dead actors are dealt with even
	// while the player stays in one chunk.
	UnloadFarChunks();
	if (Chunk == CurrentChunkCoord)
	{
		return;
	}

	UWorld* World = GetWorld();
	FInt64Vector Shift;
	FIntVector NewWorldOrigin;
	if (World && FChunkSpace::ComputeOriginShift(PlayerWorldLocation, World->OriginLocation, OriginOffset, Shift, NewWorldOrigin))
	{
		// The offset follows only when the engine accepts the new origin; otherwise the two would
		// disagree and chunks would be misplaced.
		if (World->SetNewWorldOrigin(NewWorldOrigin))
		{
			// Plain sums are enough, since ComputeOriginShift has already refused any shift that
			// would overflow them.
			OriginOffset = FInt64Vector(OriginOffset.X + Shift.X, OriginOffset.Y + Shift.Y, OriginOffset.Z + Shift.Z);
			// Published before the broadcast, so listeners that read the snapshot see the new
			// offset.
			PublishOriginOffset();
			OnOriginRebased.Broadcast();
		}
	}

	// Movement is measured from the centre of the last request, not from the previous chunk. With
	// a CubeRadius of 2, a player two chunks away causes no request and one three chunks away
	// does.
	const FInt64Vector Moved(FChunkSpace::SaturatingSub(Chunk.X, LastRequestedCenterChunk.X),
		FChunkSpace::SaturatingSub(Chunk.Y, LastRequestedCenterChunk.Y), FChunkSpace::SaturatingSub(Chunk.Z, LastRequestedCenterChunk.Z));
	if (FChunkSpace::ChebyshevDistance(Moved, FInt64Vector(0, 0, 0)) > CubeRadius)
	{
		LastRequestedCenterChunk = Chunk;
		RequestChunksAround(Chunk, static_cast<int32>(CubeRadius));
	}

	// The lookup gives null when the chunk has no live actor, which leaves no chunk current.
	SetCurrentChunk(GetChunk(Chunk.X, Chunk.Y, Chunk.Z));
	CurrentChunkCoord = Chunk;
	if (IChunkSource* Source = GetChunkSource())
	{
		// Uses the same limit as UnloadFarChunks.
		Source->ForgetChunksBeyond(Chunk, LoadDistance);
	}
}

// Called before an actor is destroyed or its entry dropped, so that CurrentChunk does not keep
// pointing at it.
void UVoxelWorldSubsystem::ForgetCurrentChunkIf(const AVoxelChunk* Chunk)
{
	if (CurrentChunk == Chunk)
	{
		CurrentChunk = nullptr;
	}
}

// Sorts chunks by distance from CurrentChunkCoord. If RenderDistance were 5, StaleDistance 7 and
// LoadDistance 9, a chunk at 6 would be hidden, one at 8 hidden and marked stale, and one at 10
// destroyed.
void UVoxelWorldSubsystem::UnloadFarChunks()
{
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	std::vector<FInt64Vector> Removed;
	for (auto It = VoxelChunks.begin(); It != VoxelChunks.end();)
	{
		AVoxelChunk* Chunk = It->second;
		if (!Actors.IsAlive(Chunk))
		{
			ForgetCurrentChunkIf(Chunk);
			// The key is copied before the erase, which invalidates the iterator. Dead actors are
			// reported as removed as well, so the source hears of their chunks too.
			Removed.emplace_back(It->first.X, It->first.Y, It->first.Z);
			It = VoxelChunks.erase(It);
			continue;
		}
		const int64 Distance = FChunkSpace::ChebyshevDistance(Actors.GetCoordinate(*Chunk), CurrentChunkCoord);
		if (Distance > RenderDistance)
		{
			Actors.SetHidden(*Chunk, true);
		}
		else if (Actors.IsHidden(*Chunk))
		{
			Actors.SetHidden(*Chunk, false);
		}
		if (Distance <= LoadDistance)
		{
			if (Distance >= StaleDistance)
			{
				Actors.MarkStale(*Chunk);
			}
			++It;
			continue;
		}
		// Order matters: the current-chunk reference goes first, then the actor, then the map
		// entry.
		ForgetCurrentChunkIf(Chunk);
		Actors.Destroy(*Chunk);
		Removed.emplace_back(It->first.X, It->first.Y, It->first.Z);
		It = VoxelChunks.erase(It);
	}
	if (IChunkSource* Source = GetChunkSource())
	{
		Source->UnloadFarOffChunksData(Removed);
	}
}

// Does not inform the chunk source; TeleportToChunk clears the source's data itself.
void UVoxelWorldSubsystem::UnloadAllChunks()
{
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	for (auto& [Key, Chunk] : VoxelChunks)
	{
		if (Actors.IsAlive(Chunk))
		{
			Actors.Destroy(*Chunk);
		}
	}
	VoxelChunks.clear();
	CurrentChunk = nullptr;
}

AVoxelChunk* UVoxelWorldSubsystem::SpawnChunkActor()
{
	UWorld* World = GetWorld();
	return World ? IVoxelChunkActors::Get().Spawn(*World) : nullptr;
}

void UVoxelWorldSubsystem::SetUpNewChunk(AVoxelChunk& Chunk, int64 X, int64 Y, int64 Z, const std::vector<uint8>& Voxels,
	const std::vector<FChunkVoxelState>* States)
{
	FVoxelChunkSetUp SetUp;
	SetUp.X = X;
	SetUp.Y = Y;
	SetUp.Z = Z;
	SetUp.VoxelSize = ChunkVoxelSize;
	SetUp.ChunkEdge = ChunkEdge;
	// Placed with the offset of this moment.
	SetUp.Location = FChunkSpace::ChunkActorLocation(X, Y, Z, OriginOffset);
	SetUp.Atlas = CurrentTextureAtlas;
	SetUp.AtlasManager = AtlasManager;
	SetUp.VLOMeshProvider = VLOMeshProvider;
	IVoxelChunkActors::Get().SetUp(Chunk, SetUp, Voxels, States);
}

void UVoxelWorldSubsystem::UpdateChunks(std::vector<FChunkDataContainer>& NewChunksData)
{
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	for (const FChunkDataContainer& Container : NewChunksData)
	{
		const FInt64Vector& C = Container.ChunkCoordinate;
		const FChunkCoordinate Key(0, C.X, C.Y, C.Z);
		AVoxelChunk* Chunk = nullptr;
		const auto Found = VoxelChunks.find(Key);
		// An entry whose actor is dead counts as missing, so a new actor is spawned and overwrites
		// it below.
		if (Found != VoxelChunks.end() && Actors.IsAlive(Found->second))
		{
			Chunk = Found->second;
		}
		bool bNew = false;
		if (!Chunk)
		{
			Chunk = SpawnChunkActor();
			if (!Chunk)
			{
				// A failed spawn skips this container only; the rest are still applied.
				continue;
			}
			bNew = true;
		}
		// Set-up and data share one Begin/End pair, and no path leaves the loop body between the
		// two calls.
		Actors.BeginDeferredRebuild(*Chunk);
		if (bNew)
		{
			// No states are passed, because ApplyChunkData supplies the container's state map
			// right afterwards.
			SetUpNewChunk(*Chunk, C.X, C.Y, C.Z, Container.VoxelData, nullptr);
			VoxelChunks[Key] = Chunk;
		}
		Actors.ApplyChunkData(*Chunk, Container.VoxelData, Container.VoxelStatesMap);
		Actors.EndDeferredRebuild(*Chunk);
	}
}

// Spawns a new actor even when the coordinate already has one. If the spawn fails, the existing
// chunk is left as it was.
AVoxelChunk* UVoxelWorldSubsystem::CreateVoxelChunk(int64 X, int64 Y, int64 Z, const std::vector<uint8>& Voxels,
	const std::vector<FChunkVoxelState>& States)
{
	AVoxelChunk* Chunk = SpawnChunkActor();
	if (!Chunk)
	{
		return nullptr;
	}
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	Actors.BeginDeferredRebuild(*Chunk);
	SetUpNewChunk(*Chunk, X, Y, Z, Voxels, &States);
	Actors.EndDeferredRebuild(*Chunk);

	// Indexing inserts a null entry for a new coordinate, which the test below tells apart from an
	// actor to be replaced.
	AVoxelChunk*& Slot = VoxelChunks[FChunkCoordinate(0, X, Y, Z)];
	// The actor it replaces would stay in the world, unreachable and still drawn.
	if (Slot && Slot != Chunk && Actors.IsAlive(Slot))
	{
		ForgetCurrentChunkIf(Slot);
		Actors.Destroy(*Slot);
	}
	Slot = Chunk;
	return Chunk;
}

AVoxelChunk* UVoxelWorldSubsystem::CreateVoxelCube(int64 X, int64 Y, int64 Z, uint8 Voxel)
{
	return CreateVoxelChunk(X, Y, Z, GetFullArray(Voxel), {});
}

// Edits the live chunk in place, or creates one when the coordinate has none.
AVoxelChunk* UVoxelWorldSubsystem::UpdateChunk(int64 X, int64 Y, int64 Z, const std::vector<uint8>& Voxels,
	const std::vector<FChunkVoxelState>& States)
{
	AVoxelChunk* Chunk = GetChunk(X, Y, Z);
	if (!Chunk)
	{
		return CreateVoxelChunk(X, Y, Z, Voxels, States);
	}
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	Actors.BeginDeferredRebuild(*Chunk);
	Actors.UpdateTypesAndStates(*Chunk, Voxels, States);
	Actors.EndDeferredRebuild(*Chunk);
	return Chunk;
}

// Unlike UpdateChunk this creates nothing: without a live chunk the edits are dropped and null is
// returned.
AVoxelChunk* UVoxelWorldSubsystem::UpdateVoxels(int64 X, int64 Y, int64 Z, const std::vector<FVoxelListItem>& Voxels)
{
	AVoxelChunk* Chunk = GetChunk(X, Y, Z);
	if (Chunk)
	{
		IVoxelChunkActors::Get().UpdateVoxels(*Chunk, Voxels);
	}
	return Chunk;
}

void UVoxelWorldSubsystem::UpdateVoxelAtWorldCoord(const FVector& WorldLocation, uint8 Voxel)
{
	AVoxelChunk* Chunk = GetChunkAtWorldCoord(WorldLocation);
	if (!Chunk)
	{
		return;
	}
	// Uses the same offset as the chunk lookup above, so the voxel indices belong to the chunk
	// that was found.
	const FCurrentLocation Location = FChunkSpace::LocationOf(WorldLocation, OriginOffset);
	IVoxelChunkActors::Get().UpdateVoxel(*Chunk, Location.VoxelX, Location.VoxelY, Location.VoxelZ, Voxel);
}

AVoxelChunk* UVoxelWorldSubsystem::GetChunk(int64 X, int64 Y, int64 Z) const
{
	// A dead actor reads as null, but its entry stays in the map until UnloadFarChunks removes it
	// or a new chunk overwrites it.
	const auto Found = VoxelChunks.find(FChunkCoordinate(0, X, Y, Z));
	return Found != VoxelChunks.end() && IVoxelChunkActors::Get().IsAlive(Found->second) ? Found->second : nullptr;
}

AVoxelChunk* UVoxelWorldSubsystem::GetChunkAtWorldCoord(const FVector& WorldLocation) const
{
	const FInt64Vector Chunk = FChunkSpace::ChunkAtWorldLocation(WorldLocation, OriginOffset);
	return GetChunk(Chunk.X, Chunk.Y, Chunk.Z);
}

std::vector<uint8> UVoxelWorldSubsystem::GetFullArray(uint8 Voxel) const
{
	return std::vector<uint8>(static_cast<size_t>(ChunkEdge) * ChunkEdge * ChunkEdge, Voxel);
}

void UVoxelWorldSubsystem::UpdateTextureAtlas(UTexture* TextureAtlas)
{
	// Stored as well as applied, because SetUpNewChunk hands this atlas to chunks created later.
	CurrentTextureAtlas = TextureAtlas;
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	for (auto& [Key, Chunk] : VoxelChunks)
	{
		if (Actors.IsAlive(Chunk))
		{
			Actors.SetAtlas(*Chunk, TextureAtlas);
		}
	}
}

// Existing chunks keep their atlas here; UpdateTextureAtlas is the call that changes them too.
void UVoxelWorldSubsystem::SetReferences(APawn* PawnReference, UTexture* DefaultAtlas)
{
	Player = PawnReference;
	CurrentTextureAtlas = DefaultAtlas;
}

// Moves the voxel billboards along with the current chunk, switching off the old one before the
// new one is shown.
void UVoxelWorldSubsystem::SetCurrentChunk(AVoxelChunk* Chunk)
{
	if (Chunk == CurrentChunk)
	{
		return;
	}
	if (bVoxelBillboardsEnabled)
	{
		IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
		if (Actors.IsAlive(CurrentChunk))
		{
			Actors.ShowVoxelBillboards(*CurrentChunk, false);
		}
		if (Actors.IsAlive(Chunk))
		{
			Actors.ShowVoxelBillboards(*Chunk, true);
		}
	}
	CurrentChunk = Chunk;
}

void UVoxelWorldSubsystem::SetRenderDistance(int32 Distance)
{
	// Values out of range are ignored, not clamped, which keeps RenderDistance within
	// LoadDistance. Order therefore matters when changing both: going from 5 and 8 to 10 and 12
	// needs the load distance set first, as a render distance of 10 would be ignored while loading
	// stops at 8.
	if (Distance > 0 && Distance <= LoadDistance)
	{
		RenderDistance = Distance;
	}
}

void UVoxelWorldSubsystem::SetLoadDistance(int32 Distance)
{
	// When lowering both, the render distance has to come down first.
	if (Distance >= RenderDistance && Distance <= MaxLoadDistance)
	{
		LoadDistance = Distance;
	}
}

// Affects the chunks that exist now; the setting is not stored for later ones.
void UVoxelWorldSubsystem::ToggleChunkBillboards(bool bEnable)
{
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	for (auto& [Key, Chunk] : VoxelChunks)
	{
		if (Actors.IsAlive(Chunk))
		{
			Actors.ShowAddressBillboard(*Chunk, bEnable);
		}
	}
}

void UVoxelWorldSubsystem::ToggleChunkGridLines(bool bEnable)
{
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	for (auto& [Key, Chunk] : VoxelChunks)
	{
		if (Actors.IsAlive(Chunk))
		{
			Actors.ShowBounds(*Chunk, bEnable);
		}
	}
}

void UVoxelWorldSubsystem::ToggleVoxelBillboards(bool bEnable)
{
	// Remembered so that SetCurrentChunk can apply it to the next chunk the player enters.
	bVoxelBillboardsEnabled = bEnable;
	IVoxelChunkActors& Actors = IVoxelChunkActors::Get();
	if (Actors.IsAlive(CurrentChunk))
	{
		Actors.ShowVoxelBillboards(*CurrentChunk, bEnable);
	}
}

bool UVoxelWorldSubsystem::ValidateOriginChunks() const
{
	// True only when all four chunks have live actors.
	return GetChunk(0, 0, -1) && GetChunk(0, 1, -1) && GetChunk(1, 0, -1) && GetChunk(1, 1, -1);
}

void UVoxelWorldSubsystem::TeleportToChunk(int64 X, int64 Y, int64 Z)
{
	// A target within range of the present offset needs no new origin, so nothing is unloaded or
	// broadcast.
	if (ChunkCoordsInRange(X, Y, Z))
	{
		return;
	}
	// Makes the target chunk the zero point of world space. The engine's own world origin is not
	// changed here, unlike in UpdateWorld.
	OriginOffset = FInt64Vector(X, Y, Z);
	PublishOriginOffset();
	CurrentChunkCoord = FInt64Vector(X, Y, Z);
	if (IChunkSource* Source = GetChunkSource())
	{
		Source->UnloadAllChunkData();
	}
	// The old actors were placed with the previous offset, so they are removed before listeners
	// are told of the new one.
	UnloadAllChunks();
	OnOriginRebased.Broadcast();
}

void UVoxelWorldSubsystem::CalculateChunkCoordinatesAtWorldLocation(const FVector& WorldLocation, int64& X, int64& Y, int64& Z) const
{
	const FInt64Vector Chunk = FChunkSpace::ChunkAtWorldLocation(WorldLocation, OriginOffset);
	X = Chunk.X;
	Y = Chunk.Y;
	Z = Chunk.Z;
}

FVector UVoxelWorldSubsystem::CalculateChunkWorldPositionOrigin(int64 X, int64 Y, int64 Z) const
{
	return FChunkSpace::ChunkWorldOrigin(X, Y, Z, OriginOffset);
}

// Must follow each change to OriginOffset, or the snapshot methods keep answering with the old
// origin.
void UVoxelWorldSubsystem::PublishOriginOffset()
{
	std::lock_guard<std::mutex> Lock(OriginSnapshotLock);
	OriginSnapshot = OriginOffset;
}

FInt64Vector UVoxelWorldSubsystem::GetOriginOffsetSnapshot() const
{
	// The lock keeps a reader from seeing a mix of old and new components while the offset is
	// being copied.
	std::lock_guard<std::mutex> Lock(OriginSnapshotLock);
	return OriginSnapshot;
}

// Works from the locked copy instead of OriginOffset, so it can run beside a rebase. The answer
// reflects the offset at the time of the call and is outdated once the origin moves again.
FVector UVoxelWorldSubsystem::CalculateChunkWorldPositionOriginSnapshot(int64 X, int64 Y, int64 Z) const
{
	return FChunkSpace::ChunkWorldOrigin(X, Y, Z, GetOriginOffsetSnapshot());
}

FInt64Vector UVoxelWorldSubsystem::CalculateChunkCoordinatesAtWorldLocationSnapshot(const FVector& WorldLocation) const
{
	return FChunkSpace::ChunkAtWorldLocation(WorldLocation, GetOriginOffsetSnapshot());
}

bool UVoxelWorldSubsystem::ChunkCoordsInRange(int64 X, int64 Y, int64 Z) const
{
	return FChunkSpace::ChunkCoordsInRange(X, Y, Z, OriginOffset);
}

FCurrentLocation UVoxelWorldSubsystem::GetLocationString(const FVector& WorldLocation) const
{
	return FChunkSpace::LocationOf(WorldLocation, OriginOffset);
}

FOriginOffset UVoxelWorldSubsystem::GetOriginOffset() const
{
	// Converts from chunks to world units, clamping at the 64-bit limits.
	return FChunkSpace::OriginOffsetInUnits(OriginOffset);
}

std::vector<FChunkData> UVoxelWorldSubsystem::CalculateAllChunkCoordinates(int64 Xmin, int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax,
	int64 Zmax) const
{
	return FNoiseTerrain::CalculateAllChunkCoordinates(Xmin, Ymin, Zmin, Xmax, Ymax, Zmax);
}

std::vector<uint8> UVoxelWorldSubsystem::GenerateVoxelsWithPerlinNoise(int64 Xmin, int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax,
	int64 Zmax, uint8 VoxelType, float FrequencyInput, float AmplitudeInput, float ThresholdInput, int32 SeedValue) const
{
	return FNoiseTerrain::GenerateVoxelsWithPerlinNoise(Xmin, Ymin, Zmin, Xmax, Ymax, Zmax, VoxelType, FrequencyInput, AmplitudeInput,
		ThresholdInput, SeedValue);
}

std::vector<FChunkData> UVoxelWorldSubsystem::PopulateChunksFromPerlinNoise(const std::vector<uint8>& GeneratedVoxels, int64 Xmin,
	int64 Ymin, int64 Zmin, int64 Xmax, int64 Ymax, int64 Zmax) const
{
	return FNoiseTerrain::PopulateChunksFromPerlinNoise(GeneratedVoxels, Xmin, Ymin, Zmin, Xmax, Ymax, Zmax);
}

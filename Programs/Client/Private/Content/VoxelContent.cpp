/*
 * Sets up the voxel world from a JSON config and keeps it following the player. Wire spawns the
 * atlas manager, the mesh provider and the origin rebaser, hands them to the voxel subsystem and
 * subscribes to rebases and announced edits. From then on Tick drives chunk loading from the
 * pawn's location and trims the heap after new cube requests, while atlases are loaded when the
 * atlas manager asks for them. The counting and describing methods only read this state, for
 * reports on how much of a cube is ready.
 */
#include "Content/VoxelContent.h"

#include "Async/TaskGraphInterfaces.h"

#include "Dom/JsonObject.h"
#include "Engine/GameInstance.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture.h"
#include "Engine/World.h"
#include "HeapTrimmer.h"
#include "GameFramework/Pawn.h"
#include "Misc/FileHelper.h"
#include "Misc/StringUtils.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "Serialization/JsonSerializer.h"
#include "UObject/ObjectLoader.h"
#include "Voxels/Core/ActorsOriginLocationRebaser.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"
#include "Voxels/Data/ChunkDataManager.h"
#include "Voxels/Rendering/AtlasManager.h"
#include "Voxels/Rendering/VLOMeshProvider.h"
#include "Voxels/Rendering/VoxelChunk.h"

#include <algorithm>

DEFINE_LOG_CATEGORY_STATIC(LogVoxelContent, Log, All);

FVoxelContent& FVoxelContent::Get()
{
	static FVoxelContent Instance;
	return Instance;
}

// Runs its body once; bWired is set at the very end, so a call that failed for want of a subsystem
// can be repeated. A null World leaves Voxels null and ends in that failure, which is why World is
// used unchecked further down.
bool FVoxelContent::Wire(UGameInstance* GameInstance, UWorld* World, APawn* InPlayer, std::string& OutError)
{
	if (bWired)
	{
		return true;
	}
	UVoxelWorldSubsystem* Voxels = World ? World->GetSubsystem<UVoxelWorldSubsystem>() : nullptr;
	UChunkDataManager* Manager = UGameInstance::GetSubsystem<UChunkDataManager>(GameInstance);
	if (!Voxels || !Manager)
	{
		OutError = "the voxel world subsystem or the chunk data manager is missing";
		return false;
	}
	VoxelWorld = Voxels;
	ChunkDataManager = Manager;
	Voxels->SetChunkSource(Manager);
	Player = InPlayer;

	std::string Text;
	std::shared_ptr<FJsonObject> Config;
	if (!FFileHelper::LoadFileToString(Text, FObjectLoader::GetContentDir() + ContentPath) || !FJsonSerializer::Deserialize(Text, Config) ||
		!Config)
	{
		UE_LOG(LogVoxelContent, Warning, "%s is missing or unreadable; the world runs without atlases and VLO meshes", ContentPath);
		// An empty object lets all the lookups below run unchanged and simply find nothing.
		Config = std::make_shared<FJsonObject>();
	}

	UTexture* DefaultAtlas = nullptr;
	std::string DefaultAtlasPath;
	if (Config->TryGetStringField("DefaultAtlas", DefaultAtlasPath))
	{
		DefaultAtlas = LoadObject<UTexture>(nullptr, DefaultAtlasPath);
	}
	std::shared_ptr<FJsonObject> Atlases;
	if (Config->TryGetObjectField("Atlases", Atlases) && Atlases)
	{
		for (const auto& [Id, Path] : Atlases->Values)
		{
			std::string PathText;
			if (Path && Path->TryGetString(PathText))
			{
				// Only the path is kept here; the texture is loaded in LoadAtlas when its id is
				// first requested.
				AtlasPaths[FStringUtils::Atoi64(Id)] = PathText;
			}
		}
	}

	AAtlasManager* Atlas = World->SpawnActor<AAtlasManager>();
	if (Atlas)
	{
		Atlas->OnRequestAtlas = [this](AAtlasManager& Requested, int64 AtlasID) { LoadAtlas(Requested, AtlasID); };
		AtlasManager = Atlas;
	}
	FActorSpawnParameters Deferred;
	// Construction is deferred so that the mesh mappings and the default mesh are in place before
	// FinishSpawning completes the actor.
	Deferred.bDeferConstruction = true;
	AVLOMeshProvider* Provider = World->SpawnActor<AVLOMeshProvider>(Deferred);
	if (Provider)
	{
		std::shared_ptr<FJsonObject> Meshes;
		if (Config->TryGetObjectField("VLOMeshes", Meshes) && Meshes)
		{
			for (const auto& [Type, Path] : Meshes->Values)
			{
				std::string PathText;
				if (Path && Path->TryGetString(PathText))
				{
					// A mesh that does not load is left out, so its type is drawn as a cube rather than not at all.
					if (UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, PathText))
					{
						// JSON keys are text, so the type is parsed and cut to its low byte: "7"
						// maps to 7, while "257" would land on 1.
						Provider->VLOMeshMappings[static_cast<uint8>(FStringUtils::Atoi(Type) & 0xFF)] = Mesh;
					}
					else
					{
						UE_LOG(LogVoxelContent, Warning, "The mesh %s of voxel type %s does not load; that type is drawn as a cube",
							PathText, Type);
					}
				}
			}
		}
		std::string DefaultMesh;
		if (Config->TryGetStringField("DefaultVLOMesh", DefaultMesh))
		{
			Provider->DefaultVLOMesh = LoadObject<UStaticMesh>(nullptr, DefaultMesh);
			if (!Provider->DefaultVLOMesh)
			{
				UE_LOG(LogVoxelContent, Warning, "The default VLO mesh %s does not load; types without their own mesh are drawn as cubes",
					DefaultMesh);
			}
		}
		Provider->FinishSpawning(FTransform());
		VLOMeshProvider = Provider;
	}
	AActorsOriginLocationRebaser* OriginRebaser = World->SpawnActor<AActorsOriginLocationRebaser>();
	if (OriginRebaser)
	{
		OriginRebaser->SetVoxelWorldController(Voxels);
		Rebaser = OriginRebaser;
	}
	// The default atlas may be null here, as may the atlas manager and the provider passed next,
	// when the config or a spawn gave nothing.
	Voxels->SetReferences(InPlayer, DefaultAtlas);
	Voxels->SetAtlasManager(Atlas);
	Voxels->SetVLOMeshProvider(Provider);
	Voxels->OnOriginRebased.AddLambda([this] { ++OriginRebases; });
	// Other players' edits reach every client on the map as notifications; the chunk shows them at once instead
	// of when it is next loaded.
	if (UVoxelServiceSubsystem* VoxelService = UGameInstance::GetSubsystem<UVoxelServiceSubsystem>(GameInstance))
	{
		VoxelService->OnNewVoxelUpdateNotification.AddLambda(
			[this](int64 Cx, int64 Cy, int64 Cz, int32 Vx, int32 Vy, int32 Vz, uint8 VoxelType, FVoxelState State, bool bHasState) {
				ShowAnnouncedEdit(Cx, Cy, Cz, Vx, Vy, Vz, VoxelType, State, bHasState);
			});
	}
	bWired = true;
	return true;
}

// Records each announced edit and applies it at once if its chunk is loaded. The record is made
// even without a chunk, so GetAnnouncedEdit can tell an edit that was heard but not shown from one
// that never came.
void FVoxelContent::ShowAnnouncedEdit(int64 Cx, int64 Cy, int64 Cz, int32 Vx, int32 Vy, int32 Vz, uint8 VoxelType, const FVoxelState& State,
	bool bHasState)
{
	++EditsAnnounced;
	// Indexing creates the entry on the first edit of a voxel and reuses it afterwards. Two edits
	// of one voxel leave one entry with Count 2 and the type of the second, while EditsAnnounced
	// grows by 2.
	FAnnouncedEdit& Edit = AnnouncedEdits[{Cx, Cy, Cz, Vx, Vy, Vz}];
	Edit.VoxelType = VoxelType;
	Edit.bShown = false;
	++Edit.Count;
	UVoxelWorldSubsystem* Voxels = VoxelWorld.Get();
	AVoxelChunk* Chunk = Voxels ? Voxels->GetChunk(Cx, Cy, Cz) : nullptr;
	if (!Chunk)
	{
		// Not held here: the chunk brings the change with it when it loads.
		return;
	}
	// The state is passed on only if the notification carried one; otherwise State holds no
	// announced value.
	if (bHasState)
	{
		Chunk->UpdateVoxelWithState(Vx, Vy, Vz, VoxelType, State);
	}
	else
	{
		Chunk->UpdateVoxel(Vx, Vy, Vz, VoxelType);
	}
	// Reads the voxel back instead of assuming success, so an update the chunk did not take stays
	// marked as not shown. The bool then adds 1 or 0 to the total.
	Edit.bShown = Chunk->GetVoxel(Vx, Vy, Vz) == VoxelType;
	EditsShown += Edit.bShown;
}

// An edit that was never announced yields a default record instead of an error.
FVoxelContent::FAnnouncedEdit FVoxelContent::GetAnnouncedEdit(const FInt64Vector& Chunk, const FIntVector& Voxel) const
{
	const auto Found = AnnouncedEdits.find({Chunk.X, Chunk.Y, Chunk.Z, Voxel.X, Voxel.Y, Voxel.Z});
	return Found != AnnouncedEdits.end() ? Found->second : FAnnouncedEdit();
}

// Answers a request from the atlas manager. Unknown ids and atlases already present return at
// once, so repeated requests for one id do not load it again.
void FVoxelContent::LoadAtlas(AAtlasManager& Manager, int64 AtlasID)
{
	const auto Found = AtlasPaths.find(AtlasID);
	if (Found == AtlasPaths.end() || Manager.DoesAtlasExist(AtlasID))
	{
		return;
	}
	UTexture* Atlas = LoadObject<UTexture>(nullptr, Found->second);
	if (!Atlas)
	{
		// Forgetting the path makes a failed load final: later requests for this id stop at the
		// lookup above instead of trying the disk each time.
		AtlasPaths.erase(Found);
		return;
	}
	// Stored before the broadcast is queued, so listeners that look the atlas up by id find it.
	Manager.AtlasMap[AtlasID] = Atlas;
	// Chunks rebuild on the broadcast; doing it later keeps a rebuild from re-entering itself.
	TWeakObjectPtr<AAtlasManager> WeakManager(&Manager);
	AsyncTask(ENamedThreads::GameThread, [WeakManager, Atlas] {
		// The manager may have been destroyed between queuing the task and running it.
		if (AAtlasManager* Live = WeakManager.Get())
		{
			Live->OnAtlasLoaded.Broadcast(Atlas);
		}
	});
}

void FVoxelContent::Tick()
{
	UVoxelWorldSubsystem* Voxels = VoxelWorld.Get();
	APawn* Pawn = Player.Get();
	if (Voxels && Pawn)
	{
		// The update comes before the trim because it can raise the cube request count that the
		// trim compares.
		Voxels->UpdateWorld(Pawn->GetActorLocation());
		TrimHeapAfterUnloads(*Voxels);
	}
}

void FVoxelContent::TrimHeapAfterUnloads(const UVoxelWorldSubsystem& Voxels)
{
	// Walking, the world drops a slab of chunks each time it asks for a cube. The trim runs in the frame the cube is
	// asked for: it returns what the chunk data manager let go; the chunk actors go in the next frame and their
	// render buffers later on the render thread, and what they held is returned by the next trim (the periodic one
	// at the latest). A request made while a trim runs is caught by the next frame's call.
	const int32 Requests = Voxels.GetNumCubeRequests();
	// The count is remembered only when Trim returns true. With 4 remembered and 5 requests made,
	// a refused trim leaves 4 in place, so the next frame tries again; after an accepted one the
	// counts match and Trim is not called until another request.
	if (Requests != CubeRequestsAtTrim && FHeapTrimmer::Get().Trim())
	{
		CubeRequestsAtTrim = Requests;
	}
}

// Tallies the chunks of the cube around Center. Each chunk passes through narrowing tests, so
// Meshed never exceeds NonEmpty and NonEmpty never exceeds Loaded. All counts are zero without a
// voxel world.
FVoxelContent::FCubeCount FVoxelContent::CountCube(const FInt64Vector& Center) const
{
	FCubeCount Count;
	UVoxelWorldSubsystem* Voxels = VoxelWorld.Get();
	if (!Voxels)
	{
		return Count;
	}
	for (const FInt64Vector& Coordinate : UVoxelWorldSubsystem::MakeCubeCoordinates(Center))
	{
		const AVoxelChunk* Chunk = Voxels->GetChunk(Coordinate.X, Coordinate.Y, Coordinate.Z);
		// A chunk actor can exist before its voxels have arrived, so a chunk counts as loaded only
		// with a full array of 4096 entries.
		if (!Chunk || Chunk->GetVoxelArray().size() != 4096)
		{
			continue;
		}
		++Count.Loaded;
		const std::vector<uint8> Types = Chunk->GetVoxelArray();
		const bool bNonEmpty = std::any_of(Types.begin(), Types.end(), [](uint8 Type) { return Type != 0; });
		Count.NonEmpty += bNonEmpty;
		// A non-empty chunk without faces raises NonEmpty but not Meshed, so the two can differ.
		Count.Meshed += bNonEmpty && Chunk->GetNumFaces() > 0;
		Count.Faces += Chunk->GetNumFaces();
	}
	return Count;
}

// Returns an empty object, never null, when the service is missing or nothing has failed.
std::shared_ptr<FJsonObject> FVoxelContent::GetChunkFileFailures(UGameInstance* GameInstance)
{
	auto Failures = std::make_shared<FJsonObject>();
	if (const UCDNServiceSubsystem* CDN = UGameInstance::GetSubsystem<UCDNServiceSubsystem>(GameInstance))
	{
		for (const auto& [Cause, Count] : CDN->GetFailureCounts())
		{
			Failures->SetNumberField(Cause, Count);
		}
	}
	return Failures;
}

std::string FVoxelContent::DescribeCube(const FInt64Vector& Center, UGameInstance* GameInstance) const
{
	const FCubeCount Cube = CountCube(Center);
	// The total of 343 is fixed text, so it has to be kept in step with the number of coordinates
	// MakeCubeCoordinates returns.
	std::string Text = std::to_string(Cube.Loaded) + " of 343 chunks loaded, " + std::to_string(Cube.Meshed) + " of " +
		std::to_string(Cube.NonEmpty) + " non-empty ones meshed";
	if (const UCDNServiceSubsystem* CDN = UGameInstance::GetSubsystem<UCDNServiceSubsystem>(GameInstance))
	{
		std::string Failed;
		for (const auto& [Cause, Count] : CDN->GetFailureCounts())
		{
			// The separator is added from the second cause on: counts of 2 for A and 1 for B give
			// "2 with A, 1 with B".
			Failed += (Failed.empty() ? "" : ", ") + std::to_string(Count) + " with " + Cause;
		}
		if (!Failed.empty())
		{
			Text += "; chunk files failed: " + Failed;
		}
	}
	return Text;
}

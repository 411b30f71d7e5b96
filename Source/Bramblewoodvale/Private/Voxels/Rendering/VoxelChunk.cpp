/*
 * Keeps a cube of voxel types with optional per-voxel states and turns them into procedural mesh
 * sections and instanced meshes. Initialize has to run first, since it sizes the grid and
 * RebuildMesh does nothing before it. Single-cell edits find their cell through IndexOf, write the
 * arrays and call RebuildMesh, which has FVoxelMesher build the geometry and then uploads it.
 * UpdateStates is the exception: it leaves a flag, and the caller decides when to rebuild.
 * BeginDeferredRebuild and EndDeferredRebuild fold a run of edits into one rebuild. The text
 * labels are kept apart from the mesh and are turned towards the player in Tick.
 */
#include "Voxels/Rendering/VoxelChunk.h"

#include "Components/InstancedStaticMeshComponent.h"
#include "Components/ProceduralMeshComponent.h"
#include "Components/TextRenderComponent.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "UObject/ObjectLoader.h"
#include "Voxels/Rendering/AtlasManager.h"
#include "Voxels/Rendering/VLOMeshProvider.h"
#include "Voxels/Rendering/VoxelPalette.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

IMPLEMENT_CLASS(AVoxelChunk);

AVoxelChunk::AVoxelChunk()
{
	PrimaryActorTick.bCanEverTick = false;
	mesh = CreateDefaultSubobject<UProceduralMeshComponent>("GeneratedVoxelMesh");
	SetRootComponent(mesh);
}

void AVoxelChunk::BeginPlay()
{
	Super::BeginPlay();
	MaterialInstance = LoadObject<UMaterialInterface>(nullptr, VoxelMaterialPath);
	if (MaterialInstance)
	{
		// The instance belongs to this chunk, so UpdateVoxelsAtlas can change its texture without
		// touching other chunks.
		DynamicMaterialInstance = UMaterialInstanceDynamic::Create(MaterialInstance, this);
		FVoxelPalette::ApplyTo(DynamicMaterialInstance);
	}
}

void AVoxelChunk::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);
	// VoxelBillboards can hold null entries, because AddVoxelBillboards stores what MakeLabel
	// returns even when no label could be made.
	const bool bAnyLabel = ChunkAddressText != nullptr ||
		std::any_of(VoxelBillboards.begin(), VoxelBillboards.end(), [](const UTextRenderComponent* Label) { return Label != nullptr; });
	if (!bAnyLabel)
	{
		return;
	}
	UWorld* World = GetWorld();
	APlayerController* Controller = World ? World->GetFirstPlayerController() : nullptr;
	if (!Controller)
	{
		return;
	}
	FVector ViewLocation;
	FRotator ViewRotation;
	Controller->GetPlayerViewPoint(ViewLocation, ViewRotation);
	const auto Face = [&ViewLocation](UTextRenderComponent* Label) {
		if (IsValid(Label))
		{
			// The vector runs from the label to the viewer, so the label's X axis ends up pointing
			// at the camera.
			Label->SetWorldRotation((ViewLocation - Label->GetComponentLocation()).Rotation());
		}
	};
	Face(ChunkAddressText);
	for (UTextRenderComponent* Label : VoxelBillboards)
	{
		Face(Label);
	}
}

// X runs fastest, then Y, then Z, the same layout the mesher reads. With ChunkSize 16, cell (1, 2,
// 3) is 1 + 16 * (2 + 16 * 3) = 801. Cells outside the chunk give -1, which callers must test
// before indexing.
int32 AVoxelChunk::IndexOf(int32 X, int32 Y, int32 Z) const
{
	if (X < 0 || Y < 0 || Z < 0 || X >= ChunkSize || Y >= ChunkSize || Z >= ChunkSize)
	{
		return -1;
	}
	const int32 Index = X + ChunkSize * (Y + ChunkSize * Z);
	// While VoxelTypes is still empty each cell gives -1. The edits that do not test bInitialized
	// themselves, such as RotateVoxel, rely on this.
	return Index < static_cast<int32>(VoxelTypes.size()) ? Index : -1;
}

// Sets the chunk up as all air, dropping earlier types, states and voxel labels. A rejected size
// changes nothing, so a new chunk stays uninitialized and draws no mesh. No rebuild happens here.
void AVoxelChunk::Initialize(int64 InCX, int64 InCY, int64 InCZ, float InVoxelSize, int32 InChunkSize)
{
	// Edges beyond 64 would make the arrays larger than anything a chunk file or message can fill.
	if (InChunkSize <= 0 || InChunkSize > 64)
	{
		return;
	}
	CX = InCX;
	CY = InCY;
	CZ = InCZ;
	VoxelSize = InVoxelSize;
	ChunkSize = InChunkSize;
	// The limit of 64 keeps this far inside int32: 64 * 64 * 64 = 262144.
	VoxelCount = InChunkSize * InChunkSize * InChunkSize;
	InvVoxelCount = 1.0f / static_cast<float>(VoxelCount);
	VoxelTypes.assign(static_cast<size_t>(VoxelCount), 0);
	OcclusionLvl = 0.0f;
	RemoveVoxelBillboards();
	PrimaryActorTick.bCanEverTick = true;
	bInitialized = true;
	// Most chunks have no voxel with a state of its own: the array is made on the first write (MutableState).
	VoxelStates.clear();
	// Clearing alone keeps the capacity, so a chunk set up again would hold on to its old state
	// memory.
	VoxelStates.shrink_to_fit();
}

// Reads a state without making the array: any index past its end gets the shared default. A
// negative index becomes a huge size_t and gets the default too.
const FVoxelState& AVoxelChunk::StateAt(int32 Index) const
{
	static const FVoxelState Default;
	return static_cast<size_t>(Index) < VoxelStates.size() ? VoxelStates[static_cast<size_t>(Index)] : Default;
}

// The first write pays for a state for each cell of the chunk, so test with StateAt before calling
// this for a value that may be unchanged. Index must be one that IndexOf accepted.
FVoxelState& AVoxelChunk::MutableState(int32 Index)
{
	if (VoxelStates.size() != static_cast<size_t>(VoxelCount))
	{
		VoxelStates.assign(static_cast<size_t>(VoxelCount), FVoxelState());
	}
	return VoxelStates[static_cast<size_t>(Index)];
}

// Replaces all types at once. Data of the wrong size is ignored, and equal data returns before the
// rebuild, so state changes made beforehand are not shown by this call; HasUnbuiltStateChanges
// tells the caller about them.
void AVoxelChunk::UpdateChunk(const std::vector<uint8>& Voxels)
{
	if (!bInitialized || Voxels.size() != VoxelTypes.size() || Voxels.empty() || Voxels == VoxelTypes)
	{
		return;
	}
	// Counting afresh also drops the rounding that StepOcclusion's additions gather. 1024 solid
	// voxels out of 4096 give 0.25.
	const int64 Solid = std::count_if(Voxels.begin(), Voxels.end(), [](uint8 Type) { return Type != 0; });
	OcclusionLvl = static_cast<float>(Solid) / static_cast<float>(VoxelCount);
	VoxelTypes = Voxels;
	RebuildMesh();
}

// Stores states without rebuilding. The flag set here stays up until RebuildMesh really runs, so
// the caller can send types and states together and build once.
void AVoxelChunk::UpdateStates(const std::vector<FChunkVoxelState>& States)
{
	for (const FChunkVoxelState& Item : States)
	{
		const int32 Index = IndexOf(Item.Vx, Item.Vy, Item.Vz);
		if (Index < 0)
		{
			continue;
		}
		// Comparing first keeps default states from making the array in a chunk that has none.
		if (!(StateAt(Index) == Item.VoxelState))
		{
			MutableState(Index) = Item.VoxelState;
			bStatesChangedSinceRebuild = true;
		}
	}
}

// Moves the solid share by one voxel when a cell changes between air and solid; one solid type
// replacing another leaves it alone. In a chunk of edge 16 a step is 1/4096. Call it before the
// old type is overwritten.
void AVoxelChunk::StepOcclusion(uint8 OldType, uint8 NewType)
{
	if (OldType == 0 && NewType != 0)
	{
		OcclusionLvl += InvVoxelCount;
	}
	else if (OldType != 0 && NewType == 0)
	{
		OcclusionLvl -= InvVoxelCount;
	}
}

void AVoxelChunk::UpdateVoxel(int32 X, int32 Y, int32 Z, uint8 VoxelType)
{
	if (!bInitialized)
	{
		return;
	}
	const int32 Index = IndexOf(X, Y, Z);
	if (Index < 0)
	{
		return;
	}
	StepOcclusion(VoxelTypes[static_cast<size_t>(Index)], VoxelType);
	// The next type placed here must not inherit the turn, facing or atlas of the removed one.
	// Without a state array the cell already has defaults, and making one would waste memory.
	if (VoxelType == 0 && !VoxelStates.empty())
	{
		FVoxelState& State = MutableState(Index);
		State.Rotation = 0;
		State.AtlasOverride = 0;
		State.FaceOneDirection = 0;
	}
	VoxelTypes[static_cast<size_t>(Index)] = VoxelType;
	RebuildMesh();
}

void AVoxelChunk::UpdateVoxelWithState(int32 X, int32 Y, int32 Z, uint8 VoxelType, const FVoxelState& State)
{
	if (!bInitialized)
	{
		return;
	}
	const int32 Index = IndexOf(X, Y, Z);
	if (Index < 0)
	{
		return;
	}
	StepOcclusion(VoxelTypes[static_cast<size_t>(Index)], VoxelType);
	VoxelTypes[static_cast<size_t>(Index)] = VoxelType;
	FVoxelState& Stored = MutableState(Index);
	Stored.Rotation = State.Rotation;
	Stored.AtlasOverride = State.AtlasOverride;
	Stored.FaceOneDirection = State.FaceOneDirection;
	Stored.bIsVLO = State.bIsVLO;
	RebuildMesh();
}

// Wraps a world position into the chunk's own cells, whichever chunk the position lies in, so the
// caller must pick the right chunk. With 16 voxels of size 100 the edge is 1600: X = -50 wraps to
// 1550 and lands in cell 15.
void AVoxelChunk::UpdateVoxelAtWorldCoords(const FVector& WorldLocation, uint8 VoxelType)
{
	if (!bInitialized)
	{
		return;
	}
	const int64 Edge = static_cast<int64>(static_cast<int32>(static_cast<float>(ChunkSize) * VoxelSize));
	// The edge is cut to a whole number, so 16 voxels of size 0.05 give 0.8 and then 0, and the
	// remainder below would divide by zero.
	if (Edge <= 0 || !(VoxelSize > 0.0f))
	{
		return;
	}
	const float InvVoxelSize = 1.0f / VoxelSize;
	int32 Cell[3] = {};
	const double Axes[3] = {WorldLocation.X, WorldLocation.Y, WorldLocation.Z};
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		int64 V = FMath::FloorToInt64(Axes[Axis]) % Edge;
		// The remainder takes the sign of the dividend in C++, so negative positions need one edge
		// added.
		if (V < 0)
		{
			V += Edge;
		}
		Cell[Axis] = static_cast<int32>(static_cast<float>(V) * InvVoxelSize);
	}
	UpdateVoxel(Cell[0], Cell[1], Cell[2], VoxelType);
}

// Writes the whole list and rebuilds once. If a cell appears twice the last entry wins, and the
// occlusion stays right because each step compares with the type written just before it.
void AVoxelChunk::UpdateVoxels(const std::vector<FVoxelListItem>& Voxels)
{
	for (const FVoxelListItem& Item : Voxels)
	{
		const int32 Index = IndexOf(Item.x, Item.y, Item.z);
		if (Index < 0)
		{
			continue;
		}
		StepOcclusion(VoxelTypes[static_cast<size_t>(Index)], Item.type);
		VoxelTypes[static_cast<size_t>(Index)] = Item.type;
	}
	RebuildMesh();
}

// The first pass only compares, so a map that brings nothing new costs neither a state array nor a
// rebuild. One difference is enough to write all entries in the second pass. Entries outside the
// chunk are skipped in both.
void AVoxelChunk::ApplyVoxelStatesMap(const FVoxelStatesMap& StatesMap)
{
	bool bAllMatch = true;
	for (const auto& [Key, Definition] : StatesMap)
	{
		const int32 Index = IndexOf(Key.X, Key.Y, Key.Z);
		if (Index < 0)
		{
			continue;
		}
		if (!(StateAt(Index) == Definition.VoxelState) || VoxelTypes[static_cast<size_t>(Index)] != Definition.VoxelType)
		{
			bAllMatch = false;
			break;
		}
	}
	if (bAllMatch)
	{
		return;
	}
	for (const auto& [Key, Definition] : StatesMap)
	{
		const int32 Index = IndexOf(Key.X, Key.Y, Key.Z);
		if (Index < 0)
		{
			continue;
		}
		MutableState(Index) = Definition.VoxelState;
		VoxelTypes[static_cast<size_t>(Index)] = Definition.VoxelType;
	}
	RebuildMesh();
}

// Changes the types only; stored states stay and apply to the new type.
void AVoxelChunk::FillChunk(uint8 VoxelType)
{
	if (!bInitialized)
	{
		return;
	}
	std::fill(VoxelTypes.begin(), VoxelTypes.end(), VoxelType);
	OcclusionLvl = VoxelType != 0 ? 1.0f : 0.0f;
	RebuildMesh();
}

void AVoxelChunk::ChangeAtlasType(int32 X, int32 Y, int32 Z, int64 AtlasType)
{
	const int32 Index = IndexOf(X, Y, Z);
	if (Index < 0)
	{
		return;
	}
	// The mesher gives voxels with an override of 1 or more a section per atlas; lower values fall
	// back to section 0.
	MutableState(Index).AtlasOverride = AtlasType;
	RebuildMesh();
}

void AVoxelChunk::CycleFaceOneDirection(int32 X, int32 Y, int32 Z)
{
	const int32 Index = IndexOf(X, Y, Z);
	if (Index < 0)
	{
		return;
	}
	uint8& Facing = MutableState(Index).FaceOneDirection;
	// Facings run from 0 to 5, and 5 or anything above it goes back to 0.
	Facing = Facing >= 5 ? 0 : static_cast<uint8>(Facing + 1);
	RebuildMesh();
}

void AVoxelChunk::RotateVoxel(int32 X, int32 Y, int32 Z)
{
	const int32 Index = IndexOf(X, Y, Z);
	if (Index < 0)
	{
		return;
	}
	uint8& Rotation = MutableState(Index).Rotation;
	// Four quarter turns, 0 to 3, then back to 0.
	Rotation = Rotation >= 3 ? 0 : static_cast<uint8>(Rotation + 1);
	RebuildMesh();
}

uint8 AVoxelChunk::GetVoxel(int32 X, int32 Y, int32 Z) const
{
	const int32 Index = IndexOf(X, Y, Z);
	// Cells outside the chunk read as air.
	return Index < 0 ? 0 : VoxelTypes[static_cast<size_t>(Index)];
}

FVoxelState AVoxelChunk::GetVoxelState(int32 X, int32 Y, int32 Z) const
{
	const int32 Index = IndexOf(X, Y, Z);
	return Index < 0 ? FVoxelState() : StateAt(Index);
}

bool AVoxelChunk::IsNonStandardVoxel(int32 X, int32 Y, int32 Z) const
{
	const int32 Index = IndexOf(X, Y, Z);
	return Index >= 0 && StateAt(Index).IsNonStandard();
}

bool AVoxelChunk::IsVLOAtPosition(int32 X, int32 Y, int32 Z) const
{
	const int32 Index = IndexOf(X, Y, Z);
	return Index >= 0 && StateAt(Index).bIsVLO;
}

void AVoxelChunk::SetChunkHidden(bool bHidden)
{
	SetActorHiddenInGame(bHidden);
	bChunkHidden = bHidden;
}

void AVoxelChunk::SetAtlasManagerReference(AAtlasManager* InAtlasManger)
{
	AtlasManager = InAtlasManger;
	if (AtlasManager)
	{
		// Adding uniquely keeps a repeated setup with the same manager from causing two rebuilds
		// for each loaded atlas.
		AtlasManager->OnAtlasLoaded.AddUniqueDynamic(this, &AVoxelChunk::HandleAtlasOverrides);
	}
}

UTextRenderComponent* AVoxelChunk::MakeLabel(const std::string& Text, const FVector& Location, float WorldSize, FColor Color)
{
	UTextRenderComponent* Label = NewObject<UTextRenderComponent>(this);
	if (!Label)
	{
		return nullptr;
	}
	AddOwnedComponent(Label);
	Label->RegisterComponent();
	Label->SetVisibility(true, true);
	Label->SetHorizontalAlignment(EHTA_Center);
	Label->SetText(Text);
	Label->SetWorldSize(WorldSize);
	Label->SetTextRenderColor(Color);
	// Location is in world space. It is set before attaching, and the attachment keeps the world
	// transform, so the root's own position is not added on top.
	Label->SetWorldLocation(Location);
	if (USceneComponent* Root = GetRootComponent())
	{
		Label->AttachToComponent(Root, FAttachmentTransformRules::KeepWorldTransform);
	}
	return Label;
}

void AVoxelChunk::RemoveLabel(UTextRenderComponent* Label)
{
	if (IsValid(Label))
	{
		Label->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
		Label->DestroyComponent();
	}
}

void AVoxelChunk::AddChunkAddressBillboard()
{
	RemoveChunkAddressBillboard();
	const USceneComponent* Root = GetRootComponent();
	const FVector Location = Root ? Root->GetComponentLocation() : FVector(0.0, 0.0, 0.0);
	ChunkAddressText = MakeLabel(fmt::format("{}, {}, {}", CX, CY, CZ), Location, 50.0f, FColor(0, 255, 0, 255));
}

void AVoxelChunk::RemoveChunkAddressBillboard()
{
	RemoveLabel(ChunkAddressText);
	ChunkAddressText = nullptr;
}

void AVoxelChunk::AddVoxelBillboards()
{
	RemoveVoxelBillboards();
	const USceneComponent* Root = GetRootComponent();
	const FVector RootLocation = Root ? Root->GetComponentLocation() : FVector(0.0, 0.0, 0.0);
	const double Size = VoxelSize;
	// The grid is centred on the root. With 16 voxels of size 100 the corner is at -800 and the
	// first cell's centre at -750.
	const double Corner = -ChunkSize * Size / 2.0;
	for (int32 I = 0; I < ChunkSize; ++I)
	{
		for (int32 J = 0; J < ChunkSize; ++J)
		{
			for (int32 K = 0; K < ChunkSize; ++K)
			{
				const int32 Index = I + ChunkSize * (J + ChunkSize * K);
				// Solid cells get no label, so an empty chunk of edge 16 makes 4096 text
				// components.
				if (Index < static_cast<int32>(VoxelTypes.size()) && VoxelTypes[static_cast<size_t>(Index)] != 0)
				{
					continue;
				}
				const FVector Centre(RootLocation.X + Corner + Size * I + Size / 2.0, RootLocation.Y + Corner + Size * J + Size / 2.0,
					RootLocation.Z + Corner + Size * K + Size / 2.0);
				VoxelBillboards.push_back(MakeLabel(fmt::format("{}, {}, {}", I, J, K), Centre, 10.0f, FColor(255, 0, 0, 255)));
			}
		}
	}
}

void AVoxelChunk::RemoveVoxelBillboards()
{
	for (UTextRenderComponent* Label : VoxelBillboards)
	{
		RemoveLabel(Label);
	}
	VoxelBillboards.clear();
}

// Swaps the texture of section 0 in place, with no rebuild. Atlas sections have materials of their
// own from GetAtlasMaterial.
void AVoxelChunk::UpdateVoxelsAtlas(UTexture* TextureAtlas)
{
	if (IsValid(DynamicMaterialInstance))
	{
		DynamicMaterialInstance->SetTextureParameterValue(TextureAtlasParameter, TextureAtlas);
	}
}

void AVoxelChunk::HandleAtlasOverrides(UTexture* InAtlas)
{
	// The texture passed in is not needed: the rebuild asks the manager again for each section's
	// atlas.
	RebuildMesh();
}

void AVoxelChunk::BeginDeferredRebuild()
{
	++RebuildDeferDepth;
}

// Pairs may nest, and the outermost end does the one rebuild if any was asked for meanwhile. After
// two begins and an edit, the first end lowers the depth to 1 and the second rebuilds. An end
// without a begin does nothing.
void AVoxelChunk::EndDeferredRebuild()
{
	if (RebuildDeferDepth > 0 && --RebuildDeferDepth == 0 && bRebuildPending)
	{
		RebuildMesh();
	}
}

// Keeps one material per atlas ID across rebuilds and makes it anew if the old one is no longer
// valid. The reference points into the map, so the assignment below also fills the cache.
UMaterialInstanceDynamic* AVoxelChunk::GetAtlasMaterial(int64 AtlasId)
{
	UMaterialInstanceDynamic*& Material = AtlasMaterials[AtlasId];
	if (!IsValid(Material))
	{
		Material = UMaterialInstanceDynamic::Create(MaterialInstance, this);
		FVoxelPalette::ApplyTo(Material);
	}
	return Material;
}

// Empties the components but keeps them, so the next rebuild can fill them again through
// GetOrCreateVLOInstancedMesh.
void AVoxelChunk::ClearVLOInstances()
{
	for (const auto& [Type, Component] : VLOInstancedMeshes)
	{
		if (IsValid(Component))
		{
			Component->ClearInstances();
		}
	}
}

UInstancedStaticMeshComponent* AVoxelChunk::GetOrCreateVLOInstancedMesh(uint8 VoxelType, UStaticMesh* Mesh)
{
	if (!Mesh)
	{
		return nullptr;
	}
	const auto Found = VLOInstancedMeshes.find(VoxelType);
	if (Found != VLOInstancedMeshes.end() && IsValid(Found->second))
	{
		return Found->second;
	}
	UInstancedStaticMeshComponent* Component =
		NewObject<UInstancedStaticMeshComponent>(this, fmt::format("VLOInstancedMesh_{}", VoxelType));
	if (!Component)
	{
		return nullptr;
	}
	AddOwnedComponent(Component);
	Component->SetStaticMesh(Mesh);
	Component->SetVisibility(true, true);
	Component->SetHiddenInGame(false, true);
	Component->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
	Component->SetCastShadow(true);
	if (USceneComponent* Root = GetRootComponent())
	{
		Component->AttachToComponent(Root, FAttachmentTransformRules::KeepWorldTransform);
	}
	Component->RegisterComponent();
	VLOInstancedMeshes[VoxelType] = Component;
	return Component;
}

namespace
{
FVoxelCompactChunkMesh& SharedMeshScratch()
{
	thread_local FVoxelCompactChunkMesh Scratch;
	return Scratch;
}
} // namespace

// Throws away the chunk's geometry and builds it again from the types and states. Inside a
// deferred stretch it just notes the request for EndDeferredRebuild.
void AVoxelChunk::RebuildMesh()
{
	if (!bInitialized)
	{
		return;
	}
	if (RebuildDeferDepth > 0)
	{
		bRebuildPending = true;
		return;
	}
	// Both flags drop before the work starts, so a request noted while it runs is not wiped out at
	// the end.
	bRebuildPending = false;
	bStatesChangedSinceRebuild = false;
	++NumRebuilds;

	mesh->ClearMeshSection(0);
	mesh->ClearAllMeshSections();
	// Instances are added further down, so leftovers from the last build would be drawn twice.
	ClearVLOInstances();

	// Asking the provider once per type spares the mesher a map lookup for each voxel.
	std::array<bool, 256> VLOMeshAvailable{};
	const bool bHasProvider = IsValid(VLOMeshProvider);
	if (bHasProvider)
	{
		for (int32 Type = 0; Type < 256; ++Type)
		{
			VLOMeshAvailable[static_cast<size_t>(Type)] = VLOMeshProvider->HasVLOMesh(static_cast<uint8>(Type));
		}
	}
	const USceneComponent* Root = GetRootComponent();
	FVoxelMeshInput Input;
	Input.VoxelTypes = VoxelTypes.data();
	Input.NumVoxelTypes = static_cast<int32>(VoxelTypes.size());
	// The mesher also writes through this pointer: with a provider, it clears bIsVLO on voxels
	// whose type has no mesh, and they become ordinary cubes in the stored states too.
	Input.VoxelStates = VoxelStates.data();
	Input.NumVoxelStates = static_cast<int32>(VoxelStates.size());
	Input.ChunkSize = ChunkSize;
	Input.VoxelSize = VoxelSize;
	Input.RootLocation = Root ? Root->GetComponentLocation() : FVector(0.0, 0.0, 0.0);
	// Null tells the mesher there is no provider: VLO voxels then keep their flag and are drawn as
	// cubes.
	Input.VLOMeshAvailable = bHasProvider ? VLOMeshAvailable.data() : nullptr;
	// The mesher writes the sections' stored form, which the component takes as it is (moved, no copy): one copy of
	// the mesh from here on. One scratch for every chunk (the game thread's) keeps the atlas and VLO lists' capacity.
	// Taken, not borrowed, so a rebuild started from inside this one meshes into a scratch of its own.
	FVoxelCompactChunkMesh MeshScratch = std::move(SharedMeshScratch());
	FVoxelMesher::BuildChunkMesh(Input, MeshScratch);

	mesh->CreateMeshSectionFromStreams(0, std::move(MeshScratch.Section0.Streams), true);
	mesh->SetMaterial(0, DynamicMaterialInstance);

	const bool bHasAtlasManager = IsValid(AtlasManager);
	for (size_t Atlas = 0; Atlas < MeshScratch.AtlasSections.size(); ++Atlas)
	{
		TVoxelAtlasSection<FVoxelCompactMeshBuffers>& Section = MeshScratch.AtlasSections[Atlas];
		// Section 0 holds the cubes without an atlas override, so the first atlas takes section 1.
		const int32 SectionIndex = static_cast<int32>(Atlas) + 1;
		mesh->CreateMeshSectionFromStreams(SectionIndex, std::move(Section.Buffers.Streams), true);
		UMaterialInstanceDynamic* SectionMaterial = nullptr;
		if (bHasAtlasManager && AtlasManager->DoesAtlasExist(Section.AtlasId))
		{
			SectionMaterial = GetAtlasMaterial(Section.AtlasId);
			if (SectionMaterial)
			{
				SectionMaterial->SetTextureParameterValue(TextureAtlasParameter, AtlasManager->GetAtlas(Section.AtlasId));
			}
		}
		else if (bHasAtlasManager)
		{
			// The section goes without a material for now. When the manager reports a loaded
			// atlas, HandleAtlasOverrides rebuilds and the lookup above is tried again.
			AtlasManager->RequestAtlas(Section.AtlasId);
		}
		mesh->SetMaterial(SectionIndex, SectionMaterial);
	}

	if (bHasProvider)
	{
		for (const FVoxelVLOList& List : MeshScratch.VLOLists)
		{
			if (UStaticMesh* VLOMesh = VLOMeshProvider->GetVLOMesh(List.VoxelType))
			{
				if (UInstancedStaticMeshComponent* Component = GetOrCreateVLOInstancedMesh(List.VoxelType, VLOMesh))
				{
					// The transforms already include the root's location, so they are passed as
					// world space.
					Component->AddInstances(List.Transforms, false, true, true);
				}
			}
		}
	}
	LastNumFaces = MeshScratch.NumFaces();
	// Hands the lists' capacity back for the next rebuild on this thread.
	SharedMeshScratch() = std::move(MeshScratch);
}

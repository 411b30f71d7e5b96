/*
 * Runs a real chunk actor in a test world and checks what its edits leave behind. Each test spawns
 * a chunk, edits it through single voxels, whole arrays, lists or state maps, and then reads the
 * result from the voxel and state getters, the procedural mesh sections or the instanced meshes.
 * The rebuild counter is what tells a skipped edit from one that did work. Atlas and mesh
 * providers are spawned only in the tests that need them, and the chunk must be given them before
 * the edits that depend on them.
 */
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/ProceduralMeshComponent.h"
#include "Components/TextRenderComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "VoxelTestWorld.h"
#include "Voxels/Rendering/AtlasManager.h"
#include "Voxels/Rendering/VLOMeshProvider.h"
#include "Voxels/Rendering/VoxelChunk.h"
#include "Voxels/Rendering/VoxelPalette.h"

#include <gtest/gtest.h>

namespace
{
// GoogleTest builds a new fixture object for every test, so each one starts with its own world and
// no chunk carries over.
class VoxelChunkTest : public ::testing::Test
{
protected:
	// Passing false leaves the chunk as spawned, for checking what holds before Initialize. A
	// failed spawn comes back as null, so that a test's ASSERT_NE can report it.
	AVoxelChunk* NewChunk(bool bInitialize = true)
	{
		AVoxelChunk* Chunk = Test.World->SpawnActor<AVoxelChunk>(FVector(0, 0, 0), FRotator(0, 0, 0));
		if (Chunk && bInitialize)
		{
			// Address (1, 2, 3) with 16 voxels of 100 units per side: a chunk is 1600 units wide
			// and holds 16 * 16 * 16 = 4096 voxels. Expected values further down rest on these
			// numbers.
			Chunk->Initialize(1, 2, 3, 100.0f, 16);
		}
		return Chunk;
	}

	FVoxelTestWorld Test;
};

TEST_F(VoxelChunkTest, ConstructionAndMaterial)
{
	AVoxelChunk* Chunk = NewChunk(false);
	ASSERT_NE(Chunk, nullptr);
	ASSERT_NE(Chunk->mesh, nullptr);
	EXPECT_EQ(Chunk->mesh->GetName(), "GeneratedVoxelMesh");
	EXPECT_EQ(Chunk->GetRootComponent(), Chunk->mesh);
	ASSERT_NE(Chunk->DynamicMaterialInstance, nullptr);
	EXPECT_EQ(Chunk->DynamicMaterialInstance->Parent, Chunk->MaterialInstance);
	// The palette is bound at construction already, not by Initialize.
	EXPECT_EQ(Chunk->DynamicMaterialInstance->K2_GetTextureParameterValue(FVoxelPalette::ParameterName), FVoxelPalette::GetTexture());
	// Before Initialize every edit is ignored.
	Chunk->UpdateVoxel(1, 1, 1, 5);
	Chunk->UpdateVoxels({FVoxelListItem{1, 1, 1, 1, 5}});
	Chunk->FillChunk(3);
	EXPECT_EQ(Chunk->GetVoxel(1, 1, 1), 0);
	// None of the three ignored edits may cost a rebuild either.
	EXPECT_EQ(Chunk->GetNumRebuilds(), 0);
	EXPECT_FALSE(Chunk->PrimaryActorTick.bCanEverTick);
	// Initialize is what sizes the arrays and turns ticking on.
	Chunk->Initialize(1, 2, 3, 100.0f, 16);
	EXPECT_TRUE(Chunk->PrimaryActorTick.bCanEverTick);
	EXPECT_EQ(Chunk->GetVoxelArray().size(), 4096u);
}

TEST_F(VoxelChunkTest, EveryAxisIsCheckedOnEveryAccess)
{
	AVoxelChunk* Chunk = NewChunk();
	ASSERT_NE(Chunk, nullptr);
	// The marker sits at index 0 + 16 * (0 + 16 * 1) = 256, which is also where an unchecked (256,
	// 0, 0) or (0, 16, 0) would land. Reading 0 there instead of 9 shows that each axis is
	// checked, not just the final index.
	Chunk->UpdateVoxel(0, 0, 1, 9);
	struct FCell
	{
		int32 X, Y, Z;
	};
	// Each would reach another voxel (16, 0, 0 is 0, 1, 0) or memory before the arrays.
	const FCell Outside[] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {16, 0, 0}, {0, 16, 0}, {0, 0, 16}, {-16, 1, 0}, {256, 0, 0}, {0, -16, 1}};
	for (const FCell& Cell : Outside)
	{
		Chunk->UpdateVoxel(Cell.X, Cell.Y, Cell.Z, 4);
		Chunk->UpdateVoxelWithState(Cell.X, Cell.Y, Cell.Z, 4, FVoxelState());
		Chunk->RotateVoxel(Cell.X, Cell.Y, Cell.Z);
		EXPECT_EQ(Chunk->GetVoxel(Cell.X, Cell.Y, Cell.Z), 0);
		EXPECT_FALSE(Chunk->IsVLOAtPosition(Cell.X, Cell.Y, Cell.Z));
	}
	// Searching the whole array for type 4 also catches a write that landed in some other voxel.
	const std::vector<uint8> Types = Chunk->GetVoxelArray();
	EXPECT_EQ(std::count(Types.begin(), Types.end(), 4), 0);
	EXPECT_EQ(Chunk->GetVoxel(0, 0, 1), 9);

	// Bytes of 16 or more from server data are skipped, not wrapped onto the next row.
	FChunkVoxelState Wrapped;
	Wrapped.Vx = 16;
	Wrapped.VoxelState.bIsVLO = true;
	Chunk->UpdateStates({Wrapped});
	EXPECT_FALSE(Chunk->IsVLOAtPosition(0, 1, 0));
	// A bad item is dropped alone: the valid one after it in the same list must still be applied.
	Chunk->UpdateVoxels({FVoxelListItem{1, 16, 0, 0, 7}, FVoxelListItem{1, 2, 2, 2, 7}});
	EXPECT_EQ(Chunk->GetVoxel(0, 1, 0), 0);
	EXPECT_EQ(Chunk->GetVoxel(2, 2, 2), 7);
	FVoxelStatesMap Map;
	// Unchecked, x = 20 would be 16 + 4 and reach (4, 1, 0). As the map's sole entry is out of
	// range, nothing changes and no rebuild is due.
	Map[FVoxelCoordinate{1, 20, 0, 0}] = FVoxelDefinition{1, 5, FVoxelState()};
	const int32 Rebuilds = Chunk->GetNumRebuilds();
	Chunk->ApplyVoxelStatesMap(Map);
	EXPECT_EQ(Chunk->GetNumRebuilds(), Rebuilds);
	EXPECT_EQ(Chunk->GetVoxel(4, 1, 0), 0);
}

TEST_F(VoxelChunkTest, WholeChunkUpdatesAndOcclusion)
{
	AVoxelChunk* Chunk = NewChunk();
	std::vector<uint8> Quarter(4096, 0);
	// Occlusion is the share of voxels that are not air: 1024 / 4096 = 0.25.
	std::fill(Quarter.begin(), Quarter.begin() + 1024, 3);
	Chunk->UpdateChunk(Quarter);
	EXPECT_FLOAT_EQ(Chunk->GetOcclusionLvl(), 0.25f);
	const int32 Rebuilds = Chunk->GetNumRebuilds();
	// Three updates that must not rebuild: the same bytes again, an empty array, and one that is a
	// byte short of 4096.
	Chunk->UpdateChunk(Quarter);
	Chunk->UpdateChunk({});
	Chunk->UpdateChunk(std::vector<uint8>(4095, 1));
	EXPECT_EQ(Chunk->GetNumRebuilds(), Rebuilds);
	Chunk->FillChunk(0);
	EXPECT_EQ(Chunk->GetOcclusionLvl(), 0.0f);
	Chunk->FillChunk(8);
	EXPECT_EQ(Chunk->GetOcclusionLvl(), 1.0f);
	// A single edit must keep the share current too: 4095 of 4096 voxels remain solid.
	Chunk->UpdateVoxel(0, 0, 0, 0);
	EXPECT_FLOAT_EQ(Chunk->GetOcclusionLvl(), 1.0f - 1.0f / 4096.0f);
}

TEST_F(VoxelChunkTest, EditsKeepStatesAndAirResetsThem)
{
	AVoxelChunk* Chunk = NewChunk();
	FVoxelState State;
	State.FaceOneDirection = 5;
	State.Rotation = 3;
	State.AtlasOverride = 4;
	State.bIsVLO = true;
	State.Version = 9;
	Chunk->UpdateVoxelWithState(3, 3, 3, 20, State);
	// The state went in with version 9, yet reads back as 1: the caller's version is not what gets
	// stored.
	EXPECT_EQ(Chunk->GetVoxelState(3, 3, 3).Version, 1);
	EXPECT_TRUE(Chunk->IsNonStandardVoxel(3, 3, 3));
	// Changing one solid type to another keeps the orientation; only the switch to air below
	// clears it.
	Chunk->UpdateVoxel(3, 3, 3, 21);
	EXPECT_EQ(Chunk->GetVoxelState(3, 3, 3).Rotation, 3);
	Chunk->UpdateVoxel(3, 3, 3, 0);
	const FVoxelState Reset = Chunk->GetVoxelState(3, 3, 3);
	EXPECT_EQ(Reset.Rotation, 0);
	EXPECT_EQ(Reset.FaceOneDirection, 0);
	EXPECT_EQ(Reset.AtlasOverride, 0);
	// The VLO flag is the exception: air resets rotation, facing and atlas but leaves this flag
	// set.
	EXPECT_TRUE(Reset.bIsVLO);
	Chunk->CycleFaceOneDirection(3, 3, 3);
	EXPECT_EQ(Chunk->GetVoxelState(3, 3, 3).FaceOneDirection, 1);
	Chunk->UpdateVoxelWithState(4, 4, 4, 2, State);
	// Both values start at their last step, facing 5 and rotation 3, so one more step must wrap
	// each to 0.
	Chunk->CycleFaceOneDirection(4, 4, 4);
	Chunk->RotateVoxel(4, 4, 4);
	EXPECT_EQ(Chunk->GetVoxelState(4, 4, 4).FaceOneDirection, 0);
	EXPECT_EQ(Chunk->GetVoxelState(4, 4, 4).Rotation, 0);
	// World coordinates: -50 is voxel 15 of the chunk below, 1650 is voxel 0 of the next one.
	Chunk->UpdateVoxelAtWorldCoords(FVector(-50.0, 1650.0, 250.0), 6);
	// The position lies in another chunk than (1, 2, 3), but the edit still lands here: just the
	// offset within a chunk counts, so picking the right chunk is up to the caller.
	EXPECT_EQ(Chunk->GetVoxel(15, 0, 2), 6);
	// A position past the 64-bit range saturates rather than wrapping or trapping: the largest int64 is 1407 units
	// into its chunk, voxel 14, and only that voxel changes.
	std::vector<uint8> Expected = Chunk->GetVoxelArray();
	Expected[14] = 6;
	Chunk->UpdateVoxelAtWorldCoords(FVector(1.0e300, 0.0, 0.0), 6);
	EXPECT_EQ(Chunk->GetVoxelArray(), Expected);
}

TEST_F(VoxelChunkTest, StateMapsRebuildOnlyWhenSomethingDiffers)
{
	AVoxelChunk* Chunk = NewChunk();
	FVoxelStatesMap Map;
	FVoxelState State;
	State.Rotation = 2;
	Map[FVoxelCoordinate{1, 1, 2, 3}] = FVoxelDefinition{1, 11, State};
	Chunk->ApplyVoxelStatesMap(Map);
	EXPECT_EQ(Chunk->GetVoxel(1, 2, 3), 11);
	EXPECT_EQ(Chunk->GetVoxelState(1, 2, 3).Rotation, 2);
	const int32 Rebuilds = Chunk->GetNumRebuilds();
	// Applying the same map again finds type and state already equal, so the counter must stand
	// still.
	Chunk->ApplyVoxelStatesMap(Map);
	EXPECT_EQ(Chunk->GetNumRebuilds(), Rebuilds);
	// The type map changes occlusion only through the per-voxel edits.
	EXPECT_EQ(Chunk->GetOcclusionLvl(), 0.0f);
}

TEST_F(VoxelChunkTest, MeshSectionsMaterialsAndAtlasRequests)
{
	AAtlasManager* Atlases = Test.World->SpawnActor<AAtlasManager>();
	std::vector<int64> Requested;
	// Records the requested ids instead of loading anything, so the test decides when the atlas
	// arrives.
	Atlases->OnRequestAtlas = [&Requested](AAtlasManager&, int64 Id) { Requested.push_back(Id); };
	AVoxelChunk* Chunk = NewChunk();
	Chunk->SetAtlasManagerReference(Atlases);
	Chunk->SetAtlasManagerReference(Atlases);
	EXPECT_TRUE(Atlases->OnAtlasLoaded.IsAlreadyBound(Chunk, &AVoxelChunk::HandleAtlasOverrides));

	FVoxelState Stone;
	Stone.AtlasOverride = 7;
	Chunk->BeginDeferredRebuild();
	Chunk->UpdateVoxel(5, 5, 5, 1);
	Chunk->UpdateVoxelWithState(9, 9, 9, 2, Stone);
	Chunk->EndDeferredRebuild();
	// Section 0 takes voxels without an atlas override, and atlas 7 gets section 1. Each lone
	// voxel has 6 faces of 4 vertices, hence 24 per section and 12 faces in all.
	ASSERT_EQ(Chunk->mesh->GetNumSections(), 2);
	EXPECT_EQ(Chunk->mesh->GetProcMeshSection(0)->NumVertices(), 24);
	EXPECT_EQ(Chunk->mesh->GetProcMeshSection(1)->NumVertices(), 24);
	EXPECT_EQ(Chunk->mesh->GetMaterial(0), Chunk->DynamicMaterialInstance);
	EXPECT_EQ(Chunk->mesh->GetMaterial(1), nullptr);
	EXPECT_EQ(Requested, (std::vector<int64>{7}));
	EXPECT_EQ(Chunk->GetNumFaces(), 12);
	// The colour bytes the renderer gets: type 1 is palette 0, face -Z carries 255 (1.0).
	EXPECT_EQ(Chunk->mesh->GetProcMeshSection(0)->Colors[0], FColor(0, 255, 0, 255));

	UTexture2D* Atlas = UTexture2D::CreateTransient(4, 4);
	// The entry must be in the map before the broadcast, which carries the texture but not its id.
	Atlases->AtlasMap[7] = Atlas;
	Atlases->OnAtlasLoaded.Broadcast(Atlas);
	UMaterialInstanceDynamic* Section1 = Cast<UMaterialInstanceDynamic>(Chunk->mesh->GetMaterial(1));
	ASSERT_NE(Section1, nullptr);
	EXPECT_EQ(Section1->K2_GetTextureParameterValue("TextureAtlas"), Atlas);
	EXPECT_EQ(Section1->K2_GetTextureParameterValue(FVoxelPalette::ParameterName), FVoxelPalette::GetTexture())
		<< "atlas sections keep the colours";
	EXPECT_EQ(Requested.size(), 1u);
	// Rebuilds reuse the atlas section's material.
	Chunk->RebuildMesh();
	EXPECT_EQ(Chunk->mesh->GetMaterial(1), Section1);

	Chunk->UpdateVoxelsAtlas(Atlas);
	EXPECT_EQ(Chunk->DynamicMaterialInstance->K2_GetTextureParameterValue("TextureAtlas"), Atlas);
	// With no dynamic material left, the next call has nothing to set and must simply return.
	Chunk->DynamicMaterialInstance = nullptr;
	Chunk->UpdateVoxelsAtlas(Atlas);
	Chunk->MaterialInstance = nullptr;
	Atlases->AtlasMap[8] = Atlas;
	Chunk->ChangeAtlasType(5, 5, 5, 8);
	// (5, 5, 5) is met first now: its new atlas takes section 1 and, without a base material, gets none.
	EXPECT_EQ(Chunk->mesh->GetMaterial(1), nullptr);
	// Atlas 7 moved from section 1 to section 2 and took its material along, so materials follow
	// the atlas id and not the section index.
	EXPECT_EQ(Chunk->mesh->GetMaterial(2), Section1);
}

TEST_F(VoxelChunkTest, VLOVoxelsBecomeInstancesInPlace)
{
	UStaticMesh* Lantern = NewObject<UStaticMesh>();
	AVLOMeshProvider* Provider = Test.World->SpawnActor<AVLOMeshProvider>();
	Provider->SetVLOMesh(30, Lantern);
	AVoxelChunk* Chunk = NewChunk();
	Chunk->SetVLOMeshProvider(Provider);
	// This is the chunk's centre: 1 * 1600 + 800 = 2400, and likewise 4000 and 5600 for the other
	// axes.
	Chunk->SetActorLocation(FVector(2400.0, 4000.0, 5600.0));
	FVoxelState VLO;
	VLO.bIsVLO = true;
	Chunk->UpdateVoxelWithState(8, 8, 8, 30, VLO);
	ASSERT_EQ(Chunk->VLOInstancedMeshes.size(), 1u);
	UInstancedStaticMeshComponent* Instances = Chunk->VLOInstancedMeshes[30];
	ASSERT_NE(Instances, nullptr);
	EXPECT_EQ(Instances->GetName(), "VLOInstancedMesh_30");
	EXPECT_EQ(Instances->GetStaticMesh(), Lantern);
	ASSERT_EQ(Instances->GetInstanceCount(), 1);
	FTransform World;
	ASSERT_TRUE(Instances->GetInstanceTransform(0, World, true));
	// Cell 8 is the first one past the centre, spanning 0 to 100 from it. The pivot is the middle
	// of the cell's bottom face, so X is 2400 + 50 and Z stays at 5600.
	EXPECT_NEAR(World.GetLocation().X, 2450.0, 1e-6);
	EXPECT_NEAR(World.GetLocation().Z, 5600.0, 1e-6);
	EXPECT_EQ(Chunk->GetNumFaces(), 0);
	// A type without a mesh is a cube and loses its flag.
	Chunk->UpdateVoxelWithState(2, 2, 2, 31, VLO);
	EXPECT_FALSE(Chunk->IsVLOAtPosition(2, 2, 2));
	EXPECT_EQ(Chunk->GetNumFaces(), 6);
	EXPECT_EQ(Instances->GetInstanceCount(), 1);
	// A mapping whose mesh failed to load is no mesh either: the voxel stays a cube instead of vanishing.
	Provider->VLOMeshMappings[32] = nullptr;
	EXPECT_FALSE(Provider->HasVLOMesh(32));
	Chunk->UpdateVoxelWithState(12, 2, 2, 32, VLO);
	EXPECT_FALSE(Chunk->IsVLOAtPosition(12, 2, 2));
	EXPECT_EQ(Chunk->GetNumFaces(), 12);
	EXPECT_EQ(Chunk->VLOInstancedMeshes.size(), 1u);
	EXPECT_EQ(Instances->GetInstanceCount(), 1);
}

TEST_F(VoxelChunkTest, LabelsAndHiding)
{
	AVoxelChunk* Chunk = NewChunk();
	Chunk->FillChunk(3);
	Chunk->AddVoxelBillboards();
	size_t Labels = 0;
	// The list may hold null entries, so real labels are counted rather than its size taken.
	for (UTextRenderComponent* Label : Chunk->VoxelBillboards)
	{
		Labels += Label != nullptr;
	}
	EXPECT_EQ(Labels, 0u);
	// Labels mark air voxels: the full chunk had none, and clearing one voxel gives exactly one.
	Chunk->UpdateVoxel(0, 0, 0, 0);
	Chunk->AddVoxelBillboards();
	ASSERT_EQ(Chunk->VoxelBillboards.size(), 1u);
	EXPECT_EQ(Chunk->VoxelBillboards[0]->Text, "0, 0, 0");
	EXPECT_EQ(Chunk->VoxelBillboards[0]->TextRenderColor, FColor(255, 0, 0, 255));
	Chunk->AddChunkAddressBillboard();
	ASSERT_NE(Chunk->ChunkAddressText, nullptr);
	EXPECT_EQ(Chunk->ChunkAddressText->Text, "1, 2, 3");
	EXPECT_EQ(Chunk->ChunkAddressText->WorldSize, 50.0f);
	// Labels try to face the camera; without a player controller the tick leaves them alone.
	Chunk->Tick(0.016f);
	Chunk->RemoveChunkAddressBillboard();
	Chunk->RemoveVoxelBillboards();
	EXPECT_EQ(Chunk->ChunkAddressText, nullptr);
	EXPECT_TRUE(Chunk->VoxelBillboards.empty());
	Chunk->SetChunkHidden(true);
	// Hiding has to reach both the chunk's own flag and the actor's.
	EXPECT_TRUE(Chunk->IsChunkHidden());
	EXPECT_TRUE(Chunk->IsHidden());
}
} // namespace

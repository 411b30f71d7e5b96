/*
 * Exercises instanced mesh components and the meshes they draw. Instances are added in world
 * space, stored relative to their component and read back in either space after the actor moves.
 * Mesh geometry must pass its checks before a component takes the mesh and its material slots, and
 * a content mesh is loaded to check its size and material.
 */
#include "Components/InstancedStaticMeshComponent.h"
#include "EngineTestHelpers.h"
#include "Engine/StaticMesh.h"
#include "GameFramework/Actor.h"

#include <gtest/gtest.h>

namespace
{
void ExpectNear(const FVector& A, const FVector& B)
{
	EXPECT_NEAR(A.X, B.X, 1e-6);
	EXPECT_NEAR(A.Y, B.Y, 1e-6);
	EXPECT_NEAR(A.Z, B.Z, 1e-6);
}

TEST(InstancedStaticMesh, WorldSpaceInstancesAreKeptRelativeAndFollowTheComponent)
{
	FTestWorld World;
	AActor* Actor = World.World->SpawnActor<AActor>(FVector(800, 800, 800), FRotator(0, 0, 0));
	ASSERT_NE(Actor, nullptr);
	USceneComponent* Root = NewObject<USceneComponent>(Actor);
	Actor->SetRootComponent(Root);
	Root->RegisterComponent();
	Actor->SetActorLocation(FVector(800, 800, 800));
	UInstancedStaticMeshComponent* Instances = NewObject<UInstancedStaticMeshComponent>(Actor, "VLOInstancedMesh_7");
	// The component is still at the world origin and keeps that place, 800 units from the root on
	// each axis. Its local and world coordinates are therefore equal for now.
	Instances->AttachToComponent(Root, FAttachmentTransformRules::KeepWorldTransform);
	Instances->RegisterComponent();

	const std::vector<int32> Indices = Instances->AddInstances(
		{FTransform(FQuat::Identity, FVector(850, 800, 800)), FTransform(FQuat::Identity, FVector(0, 0, 0))}, true, true, true);
	EXPECT_EQ(Indices, (std::vector<int32>{0, 1}));
	// Both instances are added as one batch with one navigation update.
	EXPECT_EQ(Instances->GetNumNavigationUpdates(), 1);
	ASSERT_EQ(Instances->GetInstanceCount(), 2);
	FTransform Local;
	ASSERT_TRUE(Instances->GetInstanceTransform(0, Local, false));
	ExpectNear(Local.GetLocation(), FVector(850, 800, 800));

	// The actor moves (an origin shift does the same): the instances move with it.
	Actor->SetActorLocation(FVector(-800, 800, 800));
	FTransform Moved;
	ASSERT_TRUE(Instances->GetInstanceTransform(0, Moved, true));
	// The actor moved by -1600 in X, so 850 becomes -750.
	ExpectNear(Moved.GetLocation(), FVector(-750, 800, 800));

	// Returning no indices does not mean nothing was added: the count goes from 2 to 3, and the
	// removal brings it back to 2.
	EXPECT_TRUE(Instances->AddInstances({FTransform()}, false).empty());
	EXPECT_TRUE(Instances->RemoveInstance(0));
	EXPECT_EQ(Instances->GetInstanceCount(), 2);
	EXPECT_FALSE(Instances->RemoveInstance(7));
	EXPECT_FALSE(Instances->GetInstanceTransform(-1, Local));
	Instances->ClearInstances();
	EXPECT_EQ(Instances->GetInstanceCount(), 0);
}

TEST(InstancedStaticMesh, MeshGeometryIsCheckedAndSlotsComeFromTheMesh)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>();
	FStaticMeshGeometry Bad;
	Bad.Positions = {FVector3f(0, 0, 0), FVector3f(1, 0, 0), FVector3f(0, 1, 0)};
	// Three positions allow indices 0 to 2.
	Bad.Indices = {0, 1, 3};
	EXPECT_FALSE(Mesh->SetGeometry(Bad));
	Bad.Indices = {0, 1, 2};
	// The section's last number, 2, does not fit the single triangle in the indices.
	Bad.Sections = {FStaticMeshSection{0, 0, 2}};
	EXPECT_FALSE(Mesh->SetGeometry(Bad));
	Bad.Sections.clear();
	ASSERT_TRUE(Mesh->SetGeometry(Bad));
	EXPECT_EQ(Mesh->GetNumTriangles(), 1);
	// Geometry without sections is given one.
	EXPECT_EQ(Mesh->GetNumSections(), 1);
	Mesh->StaticMaterials.push_back(FStaticMaterial{nullptr, "Body"});

	UInstancedStaticMeshComponent* Instances = NewObject<UInstancedStaticMeshComponent>();
	EXPECT_TRUE(Instances->SetStaticMesh(Mesh));
	// The result tells whether the mesh changed, so setting it again gives false.
	EXPECT_FALSE(Instances->SetStaticMesh(Mesh));
	EXPECT_EQ(Instances->GetStaticMesh(), Mesh);
	EXPECT_EQ(Instances->GetNumMaterials(), 1);
	EXPECT_EQ(Instances->GetMaterialIndex("Body"), 0);
}

TEST(InstancedStaticMesh, ContentMeshesLoad)
{
	UStaticMesh* Lantern = LoadObject<UStaticMesh>(nullptr, "/Game/Assets/Meshes/SM_VoxelLantern.SM_VoxelLantern");
	ASSERT_NE(Lantern, nullptr);
	EXPECT_GT(Lantern->GetNumTriangles(), 0);
	// Pivot at the centre of the cell's bottom face, inside one 100-unit cell.
	EXPECT_GE(Lantern->GetBoundingBox().Min.Z, 0.0);
	EXPECT_LE(Lantern->GetBoundingBox().Max.Z, 100.0);
	EXPECT_LE(Lantern->GetBoundingBox().Max.X, 50.0);
	// Must hold before the first slot is read below.
	ASSERT_EQ(Lantern->StaticMaterials.size(), 1u);
	EXPECT_NE(Lantern->StaticMaterials[0].MaterialInterface, nullptr);
}
} // namespace

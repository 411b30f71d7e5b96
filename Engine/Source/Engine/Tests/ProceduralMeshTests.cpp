/*
 * Feeds small meshes to the procedural mesh component and reads the stored sections back. Sections
 * enter either as separate vectors in API types or as ready-made streams that are moved in, and
 * both ways must end in the same stored data. Each section lives in a numbered slot, and the slots
 * below a newly used index are filled with empty sections. Stored values are turned back into API
 * types by small helpers, so that whole arrays can be compared at once. The last test puts the
 * mesh on an actor to check materials and world bounds.
 */
#include "Components/ProceduralMeshComponent.h"
#include "EngineTestHelpers.h"
#include "GameFramework/Actor.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Materials/Material.h"

#include <gtest/gtest.h>

namespace
{
// One quad facing +Z.
struct FQuad
{
	std::vector<FVector> Vertices = {FVector(0, 0, 0), FVector(100, 0, 0), FVector(100, 100, 0), FVector(0, 100, 0)};
	// Two triangles share the diagonal from corner 0 to corner 2, so four vertices give six
	// indices.
	std::vector<int32> Triangles = {0, 1, 2, 0, 2, 3};
	std::vector<FVector> Normals = std::vector<FVector>(4, FVector(0, 0, 1));
	std::vector<FVector2D> UV0 = {FVector2D(0, 0), FVector2D(1, 0), FVector2D(1, 1), FVector2D(0, 1)};
	// The red and green values are picked to land on whole bytes: 1/255 gives 1, and 0.2 x 255
	// gives 51.
	std::vector<FLinearColor> Colors = std::vector<FLinearColor>(4, FLinearColor(1.0f / 255.0f, 0.2f, 0.0f, 1.0f));
	std::vector<FProcMeshTangent> Tangents = std::vector<FProcMeshTangent>(4, FProcMeshTangent(FVector(1, 0, 0), false));
};

// A section's arrays read back in the component's API types.
std::vector<FVector> PositionsOf(const FProcMeshSection& Section)
{
	std::vector<FVector> Out;
	for (int32 Vertex = 0; Vertex < Section.NumVertices(); ++Vertex)
	{
		Out.push_back(Section.GetPosition(Vertex));
	}
	return Out;
}

std::vector<FVector> NormalsOf(const FProcMeshSection& Section)
{
	std::vector<FVector> Out;
	// Counts the stored normals and not the vertices, so a section with too few or too many of
	// them fails the comparison instead of being read past its end.
	for (int32 Vertex = 0; Vertex < static_cast<int32>(Section.TangentZ.size()); ++Vertex)
	{
		Out.push_back(Section.GetNormal(Vertex));
	}
	return Out;
}

// Goes by the vertex count, so Channel must be one that the section stores.
std::vector<FVector2D> UVsOf(const FProcMeshSection& Section, int32 Channel)
{
	std::vector<FVector2D> Out;
	for (int32 Vertex = 0; Vertex < Section.NumVertices(); ++Vertex)
	{
		Out.push_back(Section.GetUV(Channel, Vertex));
	}
	return Out;
}

TEST(ProceduralMesh, SectionsHoldWhatTheCallerBuilt)
{
	UProceduralMeshComponent* Mesh = NewObject<UProceduralMeshComponent>();
	const FQuad Quad;
	// Slot 2 is the first one used on a new mesh. Slots 0 and 1 come into being as empty sections,
	// which makes the count 3.
	Mesh->CreateMeshSection_LinearColor(2, Quad.Vertices, Quad.Triangles, Quad.Normals, Quad.UV0, Quad.Colors, Quad.Tangents, true, false);
	ASSERT_EQ(Mesh->GetNumSections(), 3);
	EXPECT_TRUE(Mesh->GetProcMeshSection(0)->IsEmpty());
	const FProcMeshSection* Section = Mesh->GetProcMeshSection(2);
	ASSERT_NE(Section, nullptr);
	EXPECT_EQ(PositionsOf(*Section), Quad.Vertices);
	EXPECT_EQ(Section->Indices.ToVector(), (std::vector<uint32>{0, 1, 2, 0, 2, 3}));
	// Exact comparison works because the normals lie on an axis, and such values come back
	// unchanged from the packed form. A slanted normal would need a tolerance.
	EXPECT_EQ(NormalsOf(*Section), Quad.Normals);
	EXPECT_EQ(UVsOf(*Section, 0), Quad.UV0);
	EXPECT_EQ(Section->GetTangent(3), Quad.Tangents[3]);
	EXPECT_TRUE(Section->bEnableCollision);
	// Linear colours become the bytes the GPU gets: 1/255 -> 1, 0.2 -> 51, without the sRGB curve.
	EXPECT_EQ(Section->Colors[0].R, 1);
	EXPECT_EQ(Section->Colors[0].G, 51);
	EXPECT_EQ(Section->Colors[0].B, 0);
	EXPECT_EQ(Section->Colors[0].A, 255);
	// The box is taken from the vertices, so the flat quad has no height: both corners have Z = 0.
	EXPECT_EQ(Section->SectionLocalBox.Min, FVector(0, 0, 0));
	EXPECT_EQ(Section->SectionLocalBox.Max, FVector(100, 100, 0));
	// The slot after the last one and a negative index both give null, unlike the empty slot 0,
	// which gives a section.
	EXPECT_EQ(Mesh->GetProcMeshSection(3), nullptr);
	EXPECT_EQ(Mesh->GetProcMeshSection(-1), nullptr);
}

TEST(ProceduralMesh, BadIndicesAndShortArraysAreMadeSafe)
{
	UProceduralMeshComponent* Mesh = NewObject<UProceduralMeshComponent>();
	const FQuad Quad;
	// A triangle naming vertex 9, one naming -1 and a dangling pair are dropped; short arrays are padded.
	Mesh->CreateMeshSection_LinearColor(0, Quad.Vertices, {0, 1, 2, 0, 9, 2, -1, 1, 2, 0, 1}, {}, {FVector2D(1, 1)}, {}, {}, false);
	const FProcMeshSection* Section = Mesh->GetProcMeshSection(0);
	ASSERT_NE(Section, nullptr);
	// Of the eleven indices, 0 1 2 stays, 0 9 2 and -1 1 2 each name a vertex outside 0 to 3, and
	// the last 0 1 is no full triangle.
	EXPECT_EQ(Section->Indices.ToVector(), (std::vector<uint32>{0, 1, 2}));
	// No normals were given, yet there is one for each of the four vertices, filled with +Z.
	// Missing tangents become +X without a flip.
	ASSERT_EQ(Section->TangentZ.size(), 4u);
	EXPECT_EQ(Section->GetNormal(3), FVector(0, 0, 1));
	EXPECT_EQ(Section->GetTangent(3), FProcMeshTangent(FVector(1, 0, 0), false));
	// The one UV given stays with vertex 0, and the other vertices get zero.
	EXPECT_EQ(Section->GetUV(0, 0), FVector2D(1, 1));
	EXPECT_EQ(Section->GetUV(0, 3), FVector2D(0, 0));
	EXPECT_TRUE(Section->UV1.empty()) << "a channel not given stores nothing";
	// Colours left out become opaque white.
	EXPECT_EQ(Section->Colors[2], FColor(255, 255, 255, 255));
}

TEST(ProceduralMesh, StreamsAreTakenAsTheyAreAndMadeSafeLikeTheVectorEntry)
{
	// Well formed: the arrays move in without a copy.
	FProcMeshSectionStreams Streams;
	// The last vertex lies at Z = -5, so the bounds must come from these positions to get the
	// right lower corner.
	Streams.Positions = {FVector3f(0, 0, 0), FVector3f(100, 0, 0), FVector3f(100, 100, -5)};
	// The fourth component of -1 in the packed vectors marks a flipped tangent, which GetTangent
	// later reports as true.
	Streams.TangentX.assign(3, FPackedNormal(0, 1, 0, -1));
	Streams.TangentZ.assign(3, FPackedNormal(0, 0, 1, -1));
	Streams.Colors.assign(3, FColor(1, 2, 3, 4));
	Streams.UV0.assign(3, FVector2f(0.5f, 0.25f));
	Streams.Indices = {0, 1, 2};
	// The address is kept before the move. Finding it again in the section proves that the buffer
	// itself changed hands.
	const FVector3f* PositionBytes = Streams.Positions.data();
	UProceduralMeshComponent* Mesh = NewObject<UProceduralMeshComponent>();
	Mesh->CreateMeshSectionFromStreams(1, std::move(Streams), true);
	const FProcMeshSection* Section = Mesh->GetProcMeshSection(1);
	ASSERT_NE(Section, nullptr);
	EXPECT_EQ(Section->Positions.data(), PositionBytes);
	// The caller's arrays are empty afterwards, so a Streams object has to be filled again before
	// it can be used for another section.
	EXPECT_TRUE(Streams.Positions.empty());
	EXPECT_TRUE(Streams.Indices.empty());
	EXPECT_TRUE(Section->bEnableCollision);
	EXPECT_EQ(Section->GetTangent(2), FProcMeshTangent(FVector(0, 1, 0), true));
	EXPECT_EQ(Section->SectionLocalBox.Min, FVector(0, 0, -5));
	EXPECT_EQ(Section->SectionLocalBox.Max, FVector(100, 100, 0));
	EXPECT_TRUE(Mesh->GetProcMeshSection(0)->IsEmpty());

	// Malformed: the same section as the vector entry makes of the same input (bad and dangling triangles
	// dropped, short arrays padded, long ones cut).
	const FQuad Quad;
	// The expected result is built through the vector entry, so the two ways in are compared with
	// each other and not only with fixed numbers.
	UProceduralMeshComponent* Reference = NewObject<UProceduralMeshComponent>();
	Reference->CreateMeshSection_LinearColor(0, Quad.Vertices, {0, 1, 2, 0, 9, 2, 3, 1, 2, 0, 1}, {FVector(0, 1, 0)}, {FVector2D(1, 1)}, {},
		{}, false);
	FProcMeshSectionStreams Bad;
	for (const FVector& Vertex : Quad.Vertices)
	{
		Bad.Positions.emplace_back(Vertex);
	}
	// One normal for four vertices. The rest must be padded just as the reference pads its own
	// single normal.
	Bad.TangentZ = {FPackedNormal(0, 1, 0, 1)};
	Bad.UV0 = {FVector2f(1, 1)};
	// Nine colours for four vertices: the extra five are cut. White is used because the reference
	// has no colours and is padded with white, so both sides end up equal.
	Bad.Colors.assign(9, FColor(255, 255, 255, 255));
	Bad.Indices = {0, 1, 2, 0, 9, 2, 3, 1, 2, 0, 1};
	Mesh->CreateMeshSectionFromStreams(0, std::move(Bad), false);
	const FProcMeshSection& Got = *Mesh->GetProcMeshSection(0);
	const FProcMeshSection& Want = *Reference->GetProcMeshSection(0);
	// 0 9 2 and the dangling 0 1 go, while 3 1 2 is valid and stays, in its original order.
	EXPECT_EQ(Got.Indices.ToVector(), (std::vector<uint32>{0, 1, 2, 3, 1, 2}));
	EXPECT_EQ(Got.Indices.ToVector(), Want.Indices.ToVector());
	// Neither side was given tangents, so this compares the padding alone.
	EXPECT_EQ(Got.TangentX.ToVector(), Want.TangentX.ToVector());
	EXPECT_EQ(Got.TangentZ.ToVector(), Want.TangentZ.ToVector());
	EXPECT_EQ(Got.UV0.ToVector(), Want.UV0.ToVector());
	EXPECT_EQ(Got.Colors.ToVector(), Want.Colors.ToVector());
	EXPECT_EQ(Got.SectionLocalBox, Want.SectionLocalBox);
	EXPECT_FALSE(Got.bEnableCollision);

	// A negative index stores nothing and still empties the caller's arrays.
	FProcMeshSectionStreams Dropped;
	Dropped.Positions.assign(3, FVector3f(1, 2, 3));
	Mesh->CreateMeshSectionFromStreams(-1, std::move(Dropped), true);
	EXPECT_TRUE(Dropped.Positions.empty());
	// Only slots 0 and 1 exist, so the call with index -1 added none.
	EXPECT_EQ(Mesh->GetNumSections(), 2);
}

TEST(ProceduralMesh, ClearingKeepsSlotsAndBumpsTheRevision)
{
	UProceduralMeshComponent* Mesh = NewObject<UProceduralMeshComponent>();
	const FQuad Quad;
	Mesh->CreateMeshSection_LinearColor(0, Quad.Vertices, Quad.Triangles, Quad.Normals, Quad.UV0, Quad.Colors, Quad.Tangents, true);
	Mesh->CreateMeshSection_LinearColor(1, Quad.Vertices, Quad.Triangles, Quad.Normals, Quad.UV0, Quad.Colors, Quad.Tangents, true);
	const uint64 Revision = Mesh->GetMeshRevision();
	// The slot is emptied but not removed, since removing it would shift section 1 to another
	// index.
	Mesh->ClearMeshSection(0);
	EXPECT_GT(Mesh->GetMeshRevision(), Revision);
	EXPECT_EQ(Mesh->GetNumSections(), 2);
	EXPECT_TRUE(Mesh->GetProcMeshSection(0)->IsEmpty());
	EXPECT_FALSE(Mesh->GetProcMeshSection(1)->IsEmpty());
	Mesh->SetMeshSectionVisible(1, false);
	EXPECT_FALSE(Mesh->IsMeshSectionVisible(1));
	// Clearing everything does remove the slots, and the count drops to 0.
	Mesh->ClearAllMeshSections();
	EXPECT_EQ(Mesh->GetNumSections(), 0);
	// No slot is left at this point. The call has to return without doing anything, and there is
	// no further check.
	Mesh->ClearMeshSection(5);
}

TEST(ProceduralMesh, MaterialsPerSectionAndBoundsFollowTheActor)
{
	FTestWorld World;
	AActor* Actor = World.World->SpawnActor<AActor>(FVector(1000, 0, 0), FRotator(0, 0, 0));
	ASSERT_NE(Actor, nullptr);
	UProceduralMeshComponent* Mesh = NewObject<UProceduralMeshComponent>(Actor);
	// The mesh takes the place of the actor's root, so moving the actor moves the mesh, and the
	// bounds checked below depend on this.
	Actor->SetRootComponent(Mesh);
	Mesh->RegisterComponent();
	const FQuad Quad;
	Mesh->CreateMeshSection_LinearColor(0, Quad.Vertices, Quad.Triangles, Quad.Normals, Quad.UV0, Quad.Colors, Quad.Tangents, true);
	UMaterial* Base = NewObject<UMaterial>();
	UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(Base, Actor);
	Mesh->SetMaterial(0, Instance);
	// Setting a null material is allowed and reads back as null.
	Mesh->SetMaterial(1, nullptr);
	EXPECT_EQ(Mesh->GetMaterial(0), Instance);
	EXPECT_EQ(Mesh->GetMaterial(1), nullptr);
	// The location is set again now that the mesh is the root, so that the mesh itself is sure to
	// be at X = 1000.
	Actor->SetActorLocation(FVector(1000, 0, 0));
	Mesh->UpdateBounds();
	// The quad spans 0 to 100, so its centre is at 50 and in the world at 1000 + 50. The extent is
	// half the size, 50.
	EXPECT_NEAR(Mesh->Bounds.Origin.X, 1050.0, 1e-6);
	EXPECT_NEAR(Mesh->Bounds.BoxExtent.Y, 50.0, 1e-6);
}
} // namespace

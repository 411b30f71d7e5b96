// The per-frame record a cluster component builds and what the proxy makes of it: sorts against std::stable_sort,
// mesh runs and per-view culling and LOD bands against brute-force recomputations, the record's words and
// transforms, bounds, material slots, the instance buffer pools, and the vertex factories' stream layouts.

#include "DynamicRHI.h"
#include "HAL/IConsoleManager.h"
#include "Materials/Material.h"
#include "MeshElementCollector.h"
#include "RHICommandList.h"
#include "RenderCommands.h"
#include "SceneView.h"
#include "TroupeClusterComponent.h"
#include "TroupeConsoleVariables.h"
#include "TroupeInstanceBuffers.h"
#include "TroupeProxy.h"
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"
#include "TroupeVertexFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <random>

namespace
{
// Members are built in declaration order, before SetUp starts the RHI, and destroyed in reverse
// after TearDown has ended it. Test must stay above Troupe and Outer above Assets, because the
// later initialisers use the earlier members.
class TroupeDynamicDataTest : public ::testing::Test
{
protected:
	void SetUp() override { RHIInit({}); }
	void TearDown() override
	{
		// The settings object outlives the fixture, so a test that forces legacy mode would
		// otherwise change the proxy mode of the tests after it.
		Settings->bForceLegacyMode = false;
		// Queued render commands must finish while the RHI still exists.
		FlushRenderingCommands();
		RHIExit();
	}

	// Clusters the instances made so far and returns the component of Handle's cluster.
	UTroupeClusterComponent* Cluster(FTroupeInstanceHandle Handle)
	{
		// Must come before the link is read: the link names the render description and the cluster
		// within it that this call assigned.
		Troupe->AssignInstancesToClusters();
		const FTroupeRenderDescLink& Link = Troupe->SOA.RenderDescLinks[static_cast<size_t>(Handle.InstanceIndex)];
		return static_cast<UTroupeClusterComponent*>(Troupe->RenderDescs[Link.RenderDescIndex].Clusters[Link.ClusterIndex].Component);
	}

	FTroupeInstanceHandle Spawn(int32 Desc, const FVector& Location, const FRotator& Rotation = FRotator::ZeroRotator,
		const FVector& Scale = FVector(1.0))
	{
		return Troupe->AllocateInstance(FTransform(Rotation, Location, Scale), Desc);
	}

	UTroupeDeveloperSettings* Settings = GetMutableDefault<UTroupeDeveloperSettings>();
	FTestOuter Outer;
	FTroupeTestWorld Test;
	ATroupeWorld* Troupe = Test.Troupe();
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());
};

// Takes its input by value, so the caller's pairs stay unsorted for the sort under test. Only
// SortKey is compared, which leaves equal keys in input order.
std::vector<FTroupeSortedInstance> StableSorted(std::vector<FTroupeSortedInstance> Pairs)
{
	std::stable_sort(Pairs.begin(), Pairs.end(),
		[](const FTroupeSortedInstance& A, const FTroupeSortedInstance& B) { return A.SortKey < B.SortKey; });
	return Pairs;
}
} // namespace

// Both radix sorts must give the same permutation as std::stable_sort. One sorts pairs, the other
// sorts an index array and a key array in step. Each item's index is its input position, so two
// equal keys that swapped places would show up.
TEST(TroupeSortTest, RadixSortsMatchStableSort)
{
	std::mt19937 Random(12345);
	// The sizes include the empty and single-item cases, and one above 65536, where an index no
	// longer fits in 16 bits.
	for (const size_t Count : {size_t(0), size_t(1), size_t(2), size_t(1000), size_t(70000)})
	{
		SCOPED_TRACE(Count);
		// Keys over the whole range and from a few values, so ties (stability) are tested too.
		for (const uint32 Range : {0xFFFFFFFFu, 7u})
		{
			std::vector<FTroupeSortedInstance> Pairs(Count);
			std::vector<uint32> Indices(Count);
			std::vector<uint32> Keys(Count);
			for (size_t Item = 0; Item < Count; ++Item)
			{
				// The small range gives only the seven keys 0 to 6 shifted left by 21, so 70000
				// items hold thousands of ties, while the low bits are zero in all of them.
				const uint32 Key = Range == 0xFFFFFFFFu ? static_cast<uint32>(Random()) : static_cast<uint32>(Random() % Range) << 21;
				Pairs[Item] = {static_cast<int32>(Item), Key};
				Indices[Item] = static_cast<uint32>(Item);
				Keys[Item] = Key;
			}
			const std::vector<FTroupeSortedInstance> Expected = StableSorted(Pairs);
			UTroupeClusterComponent::RadixSortInstanceKeys(Pairs);
			FTroupeProxy::RadixSortByDistance(Indices, Keys);
			for (size_t Item = 0; Item < Count; ++Item)
			{
				// ASSERT stops at the first mismatch; one misplaced item could otherwise report
				// tens of thousands of failures.
				ASSERT_EQ(Pairs[Item].InstanceIndex, Expected[Item].InstanceIndex) << Item;
				ASSERT_EQ(Indices[Item], static_cast<uint32>(Expected[Item].InstanceIndex)) << Item;
				ASSERT_EQ(Keys[Item], Expected[Item].SortKey) << Item;
			}
		}
	}
}

TEST_F(TroupeDynamicDataTest, OrderAndMeshRunsFollowSharedMeshes)
{
	// Meshes {0}, {0, 1}, {1}: both counters are 2, keys 2, 4, 2.
	FTroupeInstanceRenderDesc Desc = Assets.RenderParams->Data;
	for (FTroupeMeshRenderDesc& Mesh : Desc.Meshes)
	{
		// With no mesh attached by default, an instance carries exactly the meshes attached to it
		// below.
		Mesh.bAttachByDefault = false;
	}
	const int32 Index = Troupe->FindOrAddRenderDesc(Desc);
	const FTroupeInstanceHandle One = Spawn(Index, FVector(0.0));
	const FTroupeInstanceHandle Two = Spawn(Index, FVector(0.0));
	const FTroupeInstanceHandle Three = Spawn(Index, FVector(0.0));
	Troupe->InstanceAttachSubmeshByIndex(One.InstanceIndex, 0, true);
	Troupe->InstanceAttachSubmeshByIndex(Two.InstanceIndex, 0, true);
	Troupe->InstanceAttachSubmeshByIndex(Two.InstanceIndex, 1, true);
	Troupe->InstanceAttachSubmeshByIndex(Three.InstanceIndex, 1, true);
	UTroupeClusterComponent* Component = Cluster(One);
	std::unique_ptr<FTroupeDynamicData> Data = Component->BuildDynamicData(false);
	ASSERT_TRUE(Data);
	const FTroupeCluster& State = *Component->GetCluster();
	ASSERT_EQ(State.SortedInstances.size(), 3u);
	// One and Three tie on key 2 and keep their spawn order; Two follows with key 4. Mesh 0 is
	// therefore carried at positions 0 and 2, which needs two runs, and mesh 1 at positions 1 and
	// 2, which is a single run. First and Last are both inclusive.
	EXPECT_EQ(State.SortedInstances[0].InstanceIndex, One.InstanceIndex);
	EXPECT_EQ(State.SortedInstances[1].InstanceIndex, Three.InstanceIndex);
	EXPECT_EQ(State.SortedInstances[2].InstanceIndex, Two.InstanceIndex);
	ASSERT_EQ(Data->MeshRuns.size(), 2u);
	ASSERT_EQ(Data->MeshRuns[0].size(), 2u);
	EXPECT_EQ(Data->MeshRuns[0][0].First, 0);
	EXPECT_EQ(Data->MeshRuns[0][0].Last, 0);
	EXPECT_EQ(Data->MeshRuns[0][1].First, 2);
	EXPECT_EQ(Data->MeshRuns[0][1].Last, 2);
	ASSERT_EQ(Data->MeshRuns[1].size(), 1u);
	EXPECT_EQ(Data->MeshRuns[1][0].First, 1);
	EXPECT_EQ(Data->MeshRuns[1][0].Last, 2);
	// Building the record clears the cluster's dirty flag.
	EXPECT_FALSE(State.bDirty);

	// Random attachments: the runs of each mesh cover exactly the sorted positions whose instance carries it.
	std::mt19937 Random(7);
	std::vector<FTroupeInstanceHandle> Handles;
	for (int32 Item = 0; Item < 200; ++Item)
	{
		Handles.push_back(Spawn(Index, FVector(0.0)));
		for (uint8 Mesh = 0; Mesh < 2; ++Mesh)
		{
			// Each mesh is attached with a chance of one half, so some instances carry neither,
			// and no run may cover their positions.
			if (Random() % 2)
			{
				Troupe->InstanceAttachSubmeshByIndex(Handles.back().InstanceIndex, Mesh, true);
			}
		}
	}
	Data = Cluster(One)->BuildDynamicData(false);
	// Read through the component from the first part, which relies on One still being in that
	// component's cluster after the new instances were assigned.
	const FTroupeCluster& Big = *Component->GetCluster();
	for (size_t Mesh = 0; Mesh < 2; ++Mesh)
	{
		std::vector<bool> Covered(Big.SortedInstances.size(), false);
		for (const FTroupeInstanceRun& Run : Data->MeshRuns[Mesh])
		{
			// Last belongs to the run, hence the inclusive comparison.
			for (int32 Position = Run.First; Position <= Run.Last; ++Position)
			{
				Covered[static_cast<size_t>(Position)] = true;
			}
		}
		for (size_t Position = 0; Position < Big.SortedInstances.size(); ++Position)
		{
			const std::vector<uint8> Attached = Troupe->GetAttachedSubmeshes(Big.SortedInstances[Position].InstanceIndex);
			const bool bCarries = std::find(Attached.begin(), Attached.end(), static_cast<uint8>(Mesh)) != Attached.end();
			ASSERT_EQ(Covered[Position], bCarries) << "mesh " << Mesh << " position " << Position;
		}
	}
}

TEST_F(TroupeDynamicDataTest, RecordWordsAndTransformsMatchABruteForceRecomputation)
{
	struct FCase
	{
		int32 NumCustomDataFloat;
		// Words for each instance: two frame words plus the custom floats, rounded up to a
		// multiple of four. No floats need 2 words and get 4, two floats need exactly 4, and three
		// need 5 and get 8.
		size_t Stride;
	};
	// A negative count keeps room for the two frame words instead of a stride of 0.
	for (const FCase Case : {FCase{0, 4}, FCase{3, 8}, FCase{2, 4}, FCase{-5, 4}})
	{
		SCOPED_TRACE(Case.NumCustomDataFloat);
		FTroupeInstanceRenderDesc Desc = Assets.RenderParams->Data;
		Desc.NumCustomDataFloat = Case.NumCustomDataFloat;
		const int32 Index = Troupe->FindOrAddRenderDesc(Desc);
		const FTroupeInstanceHandle Scaled = Spawn(Index, FVector(100.0, 0.0, 0.0), FRotator::ZeroRotator, FVector(2.0, 1.0, 1.0));
		const FTroupeInstanceHandle Turned = Spawn(Index, FVector(-5.0, 7.0, 9.0), FRotator(20.0, 130.0, -40.0), FVector(1.0, 3.0, 0.5));
		// Different current and previous frames, so that swapped words would be noticed.
		Troupe->SOA.AnimationFrameIndices[static_cast<size_t>(Turned.InstanceIndex)] = 17;
		Troupe->SOA.PrevAnimationFrameIndices[static_cast<size_t>(Turned.InstanceIndex)] = 16;
		const float Custom[3] = {0.25f, -1.0f, 8.0f};
		// Three floats are offered whatever the description's count is. The record may carry only
		// as many as the description asks for: with a count of 2 the value 8 is left out, and with
		// 0 or -5 all three are.
		Troupe->SetCustomData(Turned.InstanceIndex, Custom, 0, 3);
		UTroupeClusterComponent* Component = Cluster(Scaled);
		std::unique_ptr<FTroupeDynamicData> Data = Component->BuildDynamicData(false);
		ASSERT_TRUE(Data);
		ASSERT_EQ(Data->GetNumInstances(), 2);
		ASSERT_EQ(Data->InstanceData.size(), 2 * Case.Stride);
		const FTroupeCluster& State = *Component->GetCluster();
		for (size_t Position = 0; Position < 2; ++Position)
		{
			const int32 Instance = State.SortedInstances[Position].InstanceIndex;
			// Instances lie back to back in sorted order, Stride words apart.
			const uint32* Words = Data->InstanceData.data() + Position * Case.Stride;
			EXPECT_EQ(Words[0], static_cast<uint32>(Troupe->SOA.AnimationFrameIndices[static_cast<size_t>(Instance)]));
			EXPECT_EQ(Words[1], static_cast<uint32>(Troupe->SOA.PrevAnimationFrameIndices[static_cast<size_t>(Instance)]));
			for (size_t Word = 2; Word < Case.Stride; ++Word)
			{
				const size_t Float = Word - 2;
				// The count is tested before Custom is indexed: with a stride of 8, Float reaches
				// 5 although Custom holds three values. Words past the count are padding and must
				// be zero.
				const float Expected = Instance == Turned.InstanceIndex && static_cast<int32>(Float) < std::max(Case.NumCustomDataFloat, 0)
					? Custom[Float]
					: 0.0f;
				// The floats are stored in the record as raw bits, so the bits are compared and
				// not a converted value.
				EXPECT_EQ(Words[Word], std::bit_cast<uint32>(Expected)) << "word " << Word;
			}
			// The reference goes through the full matrix. Its first three rows hold the scaled
			// axes and its fourth row the translation, matching TransformRows and Origin.
			const FMatrix Brute = Troupe->GetInstanceTransform(Instance).ToMatrixWithScale();
			const FRenderTransform& Row = Data->InstanceTransforms[Position];
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				EXPECT_NEAR(Row.TransformRows[Axis].X, Brute.M[Axis][0], 1e-4);
				EXPECT_NEAR(Row.TransformRows[Axis].Y, Brute.M[Axis][1], 1e-4);
				EXPECT_NEAR(Row.TransformRows[Axis].Z, Brute.M[Axis][2], 1e-4);
			}
			EXPECT_NEAR(Row.Origin.X, Brute.M[3][0], 1e-4);
			if (Instance == Scaled.InstanceIndex)
			{
				// Without rotation the expected rows are exact: the X scale of 2 belongs in the
				// first row alone.
				EXPECT_EQ(Row.TransformRows[0], FVector3f(2.0f, 0.0f, 0.0f));
				EXPECT_EQ(Row.TransformRows[1], FVector3f(0.0f, 1.0f, 0.0f));
				EXPECT_EQ(Row.Origin, FVector3f(100.0f, 0.0f, 0.0f));
			}
		}
		// Both instances are removed so that the next case starts without them.
		Troupe->DestroyInstance(Scaled);
		Troupe->DestroyInstance(Turned);
	}
}

// Recomputes the bounds by hand: the mesh box is moved by the instance's transform into a new
// axis-aligned box, whose extent and sphere radius are then doubled by BoundsScale while its
// centre stays. The yaw of 90 swaps the box's X and Y extents, so bounds that ignore rotation fail
// for a mesh that is not square.
TEST_F(TroupeDynamicDataTest, BoundsOfOneInstanceAreTheMovedMeshBoxScaledAboutItsCentre)
{
	FTroupeInstanceRenderDesc Desc = Assets.RenderParams->Data;
	Desc.BoundsScale = 2.0f;
	const int32 Index = Troupe->FindOrAddRenderDesc(Desc);
	const FTroupeInstanceHandle Handle = Spawn(Index, FVector(300.0, -20.0, 10.0), FRotator(0.0, 90.0, 0.0));
	UTroupeClusterComponent* Component = Cluster(Handle);
	const FBox Mesh = Component->CalcMeshBounds();
	ASSERT_TRUE(Mesh.IsValid);
	const FBox Moved = Mesh.TransformBy(Troupe->GetInstanceTransform(Handle.InstanceIndex));
	const FBoxSphereBounds Bounds = Component->CalcBounds(FTransform::Identity);
	EXPECT_TRUE(Bounds.Origin.Equals(Moved.GetCenter(), 1e-6));
	EXPECT_TRUE(Bounds.BoxExtent.Equals(Moved.GetExtent() * 2.0, 1e-6));
	EXPECT_NEAR(Bounds.SphereRadius, Moved.GetExtent().Size() * 2.0, 1e-6);
	Troupe->DestroyInstance(Handle);
	// The instances are not assigned to clusters again after the destroy, so the component must
	// already see the cluster as empty here.
	EXPECT_EQ(Component->CalcBounds(FTransform::Identity).SphereRadius, 0.0) << "an empty cluster has zero bounds";
}

// Slots are numbered through the description's meshes in order: the body has one, the null entry
// none, the stranger two and the hat one. That makes four slots with the hat at 3. Meshes that
// cannot be drawn must still take up their slots, or later meshes would get the wrong material.
TEST_F(TroupeDynamicDataTest, MaterialSlotsOfLaterMeshesSurviveSkippedMeshes)
{
	UMaterialInterface* BodyMaterial = NewObject<UMaterial>(Outer.Get());
	UMaterialInterface* HatMaterial = NewObject<UMaterial>(Outer.Get());
	Assets.Body->GetMaterials() = {{BodyMaterial, "Skin"}};
	Assets.Hat->GetMaterials() = {{HatMaterial, "Felt"}};
	// A mesh the collection does not know, between two it does, and a null entry.
	USkeletalMesh* Stranger = TroupeTestAssets::MakeMesh(Outer.Get(), Assets.Skeleton, {"root"}, {FTestLOD{{FTestSection{{"root"}}}}});
	Stranger->GetMaterials() = {{nullptr, "A"}, {nullptr, "B"}};
	FTroupeInstanceRenderDesc Desc = Assets.RenderParams->Data;
	// The braced list copies its elements before the assignment replaces the vector, so reading
	// the old entries 0 and 1 on the right is valid.
	Desc.Meshes = {Desc.Meshes[0], FTroupeMeshRenderDesc{}, FTroupeMeshRenderDesc{}, Desc.Meshes[1]};
	Desc.Meshes[2].Mesh = Stranger;
	Desc.Meshes[1].Mesh = nullptr;
	const int32 Index = Troupe->FindOrAddRenderDesc(Desc);
	UTroupeClusterComponent* Component = Cluster(Spawn(Index, FVector(0.0)));
	ASSERT_EQ(Component->GetNumMaterials(), 4);
	EXPECT_EQ(Component->GetMaterial(0), BodyMaterial);
	EXPECT_EQ(Component->GetMaterial(3), HatMaterial);
	EXPECT_EQ(Component->GetMaterialIndex("Felt"), 3);
	EXPECT_EQ(Component->GetMaterialIndex("Nope"), INDEX_NONE);

	const FTroupeProxy Proxy(*Component, "Test");
	// Skipped meshes keep their entries, so the proxy's list can be indexed like the
	// description's.
	ASSERT_EQ(Proxy.GetMeshes().size(), 4u);
	EXPECT_EQ(Proxy.GetMeshes()[1].MeshDefIndex, INDEX_NONE) << "a null mesh never matches";
	EXPECT_EQ(Proxy.GetMeshes()[2].MeshDefIndex, INDEX_NONE);
	EXPECT_EQ(Proxy.GetMeshes()[3].MaterialBase, 3) << "the hat keeps its own slot after the stranger's two";
}

// Runs the proxy's culling and sorting over 500 scattered instances and compares the visible
// positions and distance keys, item by item, with a direct computation from the same record.
TEST_F(TroupeDynamicDataTest, LegacyCullingAndLODBandsMatchBruteForce)
{
	// Set before the proxy is constructed below, since the proxy's mode is asserted right after.
	Settings->bForceLegacyMode = true;
	const int32 Index = Troupe->FindOrAddRenderDesc(Assets.RenderParams->Data);
	std::mt19937 Random(99);
	std::uniform_real_distribution<double> Coordinate(-60000.0, 60000.0);
	std::uniform_real_distribution<double> Scale(0.2, 4.0);
	FTroupeInstanceHandle First;
	for (int32 Item = 0; Item < 500; ++Item)
	{
		// The height is scaled down to within 3000 units, so the instances spread over a wide,
		// flat area. No expected value depends on the random positions themselves, as the brute
		// force reads them back from the record.
		const FTroupeInstanceHandle Handle = Spawn(Index, FVector(Coordinate(Random), Coordinate(Random), Coordinate(Random) * 0.05),
			FRotator(0.0, Coordinate(Random), 0.0), FVector(Scale(Random)));
		First = Item == 0 ? Handle : First;
	}
	UTroupeClusterComponent* Component = Cluster(First);
	FTroupeProxy Proxy(*Component, "Test");
	ASSERT_TRUE(Proxy.IsLegacyMode());
	Proxy.UpdateInstances_RenderThread(Component->BuildDynamicData(false));
	// The record was handed over to the proxy, so it is read from there.
	const FTroupeDynamicData& Record = *Proxy.GetDynamicData();

	FSceneViewInitOptions Options;
	Options.ViewLocation = FVector(1000.0, -2000.0, 300.0);
	Options.ViewRotation = FRotator(-10.0, 35.0, 0.0);
	Options.SizeX = 64;
	Options.SizeY = 64;
	const FSceneView View(Options);
	std::vector<uint32> Visible;
	std::vector<uint32> Distances;
	Proxy.CullAndSortInstances(View.ViewFrustum, FVector3f(Options.ViewLocation), Visible, Distances);

	// Brute force: the sphere around the scaled, moved bounds; squared float distance to the origin; stable order.
	const FVector3f Center = Proxy.GetLocalBoundsBox().GetCenter();
	const FVector3f Extent = Proxy.GetLocalBoundsBox().GetExtent();
	std::vector<std::pair<uint32, uint32>> Expected;
	for (uint32 Position = 0; Position < static_cast<uint32>(Record.GetNumInstances()); ++Position)
	{
		const FMatrix World = FMatrix(Record.InstanceTransforms[Position].ToMatrix44f());
		const FVector Where = World.TransformPosition(FVector(Center)).XYZ();
		// A sphere has one radius, so the largest axis scale is used to keep the whole scaled box
		// inside it.
		const double MaxScale =
			std::max({World.GetScaledAxis(EAxis::X).Size(), World.GetScaledAxis(EAxis::Y).Size(), World.GetScaledAxis(EAxis::Z).Size()});
		// The larger of the box's half diagonal and the proxy's own instance radius, taken before
		// scaling.
		const double Radius = std::max<double>(FVector(Extent).Size(), Proxy.GetInstanceRadius()) * MaxScale;
		if (View.ViewFrustum.IntersectSphere(Where, Radius))
		{
			const FVector3f Delta = Record.InstanceTransforms[Position].Origin - FVector3f(Options.ViewLocation);
			// The sort key is measured to the instance's origin, although culling used the moved
			// centre of the bounds. Non-negative floats order the same way as their bits read as
			// unsigned integers, 1.0f being 0x3F800000 and 2.0f 0x40000000, so an integer sort
			// gives distance order. The terms are summed in float because the keys are compared
			// for exact equality.
			Expected.emplace_back(Position, std::bit_cast<uint32>(Delta.X * Delta.X + Delta.Y * Delta.Y + Delta.Z * Delta.Z));
		}
	}
	std::stable_sort(Expected.begin(), Expected.end(), [](const auto& A, const auto& B) { return A.second < B.second; });
	// Rules out a view with next to nothing in it, for which matching results would say little.
	ASSERT_GT(Expected.size(), 3u);
	ASSERT_EQ(Visible.size(), Expected.size());
	for (size_t Item = 0; Item < Expected.size(); ++Item)
	{
		ASSERT_EQ(Visible[Item], Expected[Item].first);
		ASSERT_EQ(Distances[Item], Expected[Item].second);
	}
}

TEST_F(TroupeDynamicDataTest, LODBandsFollowDistanceScaleForcedLODAndTheMeshLODs)
{
	Settings->bForceLegacyMode = true;
	// Body has two LODs; a mesh of four stands in for a longer chain.
	FTestLOD Lod{{FTestSection{{"root", "pelvis"}}}};
	USkeletalMesh* FourLODs = TroupeTestAssets::MakeMesh(Outer.Get(), Assets.Skeleton, {"root", "pelvis"}, {Lod, Lod, Lod, Lod});
	// The collection must know the mesh before the proxy is built; otherwise the proxy would find
	// no mesh definition for it.
	Assets.Collection->Meshes.push_back(FTroupeMeshDef{FourLODs});
	FTroupeInstanceRenderDesc Desc = Assets.RenderParams->Data;
	Desc.Meshes = {FTroupeMeshRenderDesc{}};
	Desc.Meshes[0].Mesh = FourLODs;
	UTroupeClusterComponent* Component = Cluster(Spawn(Troupe->FindOrAddRenderDesc(Desc), FVector(0.0)));
	const FTroupeProxy Proxy(*Component, "Test");
	ASSERT_NE(Proxy.GetMeshes()[0].MeshDefIndex, INDEX_NONE);
	// Builds keys in the form the culling step produces: the bits of a squared float distance.
	const auto Squared = [](float Distance) { return std::bit_cast<uint32>(Distance * Distance); };
	// Sorted distances: 999, 1000, 1001, 90000.
	const std::vector<uint32> Distances = {Squared(999.0f), Squared(1000.0f), Squared(1001.0f), Squared(90000.0f)};
	FTroupeViewMeshData Bands;
	Proxy.ComputeLODs(Distances, -1, Bands);
	const FTroupeViewMeshData::FRange* Ranges = Bands.PerMesh[0].LODRanges;
	EXPECT_EQ(Ranges[0].First, 0u);
	EXPECT_EQ(Ranges[0].Count, 2u) << "999 and exactly 1000 stay in band 0";
	EXPECT_EQ(Ranges[1].First, 2u);
	EXPECT_EQ(Ranges[1].Count, 1u);
	// First counts into the sorted distances: two in band 0 and one in band 1 put the 90000 at
	// index 3.
	EXPECT_EQ(Ranges[3].First, 3u) << "band 7 merges into the mesh's last LOD";
	EXPECT_EQ(Ranges[3].Count, 1u);
	for (int32 Band = 4; Band < FTroupeViewMeshData::NumLODBands; ++Band)
	{
		EXPECT_EQ(Ranges[Band].Count, 0u);
	}

	GTroupeDistanceScale = 2.0f;
	Proxy.ComputeLODs(Distances, -1, Bands);
	EXPECT_EQ(Bands.PerMesh[0].LODRanges[0].Count, 0u) << "a scale of 2 halves the limits: 999 > 500";
	// 999, 1000 and 1001 all lie beyond 500 but still within the halved limit of band 1.
	EXPECT_EQ(Bands.PerMesh[0].LODRanges[1].Count, 3u);
	// The scale is a global, so it is reset for the calls below and for later tests.
	GTroupeDistanceScale = 1.0f;

	Proxy.ComputeLODs(Distances, 5, Bands);
	EXPECT_EQ(Bands.PerMesh[0].LODRanges[3].Count, 4u) << "a forced LOD past the mesh's LODs clamps to its last";
	EXPECT_EQ(FTroupeProxy::GetForcedLOD(false), -1);
	IConsoleManager::Get().FindConsoleVariable("r.ForceLODShadow")->Set("2");
	EXPECT_EQ(FTroupeProxy::GetForcedLOD(true), 2);
	// The shadow variable must affect only calls that pass true.
	EXPECT_EQ(FTroupeProxy::GetForcedLOD(false), -1);
	IConsoleManager::Get().FindConsoleVariable("r.ForceLODShadow")->Set("-1");

	FourLODs->SetMinLodIdx(1);
	// A second proxy is built after the minimum changed, and the checks below use that one.
	UTroupeClusterComponent* Again = Cluster(Spawn(Troupe->FindOrAddRenderDesc(Desc), FVector(0.0)));
	const FTroupeProxy Limited(*Again, "Test");
	Limited.ComputeLODs(Distances, 0, Bands);
	EXPECT_EQ(Bands.PerMesh[0].LODRanges[1].Count, 4u) << "a minimum LOD of 1 wins over a forced LOD 0";
	Limited.ComputeLODs(Distances, -1, Bands);
	EXPECT_EQ(Bands.PerMesh[0].LODRanges[0].Count, 0u);
	EXPECT_EQ(Bands.PerMesh[0].LODRanges[1].First, 0u) << "bands below the minimum merge into it";
	// 999 and 1000 move up from band 0 and join 1001. The 90000 stays in the last LOD.
	EXPECT_EQ(Bands.PerMesh[0].LODRanges[1].Count, 3u);
}

// Checks a mirrored instance in GPU-scene mode, from its scene data to its cached static batch,
// and then that the batch's run pointer still gives the old values after the proxy has received a
// newer record.
TEST_F(TroupeDynamicDataTest, GpuSceneRecordsKeepPositionsUnmirroredAndCachedRunsAlive)
{
	Assets.Body->GetMaterials() = {{nullptr, "Skin"}, {nullptr, "Cloth"}};
	FTroupeInstanceRenderDesc Desc = Assets.RenderParams->Data;
	Desc.bNegativeDeterminant = true;
	Desc.NumCustomDataFloat = 3;
	const FTroupeInstanceHandle Handle =
		Spawn(Troupe->FindOrAddRenderDesc(Desc), FVector(500.0, 250.0, 0.0), FRotator::ZeroRotator, FVector(-1.0, 1.0, 1.0));
	UTroupeClusterComponent* Component = Cluster(Handle);
	FTroupeProxy Proxy(*Component, "Test");
	ASSERT_FALSE(Proxy.IsLegacyMode());
	Proxy.UpdateInstances_RenderThread(Component->BuildDynamicData(false));
	const FInstanceSceneDataBuffers* Scene = Proxy.GetInstanceSceneDataBuffers();
	ASSERT_NE(Scene, nullptr);
	EXPECT_GT(Scene->GetPrimitiveToWorld().Determinant(), 0.0) << "the instances mirror themselves; the primitive does not";
	ASSERT_EQ(Scene->GetNumInstances(), 1);
	// Exactly the spawn location: had the primitive been mirrored as well, X would have changed
	// its sign.
	EXPECT_EQ(Scene->GetInstanceTransforms()[0].Origin, FVector3f(500.0f, 250.0f, 0.0f));
	// Two frame words and three custom floats make 5, rounded up to 8.
	EXPECT_EQ(Scene->GetNumCustomDataFloats(), 8) << "the whole word block";
	EXPECT_EQ(Scene->GetInstanceLocalBounds().size(), 1u);

	struct FRecordingPDI : FStaticPrimitiveDrawInterface
	{
		// Batches are copied by value, but the InstanceRuns pointer in their elements still points
		// at memory the proxy owns.
		std::vector<FMeshBatch> Batches;
		void DrawMesh(const FMeshBatch& Mesh, float) override { Batches.push_back(Mesh); }
	} PDI;
	Proxy.DrawStaticElements(&PDI);
	ASSERT_FALSE(PDI.Batches.empty());
	const FMeshBatchElement& Element = PDI.Batches[0].Elements[0];
	// A negative determinant flips the triangles' winding, so the batch has to cull the opposite
	// side.
	EXPECT_TRUE(PDI.Batches[0].ReverseCulling);
	ASSERT_EQ(Element.NumInstanceRuns, 1u);
	// The next record replaces the runs; the cached batch still reads the proxy's own copy.
	const uint32* Runs = Element.InstanceRuns;
	Spawn(Troupe->FindOrAddRenderDesc(Desc), FVector(0.0), FRotator::ZeroRotator, FVector(-1.0, 1.0, 1.0));
	Troupe->AssignInstancesToClusters();
	Proxy.UpdateInstances_RenderThread(Component->BuildDynamicData(false));
	// The runs are stored as first and last position, both inclusive. The new record holds two
	// instances, so a pointer into its runs could show a last position of 1, while the cached copy
	// must still read 0 and 0.
	EXPECT_EQ(Runs[0], 0u);
	EXPECT_EQ(Runs[1], 0u);
}

// Follows the records through the pool: Acquire hands one out, Recycle returns those in use and
// drops free ones that went unused for 180 frames, and Empty drops everything.
TEST(TroupeInstanceBufferPoolTest, BestFitRoundingExpiryAndEmptying)
{
	RHIInit({});
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
	TTroupeInstanceBufferPool<FTroupeTransformBufferSet> Pool;
	std::shared_ptr<FTroupeTransformBufferSet> Small = Pool.Acquire(RHICmdList, 10);
	std::shared_ptr<FTroupeTransformBufferSet> Large = Pool.Acquire(RHICmdList, 5000);
	// Counts are rounded up: 10 becomes 4096 and 5000 becomes 8192. Each element gets 16
	// data-index entries unless more are asked for.
	EXPECT_EQ(Small->Count, 4096);
	EXPECT_EQ(Large->Count, 8192);
	EXPECT_EQ(Small->DataIndexCount, 16 * 4096);
	EXPECT_NE(Small, Pool.Acquire(RHICmdList, 10)) << "two views of one frame get two records";
	// Frame numbers close to the wrap: expiry compares differences.
	const uint32 Now = 0xFFFFFF00u;
	Pool.Recycle(Now);
	// Small, Large and the unnamed third record. Recycle frees them although this test still holds
	// pointers to two of them.
	EXPECT_EQ(Pool.GetNumFree(), 3);
	// Small and the unnamed record both hold exactly 4096, whereas Large would leave half its room
	// unused. Of the two equal fits, the one created first is expected.
	EXPECT_EQ(Pool.Acquire(RHICmdList, 4096), Small) << "the record that wastes least";
	// Gives Small back with a newer frame number than the other two, which were last recycled at
	// Now. One frame later they are 180 frames old and Small is 1.
	Pool.Recycle(Now + 179);
	EXPECT_EQ(Pool.GetNumFree(), 3) << "not expired before 180 frames";
	Pool.Recycle(Now + 180);
	EXPECT_EQ(Pool.GetNumFree(), 1) << "the two untouched records expire past the wrap; the reused one stays";
	// More data-index entries than 16 per element: sized from what is asked.
	std::shared_ptr<FTroupeTransformBufferSet> Wide = Pool.Acquire(RHICmdList, 2, 100000);
	// Two elements would normally bring 16 x 4096 = 65536 entries, which is less than the 100000
	// asked for. The buffer size below follows from four bytes per entry.
	EXPECT_GE(Wide->DataIndexCount, 100000);
	EXPECT_GE(Wide->DataIndexBuffer->GetSize(), 400000u);
	Pool.Empty();
	// Wide has not been recycled and so was still in use; Empty has to drop it along with the free
	// records.
	EXPECT_EQ(Pool.GetNumFree() + Pool.GetNumInUse(), 0);
	RHIExit();
}

TEST(TroupeVertexFactoryTest, StreamLayoutsFollowInfluencesAndWidths)
{
	RHIInit({});
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
	FTestOuter Outer;
	USkeleton* Skeleton = TroupeTestAssets::MakeSkeleton(Outer.Get());
	struct FCase
	{
		// An influence count, the two component widths and the layout they must give. A
		// skin-weight vertex holds all its bone indices first and then all its weights, while the
		// separate bone index buffer holds indices only.
		int32 Influences;
		bool b16BitIndices;
		bool b16BitWeights;
		int32 Variant;
		// Influences times the index size: 4 x 1 = 4, 8 x 2 = 16 and 6 x 1 = 6.
		uint16 WeightOffset;
		// Influences times the index and weight sizes together: 4 x (1 + 2) = 12, 8 x (2 + 1) = 24
		// and 6 x (1 + 1) = 12.
		uint16 WeightStride;
		uint16 IndexStride;
		// The first stream covers four influences, so the extra indices start four index sizes in:
		// 8 bytes for 16-bit indices, 4 for 8-bit ones.
		uint16 ExtraIndexOffset;
		// The weight offset plus four weight sizes: 16 + 4 = 20 and 6 + 4 = 10.
		uint16 ExtraWeightOffset;
	};
	const FCase Cases[] = {
		// 16-bit weights, 8-bit indices, 4 influences: weights at 4, stride 12; no extra streams.
		{4, false, true, 1, 4, 12, 4, 0, 0},
		// 8 influences, 16-bit indices: extra indices 8 bytes into the 16-byte index stride.
		{8, true, false, 3, 16, 24, 16, 8, 20},
		// 6 influences: both extra streams four entries on, not half a stride.
		{6, false, false, 2, 6, 12, 6, 4, 10},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Influences);
		FTestLOD Lod{{FTestSection{{"root", "pelvis"}, 4, Case.Influences}}, Case.Influences, Case.b16BitIndices};
		USkeletalMesh* Mesh = TroupeTestAssets::MakeMesh(Outer.Get(), Skeleton, {"root", "pelvis"}, {Lod});
		FSkeletalMeshLODRenderData& Data = Mesh->GetResourceForRendering()->LODRenderData[0];
		// The test LOD is given only the influence count and the index width, so the weights are
		// initialised again here with the weight width of the case.
		Data.SkinWeightVertexBuffer.Init(4, Case.Influences, Case.b16BitIndices, Case.b16BitWeights);
		FTroupeBoneIndexVertexBuffer Bones;
		ASSERT_TRUE(Bones.Init(Case.b16BitIndices, Case.Influences, 4));
		Bones.InitResource(RHICmdList);
		// The padding exists in the GPU buffer only; GetData does not include it.
		EXPECT_EQ(Bones.VertexBuffer->GetSize(), Bones.GetData().size() + FTroupeBoneIndexVertexBuffer::PaddingBytes);
		FSkeletalMeshLODGPUData GPU(Data, "Test");
		GPU.InitResource(RHICmdList);
		FTroupeVertexFactory Factory(Case.Variant);
		// No coordinates, one, and more than the limit of four. The same factory is set up,
		// initialised and released for each count, in that order.
		for (const uint32 TexCoords : {0u, 1u, 9u})
		{
			Factory.SetupStreams(GPU, Bones, TexCoords);
			Factory.InitResource(RHICmdList);
			EXPECT_EQ(Factory.NumTexCoords, std::min(TexCoords, 4u));
			// An attribute missing from the declaration comes back as a default element, so the
			// checks below compare against defaults.
			const auto Find = [&Factory](uint8 Attribute) {
				for (const FVertexElement& Element : Factory.GetDeclaration()->GetElements())
				{
					if (Element.AttributeIndex == Attribute)
					{
						return Element;
					}
				}
				return FVertexElement();
			};
			for (uint8 Attribute = 5; Attribute <= 8; ++Attribute)
			{
				const FVertexElement UV = Find(Attribute);
				EXPECT_EQ(UV.Type, EVertexElementType::VET_Float2) << "attributes 5 to 8 always exist";
				// Eight bytes are two floats. With a single coordinate set, all four attributes
				// still read real data with that stride; only a count of 0 switches them to a
				// stride of 0, where every vertex reads the same value.
				EXPECT_EQ(UV.Stride, TexCoords == 0 ? 0 : 8) << "no coordinates: a null stream";
			}
			const FVertexElement Weights = Find(FTroupeVertexFactory::BoneWeightsAttribute);
			EXPECT_EQ(Weights.Offset, Case.WeightOffset);
			EXPECT_EQ(Weights.Stride, Case.WeightStride);
			EXPECT_EQ(Weights.Type, Case.b16BitWeights ? EVertexElementType::VET_UShort4N : EVertexElementType::VET_UByte4N);
			EXPECT_EQ(Find(FTroupeVertexFactory::BoneIndicesAttribute).Stride, Case.IndexStride);
			const FVertexElement ExtraIndices = Find(FTroupeVertexFactory::ExtraBoneIndicesAttribute);
			const FVertexElement ExtraWeights = Find(FTroupeVertexFactory::ExtraBoneWeightsAttribute);
			EXPECT_EQ(ExtraIndices.Offset, Case.ExtraIndexOffset);
			EXPECT_EQ(ExtraWeights.Offset, Case.ExtraWeightOffset);
			// A stride of 0 marks the null stream; with more than four influences the extra
			// streams must advance per vertex.
			EXPECT_EQ(ExtraIndices.Stride == 0, Case.Influences <= 4) << "the 2 and 4 variants read null extra streams";
			Factory.ReleaseResource();
		}
		GPU.ReleaseResource();
		Bones.ReleaseResource();
	}
	EXPECT_EQ(FTroupeVertexFactory::GetVariantForInfluences(0), INDEX_NONE);
	EXPECT_EQ(FTroupeVertexFactory::GetVariantForInfluences(9), INDEX_NONE);
	// In the cases above 4, 6 and 8 influences use variants 1, 2 and 3, so an odd count rounds up:
	// 7 is served by the variant for 8. Counts of 0 and 9 have none.
	EXPECT_EQ(FTroupeVertexFactory::GetVariantForInfluences(7), 3);
	RHIExit();
}

// Empty tables are valid input: Init succeeds, InitResource leaves the pointers null, and
// ReleaseResource must cope with never having had a buffer.
TEST(TroupeAnimationBufferTest, EmptyTablesCreateNoGpuBuffer)
{
	RHIInit({});
	FTroupeAnimationBuffer Table;
	ASSERT_TRUE(Table.Init(0, true));
	Table.InitResource(FRHICommandListImmediate::Get());
	EXPECT_EQ(Table.Buffer, nullptr);
	EXPECT_EQ(Table.View, nullptr);
	FTroupeBoneIndexVertexBuffer Bones;
	ASSERT_TRUE(Bones.Init(false, 4, 0));
	Bones.InitResource(FRHICommandListImmediate::Get());
	EXPECT_EQ(Bones.VertexBuffer, nullptr);
	Table.ReleaseResource();
	Bones.ReleaseResource();
	RHIExit();
}

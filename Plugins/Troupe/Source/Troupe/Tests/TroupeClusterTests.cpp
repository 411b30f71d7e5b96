/*
 * Drives the world's cluster upkeep by hand and checks which cluster and render description an
 * instance ends up in. An instance is linked to a description, and through it to a cluster that
 * has its own component. A pass first moves instances between a description and its mirrored
 * variant, then assigns them to clusters, and last removes what has been empty for too long.
 * Lifetimes and re-tiling are counted in passes, so the tests call exact numbers of them and check
 * the pass just before a change as well as the pass that makes it.
 */
#include "TroupeClusterComponent.h"
#include "TroupeConsoleVariables.h"
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
class TroupeClusterTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// These settings live in a shared default object, so they are set before and put back
		// after a test to keep one test from affecting another.
		Settings->ClusterLifeTime = 600;
		Settings->RenderDescLifetime = 60;
		InvClusterCellSize = 1.0 / 40000.0f;
	}
	void TearDown() override
	{
		Settings->ClusterLifeTime = 600;
		Settings->RenderDescLifetime = 60;
	}

	// The cluster passes of one post-actor update.
	void Pass()
	{
		// The order matters: an instance that changes its description here loses no update,
		// because the next step gives it a cluster in the same pass. Expiry comes last, after
		// assignment has refilled clusters.
		Troupe->UpdateNegativeDeterminantInstances(0.0f);
		Troupe->AssignInstancesToClusters();
		Troupe->RemoveExpiredClustersAndRenderDescs(0.0f);
	}

	FTroupeInstanceHandle Spawn(const FVector& Location, int32 Desc)
	{
		return Troupe->AllocateInstance(FTransform(FQuat::Identity, Location, FVector(1.0)), Desc);
	}

	// Looks the cluster up through the instance's current link. A pass can change that link, so
	// tests call this again after a pass instead of keeping the reference.
	const FTroupeCluster& ClusterOf(FTroupeInstanceHandle Handle) const
	{
		const FTroupeRenderDescLink& Link = Troupe->SOA.RenderDescLinks[static_cast<size_t>(Handle.InstanceIndex)];
		return Troupe->RenderDescs[Link.RenderDescIndex].Clusters[Link.ClusterIndex];
	}

	UTroupeDeveloperSettings* Settings = GetMutableDefault<UTroupeDeveloperSettings>();
	FTestOuter Outer;
	FTroupeTestWorld Test;
	ATroupeWorld* Troupe = Test.Troupe();
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());
	// Needs both Troupe and Assets, so it must stay declared after them.
	int32 Desc = Troupe->FindOrAddRenderDesc(Assets.RenderParams->Data);
};
} // namespace

TEST(TroupeClusterCellTest, CellsFloorTheScaledLocationAndSaturate)
{
	const double Inv = 1.0 / 40000.0f;
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	struct FCase
	{
		FVector Location;
		double InvCellSize;
		FIntPoint Cell;
	};
	// Floor, not truncation: -1 / 40000 belongs to cell -1. Z plays no part. NaN gives 0 on its
	// own axis while the other is still computed, 12345678 / 40000 = 308.6 giving 308. Values
	// beyond the integer range stop at its ends, and a zero inverse size puts everything in cell
	// 0.
	const FCase Cases[] = {
		{FVector(39999.0, 0.0, 0.0), Inv, FIntPoint(0, 0)},
		{FVector(40001.0, 0.0, 0.0), Inv, FIntPoint(1, 0)},
		{FVector(-1.0, 0.0, 0.0), Inv, FIntPoint(-1, 0)},
		{FVector(40000.0, -40000.0, 5.0e9), Inv, FIntPoint(1, -1)},
		{FVector(NaN, 12345678.0, 0.0), Inv, FIntPoint(0, 308)},
		{FVector(1.0e300, -1.0e300, 0.0), Inv, FIntPoint(std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min())},
		{FVector(std::numeric_limits<double>::infinity(), 0.0, 0.0), Inv, FIntPoint(std::numeric_limits<int32>::max(), 0)},
		{FVector(1.0e12, -5.0, 0.0), 0.0, FIntPoint(0, 0)},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(ATroupeWorld::ComputeClusterCell(Case.Location, Case.InvCellSize), Case.Cell) << Case.Location.ToString();
	}
}

TEST_F(TroupeClusterTest, UntiledModeKeepsOneClusterAndNeverRetiles)
{
	Troupe->ClusterMode = ETroupeClusterMode::None;
	const FTroupeInstanceHandle A = Spawn(FVector(0.0), Desc);
	const FTroupeInstanceHandle B = Spawn(FVector(900000.0, -900000.0, 0.0), Desc);
	Pass();
	// Comparing addresses shows that both instances share one cluster, although they are far
	// apart. Its key (-1, -1) is fixed and not a position.
	EXPECT_EQ(&ClusterOf(A), &ClusterOf(B));
	EXPECT_EQ(ClusterOf(A).Key, FIntPoint(-1, -1));
	ASSERT_NE(ClusterOf(A).Component, nullptr);
	EXPECT_TRUE(ClusterOf(A).Component->IsRegistered());
	// Forty passes are more than the 32 of the re-tiling period, so a counter that ran in this
	// mode would be seen.
	for (int32 Frame = 0; Frame < 40; ++Frame)
	{
		Pass();
	}
	EXPECT_EQ(Troupe->RetileFrameCounter, 0);
	EXPECT_EQ(Troupe->RenderDescs[Desc].Clusters.Num(), 1);
}

TEST_F(TroupeClusterTest, TiledModeSplitsByCellAndRegroupsOnlyEvery32Calls)
{
	Troupe->ClusterMode = ETroupeClusterMode::Tiled;
	const FTroupeInstanceHandle Left = Spawn(FVector(39999.0, 0.0, 0.0), Desc);
	const FTroupeInstanceHandle Right = Spawn(FVector(40001.0, 0.0, 0.0), Desc);
	const FTroupeInstanceHandle Back = Spawn(FVector(-1.0, 0.0, 0.0), Desc);
	Pass();
	EXPECT_EQ(ClusterOf(Left).Key, FIntPoint(0, 0));
	EXPECT_EQ(ClusterOf(Right).Key, FIntPoint(1, 0));
	EXPECT_EQ(ClusterOf(Back).Key, FIntPoint(-1, 0));
	EXPECT_NE(ClusterOf(Left).Component, ClusterOf(Right).Component);

	// Writes the location directly; 85000 / 40000 = 2.125, so the new cell is 2. The cluster link
	// does not change until the next re-tiling.
	Troupe->SOA.Locations[static_cast<size_t>(Left.InstanceIndex)] = FVector(85000.0, 0.0, 0.0);
	// One call already ran; the re-tiling runs on the 32nd.
	for (int32 Call = 2; Call < 32; ++Call)
	{
		Pass();
		ASSERT_EQ(ClusterOf(Left).Key, FIntPoint(0, 0)) << "call " << Call;
	}
	// The first pass and the thirty in the loop make 31, so this is the 32nd.
	Pass();
	EXPECT_EQ(ClusterOf(Left).Key, FIntPoint(2, 0));
	EXPECT_EQ(ClusterOf(Right).Key, FIntPoint(1, 0));
	EXPECT_TRUE(ClusterOf(Left).bDirty);
	// Every instance's stored position names itself in its cluster.
	for (const FTroupeInstanceHandle Handle : {Left, Right, Back})
	{
		const FTroupeRenderDescLink& Link = Troupe->SOA.RenderDescLinks[static_cast<size_t>(Handle.InstanceIndex)];
		// The link and the cluster's list refer to each other. Moving an instance out of a list
		// must also correct the stored index of whichever instance takes its place.
		EXPECT_EQ(ClusterOf(Handle).Instances[static_cast<size_t>(Link.IndexInCluster)], Handle.InstanceIndex);
	}
}

TEST_F(TroupeClusterTest, EmptyClustersAndUnusedDescriptionsExpireAfterTheirLifetimes)
{
	Troupe->ClusterMode = ETroupeClusterMode::None;
	const FTroupeInstanceHandle First = Spawn(FVector(0.0), Desc);
	Pass();
	Troupe->DestroyInstance(First);
	// Empty for 300 passes, refilled, emptied again: 302 further empty passes remove it (602 in all).
	for (int32 Empty = 0; Empty < 300; ++Empty)
	{
		Pass();
	}
	const FTroupeInstanceHandle Second = Spawn(FVector(0.0), Desc);
	Pass();
	Troupe->DestroyInstance(Second);
	for (int32 Empty = 1; Empty <= 302; ++Empty)
	{
		Pass();
		// Refilling the cluster does not reset its count of empty passes: 300 from before and 302
		// now reach 602, the first value at which a lifetime of 600 removes it.
		ASSERT_EQ(Troupe->RenderDescs[Desc].Clusters.Num(), Empty < 302 ? 1 : 0) << "empty pass " << Empty;
	}
	// The description had no cluster since that pass; the 62nd pass without one removes it.
	for (int32 Idle = 1; Idle <= 61; ++Idle)
	{
		Pass();
		// The pass that removed the cluster already counts as the first idle one, so 61 more make
		// 62.
		ASSERT_EQ(Troupe->RenderDescs.IsValidIndex(Desc), Idle < 61) << "idle pass " << Idle;
	}

	FTroupeInstanceRenderDesc Unused = Assets.RenderParams->Data;
	// A different seed makes this a new description, so its idle count starts at zero.
	Unused.Seed = 99;
	const int32 Fresh = Troupe->FindOrAddRenderDesc(Unused);
	for (int32 Pass62 = 1; Pass62 <= 62; ++Pass62)
	{
		Pass();
		ASSERT_EQ(Troupe->RenderDescs.IsValidIndex(Fresh), Pass62 < 62) << "pass " << Pass62;
	}
}

TEST_F(TroupeClusterTest, MirroredInstancesMoveToTheVariantAndBack)
{
	FTroupeInstanceRenderDesc Mirrorable = Assets.RenderParams->Data;
	Mirrorable.bMayHaveNegativeDeterminant = true;
	// The flag is not part of the identity: another seed keeps this entry apart from the plain one.
	Mirrorable.Seed = 5;
	const int32 Base = Troupe->FindOrAddRenderDesc(Mirrorable);
	const FTroupeInstanceHandle Handle = Spawn(FVector(0.0), Base);
	const FTroupeInstanceHandle Plain = Spawn(FVector(0.0), Desc);
	Pass();
	const auto DescOf = [this](FTroupeInstanceHandle H) {
		return Troupe->SOA.RenderDescLinks[static_cast<size_t>(H.InstanceIndex)].RenderDescIndex;
	};
	EXPECT_EQ(DescOf(Handle), Base);

	// One negative axis makes the determinant negative. Both instances get the same scale, so the
	// flag on the description is all that separates their results.
	Troupe->SOA.Scales[static_cast<size_t>(Handle.InstanceIndex)] = FVector3f(-1.0f, 1.0f, 1.0f);
	Troupe->SOA.Scales[static_cast<size_t>(Plain.InstanceIndex)] = FVector3f(-1.0f, 1.0f, 1.0f);
	Pass();
	const int32 Variant = DescOf(Handle);
	ASSERT_NE(Variant, Base);
	EXPECT_TRUE(Troupe->RenderDescs[Variant].bNegativeDeterminant);
	// The variant keeps this flag, so its instances go on being checked and can move back.
	EXPECT_TRUE(Troupe->RenderDescs[Variant].bMayHaveNegativeDeterminant);
	EXPECT_NE(ClusterOf(Handle).Component, nullptr) << "clustered in the same update";
	EXPECT_EQ(DescOf(Plain), Desc) << "without the flag an instance stays";

	// The instance is in the variant at this point. Staying there is the result that shows how NaN
	// is treated, since a positive determinant would send it back.
	Troupe->SOA.Scales[static_cast<size_t>(Handle.InstanceIndex)] = FVector3f(1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f);
	Pass();
	EXPECT_EQ(DescOf(Handle), Variant) << "a NaN determinant counts as negative";
	Troupe->SOA.Scales[static_cast<size_t>(Handle.InstanceIndex)] = FVector3f(1.0f, 1.0f, 1.0f);
	Pass();
	// It returns to the same entry, not to a new one. The base was without instances for just two
	// passes, far less than its lifetime.
	EXPECT_EQ(DescOf(Handle), Base);
}

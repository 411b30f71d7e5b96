/*
 * Checks how instances share render descriptions and what they keep per slot when descriptions
 * change. FindOrAddRenderDesc compares the identity part of a description and returns the index of
 * a stored entry, adding one if none matches. An instance links to that index and copies the
 * entry's default mesh list into its own fixed-size stretch of AttachedSubmeshes, which the attach
 * and detach calls then edit. Other tests cover the hash, cluster membership and the custom-float
 * stride, which one description can widen for the whole store.
 */
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "Materials/Material.h"
#include "Math/MathUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
class TroupeRenderDescTest : public FTroupeWorldTest
{
protected:
	// Returns a copy, so a test can change it without touching the shared asset. It lists Body at
	// index 0 and Hat at index 1, and only Body is attached by default.
	FTroupeInstanceRenderDesc BaseDesc() const { return Assets.RenderParams->Data; }

	// A description with Count meshes, every one attached by default and in group "G" for odd indices.
	FTroupeInstanceRenderDesc ManyMeshes(int32 Count) const
	{
		FTroupeInstanceRenderDesc Desc = BaseDesc();
		Desc.Meshes.clear();
		for (int32 Index = 0; Index < Count; ++Index)
		{
			FTroupeMeshRenderDesc Entry;
			// The same two meshes repeat, so entries in these descriptions can be told apart only
			// by index, not by mesh.
			Entry.Mesh = Index % 2 ? Assets.Hat : Assets.Body;
			Entry.bAttachByDefault = true;
			Entry.GroupName = Index % 2 ? "G" : "";
			Desc.Meshes.push_back(Entry);
		}
		return Desc;
	}

	std::vector<uint8> Attached(FTroupeInstanceHandle Handle) const { return Troupe->GetAttachedSubmeshes(Handle.InstanceIndex); }
};
} // namespace

TEST_F(TroupeRenderDescTest, IdentityDecidesWhichDescriptionsShareAnEntry)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FTroupeInstanceRenderDesc&)> Change;
		bool bSameEntry;
	};
	// True marks settings that identity ignores, such as names and attachment defaults. Even a
	// null override material counts as a difference, because it makes the list longer.
	const std::vector<FCase> Cases = {
		{"nothing", [](FTroupeInstanceRenderDesc&) {}, true},
		{"seed", [](FTroupeInstanceRenderDesc& D) { D.Seed = 7; }, false},
		{"custom floats", [](FTroupeInstanceRenderDesc& D) { D.NumCustomDataFloat = 1; }, false},
		{"lod distance", [](FTroupeInstanceRenderDesc& D) { D.LODDistances[3] = 1.0f; }, false},
		{"render flag", [](FTroupeInstanceRenderDesc& D) { D.bCastDynamicShadow = false; }, false},
		{"lighting channel", [](FTroupeInstanceRenderDesc& D) { D.LightingChannels.bChannel2 = true; }, false},
		{"mirrored variant", [](FTroupeInstanceRenderDesc& D) { D.bNegativeDeterminant = true; }, false},
		{"override material", [](FTroupeInstanceRenderDesc& D) { D.Meshes[0].OverrideMaterials.push_back(nullptr); }, false},
		{"mesh", [this](FTroupeInstanceRenderDesc& D) { D.Meshes[0].Mesh = Assets.Hat; }, false},
		{"may mirror", [](FTroupeInstanceRenderDesc& D) { D.bMayHaveNegativeDeterminant = true; }, true},
		{"mesh name", [](FTroupeInstanceRenderDesc& D) { D.Meshes[0].Name = "Other"; }, true},
		{"group name", [](FTroupeInstanceRenderDesc& D) { D.Meshes[1].GroupName = "Other"; }, true},
		{"attach by default", [](FTroupeInstanceRenderDesc& D) { D.Meshes[1].bAttachByDefault = true; }, true},
		{"mesh def cache", [](FTroupeInstanceRenderDesc& D) { D.MeshDefIndices = {5}; }, true},
	};
	for (const FCase& Case : Cases)
	{
		// A fresh world for each case keeps the entry count at exactly 1 or 2, free of entries
		// from earlier cases.
		FTroupeTestWorld CaseWorld;
		ATroupeWorld* CaseTroupe = CaseWorld.Troupe();
		const int32 First = CaseTroupe->FindOrAddRenderDesc(BaseDesc());
		FTroupeInstanceRenderDesc Changed = BaseDesc();
		Case.Change(Changed);
		EXPECT_EQ(CaseTroupe->FindOrAddRenderDesc(Changed) == First, Case.bSameEntry) << Case.Name;
		EXPECT_EQ(CaseTroupe->RenderDescs.Num(), Case.bSameEntry ? 1 : 2) << Case.Name;
	}

	// The first description decides the uncompared values.
	FTroupeInstanceRenderDesc Named = BaseDesc();
	Named.Meshes[0].Name = "Second";
	const int32 Index = Troupe->FindOrAddRenderDesc(BaseDesc());
	EXPECT_EQ(Troupe->FindOrAddRenderDesc(Named), Index);
	// The lookup with "Second" matched the stored entry and did not update it, so callers cannot
	// rely on names or attachment defaults of a description that was merged into an earlier one.
	EXPECT_EQ(Troupe->RenderDescs[Index].Meshes[0].Name, "Body");
}

TEST_F(TroupeRenderDescTest, RepeatedLookupsFollowEditsAndRemovals)
{
	// Creation compares with the description it found last first: an edited asset must still get its own entry,
	// and a removed entry (its index taken by another description) must not be handed out.
	const auto DescOf = [this](FTroupeInstanceHandle Handle) { return Troupe->SOA.RenderDescLinks[Slot(Handle)].RenderDescIndex; };
	UMaterialInterface* Skin = NewObject<UMaterial>(Outer.Get());
	UMaterialInterface* Cloth = NewObject<UMaterial>(Outer.Get());
	// A real material in the first mesh gives the swap and move edits below something to change
	// while the number of materials stays the same.
	Assets.RenderParams->Data.Meshes[0].OverrideMaterials = {Skin};
	const int32 Base = DescOf(Create());
	struct FEdit
	{
		const char* Name;
		std::function<void(FTroupeInstanceRenderDesc&)> Change;
	};
	// Edits in the members compared as one block, in a bitfield, in a mesh and in the collection pointer.
	const std::vector<FEdit> Edits = {
		{"seed", [](FTroupeInstanceRenderDesc& D) { D.Seed = 9; }},
		{"lod distance", [](FTroupeInstanceRenderDesc& D) { D.LODDistances[6] = 5.0f; }},
		{"custom depth flag", [](FTroupeInstanceRenderDesc& D) { D.bRenderCustomDepth = true; }},
		{"bounds scale", [](FTroupeInstanceRenderDesc& D) { D.BoundsScale = 2.0f; }},
		{"mesh", [this](FTroupeInstanceRenderDesc& D) { D.Meshes[0].Mesh = Assets.Hat; }},
		{"override material", [](FTroupeInstanceRenderDesc& D) { D.Meshes[1].OverrideMaterials.push_back(nullptr); }},
		{"override material swapped", [Cloth](FTroupeInstanceRenderDesc& D) { D.Meshes[0].OverrideMaterials[0] = Cloth; }},
		{"override material moved to the next mesh",
			[Skin](FTroupeInstanceRenderDesc& D) {
				// Both meshes together still list the same single material; only its owner
				// changes. A comparison that joined the lists without their lengths would take the
				// two descriptions for equal.
				D.Meshes[0].OverrideMaterials.clear();
				D.Meshes[1].OverrideMaterials = {Skin};
			}},
		{"screen size scale", [](FTroupeInstanceRenderDesc& D) { D.Meshes[1].LODScreenSizeScale = 0.5f; }},
		{"mesh count", [](FTroupeInstanceRenderDesc& D) { D.Meshes.pop_back(); }},
		{"collection", [](FTroupeInstanceRenderDesc& D) { D.AnimCollection = nullptr; }},
	};
	for (const FEdit& Edit : Edits)
	{
		const FTroupeInstanceRenderDesc Saved = Assets.RenderParams->Data;
		ASSERT_EQ(DescOf(Create()), Base) << Edit.Name;
		// The second creation makes sure Base is the entry found last, so the edit that follows
		// meets the shortcut and not a fresh search.
		ASSERT_EQ(DescOf(Create()), Base) << Edit.Name;
		// The asset is edited in place and keeps its address, so a shortcut that compared only the
		// asset pointer would wrongly return Base.
		Edit.Change(Assets.RenderParams->Data);
		const int32 Edited = DescOf(Create());
		EXPECT_NE(Edited, Base) << Edit.Name;
		EXPECT_TRUE(Troupe->RenderDescs[Edited].IdentityEquals(Assets.RenderParams->Data)) << Edit.Name;
		EXPECT_EQ(DescOf(Create()), Edited) << Edit.Name;
		// Undoing the edit must lead back to Base, although the entry found last is now the edited
		// one.
		Assets.RenderParams->Data = Saved;
		EXPECT_EQ(DescOf(Create()), Base) << Edit.Name;
	}
	// Eleven edits and Base make 12 entries: an edit adds one, and its repeated creation and the
	// return to Base add none.
	EXPECT_EQ(Troupe->RenderDescs.Num(), static_cast<int32>(Edits.size()) + 1);

	// Many descriptions stored after the last one was found move the stored entries; the next creation must find
	// its entry again (and read its default mesh list from where the entry is now).
	for (uint32 Seed = 100; Seed < 164; ++Seed)
	{
		FTroupeInstanceRenderDesc Other = BaseDesc();
		Other.Seed = Seed;
		Troupe->FindOrAddRenderDesc(Other);
	}
	const FTroupeInstanceHandle After = Create();
	EXPECT_EQ(DescOf(After), Base);
	const std::vector<uint8>& Default = Troupe->RenderDescs[Base].DefaultSubmeshes;
	// The length of the default list is also the stride of the per-slot lists, so the instance's
	// list starts at slot * length. The whole stretch is compared, including the part after the
	// attached meshes.
	const auto List = Troupe->SOA.AttachedSubmeshes.begin() + static_cast<std::ptrdiff_t>(Slot(After) * Default.size());
	EXPECT_EQ(std::vector<uint8>(List, List + static_cast<std::ptrdiff_t>(Default.size())), Default);

	FTroupeTestWorld Other;
	ATroupeWorld* Store = Other.Troupe();
	const int32 Removed = Store->FindOrAddRenderDesc(BaseDesc());
	// Makes the entry the one found last before it is removed, so the shortcut still points at its
	// index.
	ASSERT_EQ(Store->FindOrAddRenderDesc(BaseDesc()), Removed);
	Store->RenderDescs.RemoveAt(Removed);
	FTroupeInstanceRenderDesc Taker = BaseDesc();
	Taker.Seed = 5;
	const int32 Taken = Store->FindOrAddRenderDesc(Taker);
	// If the shortcut trusted the remembered index without comparing, this would return the entry
	// that now holds seed 5.
	const int32 Again = Store->FindOrAddRenderDesc(BaseDesc());
	EXPECT_NE(Again, Taken);
	EXPECT_EQ(Store->RenderDescs[Again].Seed, 0u);
	EXPECT_EQ(Store->RenderDescs[Taken].Seed, 5u);
	EXPECT_EQ(Store->FindOrAddRenderDesc(Taker), Taken);

	// Entries added straight to the set after a lookup primed it (no lookup in between): the next lookup still
	// names its own entry, not the last one added.
	FTroupeTestWorld Third;
	// Works on the set itself, because FindOrAddRenderDesc would do a lookup before each addition
	// and hide the case.
	FTroupeRenderDescSet& Set = Third.Troupe()->RenderDescs;
	const int32 First = Set.Add(BaseDesc());
	ASSERT_EQ(Set.FindLast(BaseDesc()), First);
	for (uint32 Seed = 1; Seed <= 64; ++Seed)
	{
		FTroupeInstanceRenderDesc Later = BaseDesc();
		Later.Seed = Seed;
		Set.Add(Later);
	}
	EXPECT_EQ(Set.FindIndex(BaseDesc()), First);
}

TEST_F(TroupeRenderDescTest, NaNSettingsStillFindTheirEntry)
{
	// NaN never equals itself; compared plainly every lookup would add another copy.
	const float NaN = std::numeric_limits<float>::quiet_NaN();
	// One floating-point setting is poisoned at a time, so a member compared with plain equality
	// fails by itself.
	for (const std::function<void(FTroupeInstanceRenderDesc&)>& Poison : std::vector<std::function<void(FTroupeInstanceRenderDesc&)>>{
			 [&](FTroupeInstanceRenderDesc& D) { D.BoundsScale = NaN; },
			 [&](FTroupeInstanceRenderDesc& D) { D.LODScale = NaN; },
			 [&](FTroupeInstanceRenderDesc& D) { D.MaxDrawDistance = NaN; },
			 [&](FTroupeInstanceRenderDesc& D) { D.Meshes[0].LODScreenSizeScale = NaN; },
			 [&](FTroupeInstanceRenderDesc& D) { D.LODDistances[0] = NaN; },
		 })
	{
		FTroupeTestWorld CaseWorld;
		ATroupeWorld* CaseTroupe = CaseWorld.Troupe();
		FTroupeInstanceRenderDesc Desc = BaseDesc();
		Poison(Desc);
		const int32 Index = CaseTroupe->FindOrAddRenderDesc(Desc);
		// With plain equality the first call and these three would leave four entries instead of
		// one.
		for (int32 Again = 0; Again < 3; ++Again)
		{
			EXPECT_EQ(CaseTroupe->FindOrAddRenderDesc(Desc), Index);
		}
		EXPECT_EQ(CaseTroupe->RenderDescs.Num(), 1);
	}
}

TEST_F(TroupeRenderDescTest, HashMixesCollectionFlagsSeedAndCustomFloats)
{
	FTroupeInstanceRenderDesc Desc = BaseDesc();
	const uint32 Base = GetTypeHash(Desc);
	Desc.Seed = 0x10;
	// The seed is XORed in unchanged, and the base seed is 0, so the difference from Base is the
	// seed itself. The tests below rely on the same property for flags and the custom-float count.
	EXPECT_EQ(GetTypeHash(Desc), Base ^ 0x10u);
	// Each setting is put back before the next is changed, so that a difference from Base has a
	// single cause.
	Desc.Seed = 0;
	Desc.bPerInstanceLocalBounds = true;
	EXPECT_EQ(GetTypeHash(Desc), Base ^ 0x1u);
	Desc.bPerInstanceLocalBounds = false;
	Desc.bRenderInMainPass = false;
	// This flag is on in the base description, so switching it off flips bit 2 just as switching
	// it on would.
	EXPECT_EQ(GetTypeHash(Desc), Base ^ (1u << 2));
	Desc.bRenderInMainPass = true;
	Desc.NumCustomDataFloat = 6;
	EXPECT_EQ(GetTypeHash(Desc), Base ^ 6u) << "the custom-float count is mixed in";
	Desc.NumCustomDataFloat = 0;
	// The collection term: the same for every other setting, different for another collection, and nothing
	// without one.
	FTroupeInstanceRenderDesc Bare = Desc;
	Bare.AnimCollection = nullptr;
	FTroupeInstanceRenderDesc Other = Desc;
	Other.AnimCollection = NewObject<UTroupeAnimCollection>(Outer.Get());
	// XOR cancels the terms both descriptions share, which leaves only what the collection
	// contributes.
	const uint32 CollectionTerm = GetTypeHash(Desc) ^ GetTypeHash(Bare);
	EXPECT_NE(CollectionTerm, 0u);
	EXPECT_NE(GetTypeHash(Other) ^ GetTypeHash(Bare), CollectionTerm);
	FTroupeInstanceRenderDesc Seeded = Desc;
	Seeded.Seed = 0x1234;
	FTroupeInstanceRenderDesc SeededBare = Bare;
	SeededBare.Seed = 0x1234;
	// Seed 0x1234 is in both hashes and cancels out, so the collection's term must come out
	// unchanged.
	EXPECT_EQ(GetTypeHash(Seeded) ^ GetTypeHash(SeededBare), CollectionTerm);
	// Defaults: channel 0 and the five default-on render flags.
	FTroupeInstanceRenderDesc Defaults;
	// Bit 8 is lighting channel 0 and bits 2 to 6 are the render flags: 0x100 | 0x7C = 0x17C.
	// Moving a flag to another bit changes the identity bits and the hash.
	EXPECT_EQ(Defaults.GetIdentityBits(), (1u << 8) | (0x1Fu << 2));
}

TEST_F(TroupeRenderDescTest, StoredEntryCachesCollectionMeshIndices)
{
	FTroupeInstanceRenderDesc Desc = BaseDesc();
	FTroupeMeshRenderDesc Missing;
	Desc.Meshes.push_back(Missing);
	FTroupeMeshRenderDesc Foreign;
	Foreign.Mesh = NewObject<USkeletalMesh>(Outer.Get());
	Desc.Meshes.push_back(Foreign);
	const int32 Index = Troupe->FindOrAddRenderDesc(Desc);
	// The cache stays parallel to Meshes: an entry without a mesh and one whose mesh is not in the
	// collection both hold INDEX_NONE instead of being left out, so later positions do not shift.
	EXPECT_EQ(Troupe->RenderDescs[Index].MeshDefIndices, (std::vector<int32>{0, 1, INDEX_NONE, INDEX_NONE}));
}

TEST_F(TroupeRenderDescTest, DefaultListHoldsAttachByDefaultMeshesUpToTheCapacity)
{
	// All 20 meshes ask to be attached, but a list has room for 15 indices and an end marker. The
	// first 15 are kept and the rest dropped without an error.
	const int32 Index = Troupe->FindOrAddRenderDesc(ManyMeshes(20));
	const FTroupeInstanceHandle Handle = Troupe->AllocateInstance(FTransform::Identity, Index);
	std::vector<uint8> Expected;
	for (uint8 Mesh = 0; Mesh < 15; ++Mesh)
	{
		Expected.push_back(Mesh);
	}
	EXPECT_EQ(Attached(Handle), Expected);
	// Reads the raw bytes, because Attached returns only the indices and would not show whether
	// the end marker is there.
	const uint8* List = Troupe->SOA.AttachedSubmeshes.data() + Handle.InstanceIndex * 16;
	EXPECT_EQ(List[15], 255);
}

TEST_F(TroupeRenderDescTest, AttachAndDetachByIndex)
{
	const FTroupeInstanceHandle Handle = Troupe->CreateInstance(FTransform::Identity, Assets.RenderParams);
	const int32 Instance = Handle.InstanceIndex;
	EXPECT_EQ(Attached(Handle), std::vector<uint8>{0});
	EXPECT_TRUE(Troupe->InstanceAttachSubmeshByIndex(Instance, 1, true));
	EXPECT_EQ(Attached(Handle), (std::vector<uint8>{0, 1}));
	// Attaching a mesh that is already attached succeeds without adding it twice, while detaching
	// one that is not attached reports false.
	EXPECT_TRUE(Troupe->InstanceAttachSubmeshByIndex(Instance, 1, true));
	EXPECT_EQ(Attached(Handle), (std::vector<uint8>{0, 1}));
	EXPECT_TRUE(Troupe->InstanceAttachSubmeshByIndex(Instance, 0, false));
	EXPECT_EQ(Attached(Handle), std::vector<uint8>{1});
	EXPECT_FALSE(Troupe->InstanceAttachSubmeshByIndex(Instance, 0, false));
	EXPECT_TRUE(Troupe->InstanceAttachSubmesh(Instance, Assets.Body, true));
	// The list keeps the order of attachment: Body has index 0 but was added last, so it stands
	// last.
	EXPECT_EQ(Attached(Handle), (std::vector<uint8>{1, 0}));
	EXPECT_FALSE(Troupe->InstanceAttachSubmesh(Instance, nullptr, true));
	EXPECT_FALSE(Troupe->InstanceAttachSubmesh(Instance, NewObject<USkeletalMesh>(Outer.Get()), true));
}

TEST_F(TroupeRenderDescTest, AttachRefusesIndicesOutsideTheMeshList)
{
	// A mesh index past the description's list would be drawn from memory that is not there, and 255 is the end
	// marker: both used to report success.
	const FTroupeInstanceHandle Handle = Troupe->CreateInstance(FTransform::Identity, Assets.RenderParams);
	// The description has two meshes, so 2 is the first index past its list. Detaching is refused
	// too, and the list must stay as it was.
	for (const uint8 Index : {uint8(2), uint8(200), uint8(254), uint8(255)})
	{
		EXPECT_FALSE(Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, Index, true)) << int(Index);
		EXPECT_FALSE(Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, Index, false)) << int(Index);
	}
	EXPECT_EQ(Attached(Handle), std::vector<uint8>{0});
	// Descriptions with more than 255 meshes can attach the first 255 and no more.
	const int32 Huge = Troupe->FindOrAddRenderDesc(ManyMeshes(300));
	const FTroupeInstanceHandle Wide = Troupe->AllocateInstance(FTransform::Identity, Huge);
	EXPECT_EQ(Attached(Wide).size(), 15u);
	EXPECT_FALSE(Troupe->InstanceAttachSubmeshByIndex(Wide.InstanceIndex, 20, true)) << "a full list";
	// Detaching one mesh frees a place, which shows that the refusal above came from the full list
	// and not from the index.
	EXPECT_TRUE(Troupe->InstanceAttachSubmeshByIndex(Wide.InstanceIndex, 14, false));
	// 254 is the highest index that can be attached, since 255 marks the end of a list.
	EXPECT_TRUE(Troupe->InstanceAttachSubmeshByIndex(Wide.InstanceIndex, 254, true));
	EXPECT_EQ(Attached(Wide).back(), 254);
}

TEST_F(TroupeRenderDescTest, MovingToAnotherDescriptionKeepsOnlyMeshesThatExist)
{
	const int32 Five = Troupe->FindOrAddRenderDesc(ManyMeshes(5));
	const FTroupeInstanceHandle Handle = Troupe->AllocateInstance(FTransform::Identity, Five);
	// Detaching and attaching mesh 0 again moves it to the end. The list then differs from the
	// default order, so a reset to the new defaults would not pass as a kept list.
	Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, 0, false);
	Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, 0, true);
	EXPECT_EQ(Attached(Handle), (std::vector<uint8>{1, 2, 3, 4, 0}));
	const int32 Three = Troupe->FindOrAddRenderDesc(ManyMeshes(3));
	Troupe->SetInstanceRenderParams(Handle.InstanceIndex, Three);
	// Meshes 3 and 4 do not exist in the smaller description and are dropped; the others close up
	// in their old order.
	EXPECT_EQ(Attached(Handle), (std::vector<uint8>{1, 2, 0}));
	EXPECT_EQ(Troupe->SOA.RenderDescLinks[Handle.InstanceIndex].RenderDescIndex, Three);
	// Unknown description indices are refused.
	Troupe->SetInstanceRenderParams(Handle.InstanceIndex, 99);
	EXPECT_EQ(Troupe->SOA.RenderDescLinks[Handle.InstanceIndex].RenderDescIndex, Three);
}

TEST_F(TroupeRenderDescTest, LeavingAClusterMovesTheLastMemberIntoTheHole)
{
	const int32 Index = Troupe->FindOrAddRenderDesc(BaseDesc());
	std::vector<FTroupeInstanceHandle> Handles;
	for (int32 Count = 0; Count < 3; ++Count)
	{
		Handles.push_back(Troupe->AllocateInstance(FTransform::Identity, Index));
	}
	// Put the three into one cluster by hand, as the clustering pass does.
	FTroupeCluster Cluster;
	Cluster.bDirty = false;
	const int32 ClusterIndex = Troupe->RenderDescs[Index].Clusters.Add(std::move(Cluster));
	for (int32 Position = 0; Position < 3; ++Position)
	{
		Troupe->RenderDescs[Index].Clusters[ClusterIndex].Instances.push_back(Handles[Position].InstanceIndex);
		// Membership is stored twice and must agree: the instance found at Instances[Position]
		// links back to the same cluster and position. Removal uses the link to find its place in
		// the list.
		Troupe->SOA.RenderDescLinks[Handles[Position].InstanceIndex] = {Index, ClusterIndex, Position};
	}
	// The three are cluster members now, and an instance belongs to either the unclustered list or
	// a cluster. Leftovers here would also break the last check of this test.
	Troupe->EmptyUnclusteredInstances();

	EXPECT_TRUE(Troupe->InstanceAttachSubmeshByIndex(Handles[2].InstanceIndex, 0, true));
	// Mesh 0 was already attached, yet the call still marks the cluster dirty.
	EXPECT_TRUE(Troupe->RenderDescs[Index].Clusters[ClusterIndex].bDirty);
	// Reset so that the next check sees only what DestroyInstance does.
	Troupe->RenderDescs[Index].Clusters[ClusterIndex].bDirty = false;

	Troupe->DestroyInstance(Handles[0]);
	// This reference is good only until the next description is stored, because that can move the
	// entries. The later check therefore looks the cluster up again.
	const FTroupeCluster& After = Troupe->RenderDescs[Index].Clusters[ClusterIndex];
	EXPECT_TRUE(After.bDirty);
	// Position 0 became free, so the last member, Handles[2], moved there instead of the whole
	// list shifting. Its link has to follow, or its own removal would later take out the wrong
	// member.
	EXPECT_EQ(After.Instances, (std::vector<int32>{Handles[2].InstanceIndex, Handles[1].InstanceIndex}));
	EXPECT_EQ(Troupe->SOA.RenderDescLinks[Handles[2].InstanceIndex].IndexInCluster, 0);

	const int32 Other = Troupe->FindOrAddRenderDesc(ManyMeshes(3));
	ASSERT_NE(Other, Index);
	// Handles[1] is the last member, so no other one has to move. It loses its cluster link and
	// waits in the unclustered list under the new description.
	Troupe->SetInstanceRenderParams(Handles[1].InstanceIndex, Other);
	EXPECT_EQ(Troupe->RenderDescs[Index].Clusters[ClusterIndex].Instances, std::vector<int32>{Handles[2].InstanceIndex});
	EXPECT_EQ(Troupe->SOA.RenderDescLinks[Handles[1].InstanceIndex].ClusterIndex, INDEX_NONE);
	EXPECT_EQ(Troupe->GetUnclusteredInstances(), std::vector<int32>{Handles[1].InstanceIndex});
}

TEST_F(TroupeRenderDescTest, RandomGroupPickNeverRepeatsAnAttachedMesh)
{
	const int32 Index = Troupe->FindOrAddRenderDesc(ManyMeshes(7));
	for (int32 Seed = 0; Seed < 20; ++Seed)
	{
		FMath::RandInit(Seed);
		const FTroupeInstanceHandle Handle = Troupe->AllocateInstance(FTransform::Identity, Index);
		// Empties the default list, which holds all seven meshes, so that only the picks below
		// decide what is attached.
		for (const uint8 Mesh : {uint8(1), uint8(3), uint8(5), uint8(0), uint8(2), uint8(4), uint8(6)})
		{
			Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, Mesh, false);
		}
		Troupe->InstanceAttachSubmeshByIndex(Handle.InstanceIndex, 3, true);
		// The group holds 1, 3 and 5, and 3 is already attached. Two picks take the other two, and
		// the third finds no free mesh and must leave the list alone.
		for (int32 Pick = 0; Pick < 3; ++Pick)
		{
			// The group is stored as "G", so this also shows that the lookup ignores case.
			Troupe->InstanceAttachRandomSubmeshByGroup(Handle.InstanceIndex, "g");
		}
		std::vector<uint8> List = Attached(Handle);
		// The pick order depends on the seed, so only the set of meshes is compared.
		std::sort(List.begin(), List.end());
		EXPECT_EQ(List, (std::vector<uint8>{1, 3, 5}));
		Troupe->DestroyInstance(Handle);
	}
}

TEST_F(TroupeRenderDescTest, MoreCustomFloatsRelayTheStoreKeepingOldValues)
{
	FTroupeInstanceRenderDesc Two = BaseDesc();
	Two.NumCustomDataFloat = 2;
	const FTroupeInstanceHandle A = Troupe->AllocateInstance(FTransform::Identity, Troupe->FindOrAddRenderDesc(Two));
	const FTroupeInstanceHandle B = Troupe->AllocateInstance(FTransform::Identity, Troupe->FindOrAddRenderDesc(Two));
	const float AValues[2] = {1, 2};
	const float BValues[2] = {3, 4};
	Troupe->SetCustomData(A.InstanceIndex, AValues, 0, 2);
	Troupe->SetCustomData(B.InstanceIndex, BValues, 0, 2);
	FTroupeInstanceRenderDesc Four = BaseDesc();
	Four.NumCustomDataFloat = 4;
	// Storing the description is enough to widen the stride for all slots, even though no instance
	// uses it yet.
	Troupe->FindOrAddRenderDesc(Four);
	ASSERT_EQ(Troupe->SOA.NumCustomDataFloats, 4);
	const std::vector<float>& Data = Troupe->SOA.CustomData;
	// With a stride of 2 the second instance's values began at offset 2; with 4 they must be moved
	// to offset 4, and the new places are filled with zeros.
	EXPECT_EQ(std::vector<float>(Data.begin(), Data.begin() + 8), (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0}));
	// The stride never shrinks, and an absurd request is capped instead of multiplying the store's memory.
	Troupe->FindOrAddRenderDesc(Two);
	EXPECT_EQ(Troupe->SOA.NumCustomDataFloats, 4);
	FTroupeInstanceRenderDesc Absurd = BaseDesc();
	Absurd.NumCustomDataFloat = 1 << 30;
	Troupe->FindOrAddRenderDesc(Absurd);
	EXPECT_EQ(Troupe->SOA.NumCustomDataFloats, 256);
	// The store holds one stride for each slot of the capacity, used or not, so a large count in
	// one description costs memory for all of them.
	EXPECT_EQ(Troupe->SOA.CustomData.size(), static_cast<size_t>(Troupe->GetCapacity()) * 256);
}

TEST_F(TroupeRenderDescTest, AddAllMeshesListsEveryCollectionMeshOnce)
{
	UTroupeRenderParams* Params = NewObject<UTroupeRenderParams>(Outer.Get());
	Params->Data.AnimCollection = Assets.Collection;
	FTroupeMeshRenderDesc Hat;
	Hat.Mesh = Assets.Hat;
	Params->Data.Meshes = {Hat};
	Params->AddAllMeshes();
	ASSERT_EQ(Params->Data.Meshes.size(), 2u);
	// Hat was listed by hand and is recognised by its mesh, so it keeps position 0 and only Body
	// is appended.
	EXPECT_EQ(Params->Data.Meshes[1].Mesh, Assets.Body);
	// A second call finds both meshes listed and must add nothing.
	Params->AddAllMeshes();
	EXPECT_EQ(Params->Data.Meshes.size(), 2u);
}

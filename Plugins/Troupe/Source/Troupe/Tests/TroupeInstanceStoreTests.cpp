/*
 * Exercises how instances are created, found and released in the store, and how the actor that
 * owns the store is obtained. An instance is a slot index plus a version: releasing a slot raises
 * its version, which invalidates old handles, and the slot is then reused. Parallel arrays share
 * the slot index and grow together, while instances outside any cluster are also kept in a
 * separate list. The lookup tests build worlds of their own, because the actor's class and submesh
 * capacity come from shared settings that must be set before it is made.
 */
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "Misc/ConfigCacheIni.h"
#include "TroupeDeveloperSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// A world class content may configure, and one that cannot be made.
class ATestTroupeWorld : public ATroupeWorld
{
	GENERATED_CLASS(ATestTroupeWorld, ATroupeWorld)
};
IMPLEMENT_CLASS(ATestTroupeWorld);
class AAbstractTroupeWorld : public ATroupeWorld
{
	GENERATED_CLASS(AAbstractTroupeWorld, ATroupeWorld)
};
// Registered like the class above, so its path can be resolved, but an abstract class cannot be
// spawned and the lookup must fall back.
IMPLEMENT_ABSTRACT_CLASS(AAbstractTroupeWorld);

namespace
{
// The versions the slot generator (seeded with 666 at every growth) hands out first.
constexpr std::array<uint32, 4> FirstVersions = {0xA71F554Du, 0xEB68C05Cu, 0x6A4CA677u, 0x4002360Eu};

class TroupeInstanceStoreTest : public FTroupeWorldTest
{
protected:
	UTroupeRenderParams* Params = Assets.RenderParams;

	// This overload hides the base fixture's Create, so tests here that need a full transform call
	// CreateInstance directly.
	FTroupeInstanceHandle Create(const FVector& Location = FVector::ZeroVector) { return FTroupeWorldTest::Create(FTransform(Location)); }
};
} // namespace

TEST_F(TroupeInstanceStoreTest, HandlesCarryTheGeneratorVersionsInSlotOrder)
{
	ASSERT_NE(Troupe, nullptr);
	EXPECT_EQ(Troupe->GetCapacity(), 256);
	for (size_t Index = 0; Index < FirstVersions.size(); ++Index)
	{
		const FTroupeInstanceHandle Handle = Create();
		EXPECT_EQ(Handle.InstanceIndex, static_cast<int32>(Index));
		EXPECT_EQ(Handle.Version, FirstVersions[Index]);
		EXPECT_TRUE(Troupe->IsValidHandle(Handle));
	}
	EXPECT_FALSE(Troupe->IsValidHandle(FTroupeInstanceHandle()));
	// Index 256 is one past the last slot, and -1 lies before the first. Both carry a version that
	// is valid for slot 0, so the range check alone has to reject them.
	EXPECT_FALSE(Troupe->IsValidHandle({256, FirstVersions[0]}));
	EXPECT_FALSE(Troupe->IsValidHandle({-1, FirstVersions[0]}));
}

TEST_F(TroupeInstanceStoreTest, GrowthDoublesAndRestartsTheGenerator)
{
	std::vector<FTroupeInstanceHandle> Handles;
	// The 257th instance no longer fits in 256 slots and forces one growth to 512.
	for (int32 Index = 0; Index < 257; ++Index)
	{
		Handles.push_back(Create());
	}
	EXPECT_EQ(Troupe->GetCapacity(), 512);
	EXPECT_EQ(Handles[256].InstanceIndex, 256);
	// The generator starts over with the same seed, so slot 256 gets the version slot 0 got. The
	// two handles still differ by index, which is why a version means nothing without its slot.
	EXPECT_EQ(Handles[256].Version, FirstVersions[0]);
	EXPECT_EQ(Troupe->SOA.Locations.size(), 512u);
	// Each slot owns a block of MaxSubmeshPerInstance + 1 entries, so this array grows by whole
	// blocks.
	EXPECT_EQ(Troupe->SOA.AttachedSubmeshes.size(), 512u * (Troupe->MaxSubmeshPerInstance + 1));
	// Slot 300 exists after the growth but was never handed out. Its links must already read as
	// unset and not as index 0, which would be a real entry.
	EXPECT_EQ(Troupe->SOA.RenderDescLinks[300].RenderDescIndex, INDEX_NONE);
	EXPECT_EQ(Troupe->SOA.HierarchyIndex[300], INDEX_NONE);
	// Growth leaves the never-used root-motion deltas zero (not identity) until a slot is allocated.
	EXPECT_EQ(Troupe->SOA.RootMotionDelta[300].GetScale3D(), FVector3f(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Troupe->SOA.RootMotionDelta[256].GetScale3D(), FVector3f(1.0f, 1.0f, 1.0f));
	EXPECT_TRUE(Troupe->SOA.Slots[300].HasAnyFlags(ETroupeInstanceFlags::Free | ETroupeInstanceFlags::Stopped));
}

TEST_F(TroupeInstanceStoreTest, ReleasedSlotComesBackWithTheNextVersion)
{
	std::vector<FTroupeInstanceHandle> Handles;
	for (int32 Index = 0; Index < 4; ++Index)
	{
		Handles.push_back(Create());
	}
	Troupe->DestroyInstance(Handles[3]);
	EXPECT_FALSE(Troupe->IsValidHandle(Handles[3]));
	EXPECT_TRUE(Troupe->SOA.Slots[3].HasAnyFlags(ETroupeInstanceFlags::Free));
	const FTroupeInstanceHandle Reused = Create();
	EXPECT_EQ(Reused.InstanceIndex, 3);
	// The version goes up when the slot is released, so the old handle is already invalid before
	// anyone reuses the slot.
	EXPECT_EQ(Reused.Version, Handles[3].Version + 1);
	EXPECT_FALSE(Troupe->IsValidHandle(Handles[3]));
	// The comparison is exact: Free must be cleared, and no flag of the previous owner may remain.
	EXPECT_EQ(Troupe->SOA.Slots[3].Flags, ETroupeInstanceFlags::Stopped);

	// Destroying a stale handle does nothing to the slot's new owner.
	Troupe->DestroyInstance(Handles[3]);
	EXPECT_TRUE(Troupe->IsValidHandle(Reused));
	// Reusing a slot does not raise the high-water mark; four slots were ever needed.
	EXPECT_EQ(Troupe->GetHighWaterMark(), 4);
}

TEST_F(TroupeInstanceStoreTest, VersionWrapsToOneNeverZero)
{
	// The version a slot gets on release: one more, except that it wraps to 1 (0 would make the zero handle
	// valid).
	struct FCase
	{
		uint32 Before;
		uint32 After;
	};
	for (const FCase& Case : std::vector<FCase>{{5u, 6u}, {0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1u}})
	{
		// Each pass releases its instance at the end, so slot 0 is the one handed out every time.
		const FTroupeInstanceHandle Handle = Create();
		ASSERT_EQ(Handle.InstanceIndex, 0);
		// Writing the version directly reaches the wrap without billions of releases. The handle
		// from Create no longer matches after this, so the destroy call below builds its own.
		Troupe->SOA.Slots[0].Version = Case.Before;
		Troupe->DestroyInstance({0, Case.Before});
		EXPECT_EQ(Troupe->SOA.Slots[0].Version, Case.After) << Case.Before;
		const FTroupeInstanceHandle Reused = Create();
		EXPECT_EQ(Reused, (FTroupeInstanceHandle{0, Case.After})) << Case.Before;
		EXPECT_FALSE(Troupe->IsValidHandle({0, Case.Before}));
		EXPECT_FALSE(Troupe->IsValidHandle({0, 0}));
		Troupe->DestroyInstance(Reused);
	}
}

TEST_F(TroupeInstanceStoreTest, NewInstanceHasNoMotionFromAPreviousFrame)
{
	const FTransform Transform(FRotator(0.0, 90.0, 0.0), FVector(10.0, 20.0, 30.0), FVector(2.0, 2.0, 2.0));
	const FTroupeInstanceHandle Handle = Troupe->CreateInstance(Transform, Params);
	const size_t Slot = static_cast<size_t>(Handle.InstanceIndex);
	// The previous transform starts out equal to the current one. Otherwise the first frame would
	// show a jump from whatever the slot held before.
	EXPECT_EQ(Troupe->SOA.PrevLocations[Slot], FVector(10.0, 20.0, 30.0));
	EXPECT_EQ(Troupe->SOA.PrevRotations[Slot], Troupe->SOA.Rotations[Slot]);
	EXPECT_EQ(Troupe->SOA.PrevScales[Slot], FVector3f(2.0f, 2.0f, 2.0f));
	EXPECT_TRUE(Troupe->GetInstanceTransform(Handle.InstanceIndex).Equals(Transform, 1e-5));
	EXPECT_EQ(Troupe->GetUnclusteredInstances(), std::vector<int32>{Handle.InstanceIndex});
	Troupe->DestroyInstance(Handle);
	EXPECT_TRUE(Troupe->GetUnclusteredInstances().empty());
	EXPECT_EQ(Troupe->SOA.RenderDescLinks[Slot].RenderDescIndex, INDEX_NONE);
}

TEST_F(TroupeInstanceStoreTest, LeavingTheUnclusteredListMovesItsLastEntryIntoTheHole)
{
	const FTroupeInstanceHandle A = Create();
	const FTroupeInstanceHandle B = Create();
	const FTroupeInstanceHandle C = Create();
	Troupe->DestroyInstance(A);
	// The list was A, B, C. The last entry, C, moves into A's place, giving C, B; removing B, now
	// the last entry, then moves nothing.
	EXPECT_EQ(Troupe->GetUnclusteredInstances(), (std::vector<int32>{C.InstanceIndex, B.InstanceIndex}));
	Troupe->DestroyInstance(B);
	EXPECT_EQ(Troupe->GetUnclusteredInstances(), std::vector<int32>{C.InstanceIndex});
	const FTroupeInstanceHandle D = Create();
	EXPECT_EQ(Troupe->GetUnclusteredInstances(), (std::vector<int32>{C.InstanceIndex, D.InstanceIndex}));
	// C and D stay alive but are no longer listed, so destroying C must cope with an instance that
	// has no place in the list.
	Troupe->EmptyUnclusteredInstances();
	Troupe->DestroyInstance(C);
	EXPECT_EQ(Troupe->GetUnclusteredInstances(), std::vector<int32>{});
}

TEST_F(TroupeInstanceStoreTest, NullRenderParamsCreateNothing)
{
	EXPECT_EQ(Troupe->CreateInstance(FTransform::Identity, nullptr), FTroupeInstanceHandle());
	// The refusal comes before any slot is taken, so the store is left untouched.
	EXPECT_EQ(Troupe->GetHighWaterMark(), 0);
}

TEST_F(TroupeInstanceStoreTest, RemoveInvalidHandlesWithAndWithoutOrder)
{
	const FTroupeInstanceHandle A = Create();
	const FTroupeInstanceHandle B = Create();
	const FTroupeInstanceHandle C = Create();
	Troupe->DestroyInstance(B);

	struct FCase
	{
		std::vector<FTroupeInstanceHandle> Input;
		bool bMaintainOrder;
		std::vector<FTroupeInstanceHandle> Expected;
	};
	// Without order, the last entry fills the hole: in B, A, C the C replaces B and gives C, A.
	// With order, the rest moves up and gives A, C. For B, B the entry moved into the hole is
	// itself invalid, so it has to be checked again.
	const std::vector<FCase> Cases = {
		{{A, B, C}, false, {A, C}},
		{{B, A, C}, false, {C, A}},
		{{B, A, C}, true, {A, C}},
		{{B, B}, false, {}},
		{{A, FTroupeInstanceHandle(), C}, true, {A, C}},
	};
	for (const FCase& Case : Cases)
	{
		std::vector<FTroupeInstanceHandle> Handles = Case.Input;
		Troupe->RemoveInvalidHandles(Case.bMaintainOrder, Handles);
		EXPECT_EQ(Handles, Case.Expected);
	}
}

TEST_F(TroupeInstanceStoreTest, CustomDataWritesOnlyPositionsInsideTheStride)
{
	UTroupeRenderParams* WithFloats = NewObject<UTroupeRenderParams>(Outer.Get());
	WithFloats->Data = Params->Data;
	WithFloats->Data.NumCustomDataFloat = 4;
	const FTroupeInstanceHandle Handle = Troupe->CreateInstance(FTransform::Identity, WithFloats);
	ASSERT_EQ(Troupe->SOA.NumCustomDataFloats, 4);
	// This points straight into the store's array, so no instance may be created while it is in
	// use: growth could move the data.
	const float* Block = Troupe->SOA.CustomData.data() + Handle.InstanceIndex * 4;

	struct FCase
	{
		int32 Offset;
		int32 Count;
		std::array<float, 4> Expected;
	};
	// Offset is the position where the first value lands. At 3 only the value 1 fits; at -2 the
	// values 1 and 2 fall before the block, so 3 and 4 land on positions 0 and 1.
	const std::vector<FCase> Cases = {
		{0, 4, {1, 2, 3, 4}},
		{3, 4, {0, 0, 0, 1}},
		{-2, 4, {3, 4, 0, 0}},
		{4, 4, {0, 0, 0, 0}},
		// Offsets near the int32 limits must not wrap into the block.
		{INT32_MAX, 4, {0, 0, 0, 0}},
		{INT32_MIN, 4, {0, 0, 0, 0}},
		{2, 0, {0, 0, 0, 0}},
	};
	const float Values[4] = {1, 2, 3, 4};
	for (const FCase& Case : Cases)
	{
		const float Zero[4] = {0, 0, 0, 0};
		// Clears the block first, so that each case shows only its own writes.
		Troupe->SetCustomData(Handle.InstanceIndex, Zero, 0, 4);
		Troupe->SetCustomData(Handle.InstanceIndex, Values, Case.Offset, Case.Count);
		EXPECT_EQ((std::array<float, 4>{Block[0], Block[1], Block[2], Block[3]}), Case.Expected) << "offset " << Case.Offset;
	}
}

TEST_F(TroupeInstanceStoreTest, UserObjectsAreSizedOnFirstUseAndGrowWithTheStore)
{
	const FTroupeInstanceHandle Handle = Create();
	// The array stays empty until the first object is set, so stores that never use it pay nothing
	// for it.
	EXPECT_TRUE(Troupe->SOA.UserObjects.empty());
	UObject* Object = NewObject<UTroupeTestOuter>(Outer.Get());
	Troupe->SetUserObject(Handle.InstanceIndex, Object);
	EXPECT_EQ(Troupe->SOA.UserObjects.size(), 256u);
	// Brings the total to 300 instances, which forces a growth to 512 and must carry the stored
	// object over.
	for (int32 Index = 1; Index < 300; ++Index)
	{
		Create();
	}
	EXPECT_EQ(Troupe->SOA.UserObjects.size(), 512u);
	EXPECT_EQ(Troupe->SOA.UserObjects[0].Get(), Object);
	// The store does not keep the object alive: once it is destroyed, the entry reads as null.
	Object->ConditionalBeginDestroy();
	EXPECT_EQ(Troupe->SOA.UserObjects[0].Get(), nullptr);
	Troupe->DestroyInstance(Handle);
	// A reference is stale when it once pointed to an object that is now gone. Releasing the
	// instance must reset the entry, not leave the dead reference for the slot's next owner.
	EXPECT_FALSE(Troupe->SOA.UserObjects[0].IsStale());
}

TEST_F(TroupeInstanceStoreTest, EndPlayDestroysEveryLiveInstance)
{
	std::vector<FTroupeInstanceHandle> Handles;
	for (int32 Index = 0; Index < 5; ++Index)
	{
		Handles.push_back(Create());
	}
	// Leaves a free slot between live ones, so the teardown has to pass over it and go on to the
	// rest.
	Troupe->DestroyInstance(Handles[1]);
	Troupe->EndPlay(EEndPlayReason::Destroyed);
	for (const FTroupeInstanceHandle& Handle : Handles)
	{
		EXPECT_FALSE(Troupe->IsValidHandle(Handle));
	}
	EXPECT_EQ(Troupe->GetNumInstances(), 0);
	EXPECT_EQ(Troupe->RenderDescs.Num(), 0);
	EXPECT_TRUE(Troupe->GetUnclusteredInstances().empty());
}

TEST(TroupeWorldLookupTests, OnlyGameAndPlayWorldsGetATroupeWorld)
{
	for (const EWorldType::Type Type : {EWorldType::Game, EWorldType::PIE, EWorldType::Editor, EWorldType::EditorPreview})
	{
		FTroupeTestWorld Test(Type);
		const bool bSupported = Type == EWorldType::Game || Type == EWorldType::PIE;
		// Without the create argument the lookup only searches, so even a supported world yields
		// null at first.
		EXPECT_EQ(ATroupeWorld::Get(Test.World, false), nullptr);
		ATroupeWorld* Created = ATroupeWorld::Get(Test.World, true);
		EXPECT_EQ(Created != nullptr, bSupported) << LexToString(Type);
		if (Created != nullptr)
		{
			EXPECT_TRUE(Created->HasAnyFlags(RF_Transient));
			EXPECT_EQ(ATroupeWorld::Get(Test.World, false), Created);
			// The spawned actor is remembered in the world's subsystem, which is how later lookups
			// return the same one.
			EXPECT_EQ(Test.World->GetSubsystem<UTroupeWorldSubsystem>()->PrimaryInstance.Get(), Created);
		}
	}
	EXPECT_EQ(ATroupeWorld::Get(nullptr, true), nullptr);
}

TEST(TroupeWorldLookupTests, FindsAnExistingWorldActorBeforeSpawning)
{
	FTroupeTestWorld Test;
	// Spawned directly and not through Get, so the lookup has to discover an actor it did not
	// create.
	ATroupeWorld* Placed = Test.World->SpawnActor<ATroupeWorld>();
	EXPECT_EQ(ATroupeWorld::Get(Test.World, true), Placed);
	// Once it is gone the subsystem forgets it instead of handing out a destroyed actor.
	Placed->Destroy();
	ATroupeWorld* Replacement = ATroupeWorld::Get(Test.World, true);
	EXPECT_NE(Replacement, nullptr);
	EXPECT_NE(Replacement, Placed);
}

TEST(TroupeWorldLookupTests, SpawnsTheConfiguredClassOrFallsBack)
{
	UTroupeDeveloperSettings* Settings = GetMutableDefault<UTroupeDeveloperSettings>();
	// The settings object is the class default, shared by the whole process, so the old value is
	// put back at the end of the test.
	const std::string Saved = Settings->TroupeWorldClass;
	struct FCase
	{
		std::string ClassPath;
		UClass* Expected;
	};
	// A class can be named by its full path or by its short name. A class that does not exist, is
	// no kind of ATroupeWorld or is abstract gives the base class, so a wrong setting still leaves
	// a working world.
	const std::vector<FCase> Cases = {
		{"/Script/Troupe.TroupeWorld", ATroupeWorld::StaticClass()},
		{"/Script/TroupeTests.TestTroupeWorld", ATestTroupeWorld::StaticClass()},
		{"TestTroupeWorld", ATestTroupeWorld::StaticClass()},
		{"", ATroupeWorld::StaticClass()},
		{"/Script/Troupe.NoSuchClass", ATroupeWorld::StaticClass()},
		{"/Script/Engine.Actor", ATroupeWorld::StaticClass()},
		{"/Script/TroupeTests.AbstractTroupeWorld", ATroupeWorld::StaticClass()},
	};
	for (const FCase& Case : Cases)
	{
		Settings->TroupeWorldClass = Case.ClassPath;
		// Every case needs a new world, since an actor that already exists would be returned and
		// the setting never consulted.
		FTroupeTestWorld Test;
		ATroupeWorld* Created = Test.Troupe();
		ASSERT_NE(Created, nullptr) << Case.ClassPath;
		EXPECT_EQ(Created->GetClass(), Case.Expected) << Case.ClassPath;
	}
	Settings->TroupeWorldClass = Saved;
}

TEST(TroupeWorldLookupTests, SubmeshCapacityComesFromTheSettingsAtConstructionClamped)
{
	UTroupeDeveloperSettings* Settings = GetMutableDefault<UTroupeDeveloperSettings>();
	const uint32 Saved = Settings->MaxSubmeshPerInstance;
	struct FCase
	{
		uint32 Setting;
		uint32 Expected;
	};
	// The usable range is 1 to 254: 0 is raised to 1, and 255 or 100000 is lowered to 254.
	for (const FCase& Case : std::vector<FCase>{{15, 15}, {1, 1}, {254, 254}, {0, 1}, {255, 254}, {100000, 254}})
	{
		// Has to be set before the world actor is made, because the value is copied during
		// construction and sizes the submesh array. A setting of 15 gives 256 * 16 = 4096 entries.
		Settings->MaxSubmeshPerInstance = Case.Setting;
		FTroupeTestWorld Test;
		ATroupeWorld* Troupe = Test.Troupe();
		EXPECT_EQ(Troupe->MaxSubmeshPerInstance, Case.Expected) << Case.Setting;
		EXPECT_EQ(Troupe->SOA.AttachedSubmeshes.size(), 256u * (Case.Expected + 1));
		// A world actor made earlier keeps what it copied.
		Settings->MaxSubmeshPerInstance = 7;
		EXPECT_EQ(Troupe->MaxSubmeshPerInstance, Case.Expected);
	}
	Settings->MaxSubmeshPerInstance = Saved;
}

TEST(TroupeWorldLookupTests, SettingsReadTheTroupeSectionOfTheGameConfig)
{
	FConfigCacheIni::Get().LoadFromString("Game",
		"[Troupe]\nMaxTransitionGenerationPerFrame=12\nClusterLifeTime=7\nMaxSubmeshPerInstance=3\nClusterMode=Tiled\n"
		"TroupeWorldClass=/Script/Troupe.TroupeWorld\nbForceLegacyMode=True\nRenderDescLifetime=-5\n");
	// A new object is made after the text is loaded, so that it picks up these values; changing
	// the shared default object would affect other tests.
	UTroupeDeveloperSettings* Settings = NewObject<UTroupeDeveloperSettings>();
	EXPECT_EQ(Settings->MaxTransitionGenerationPerFrame, 12);
	EXPECT_EQ(Settings->ClusterLifeTime, 7u);
	EXPECT_EQ(Settings->MaxSubmeshPerInstance, 3u);
	EXPECT_EQ(Settings->ClusterMode, ETroupeClusterMode::Tiled);
	EXPECT_EQ(Settings->TroupeWorldClass, "/Script/Troupe.TroupeWorld");
	EXPECT_TRUE(Settings->bForceLegacyMode);
	// A value outside the setting's range keeps the default.
	EXPECT_EQ(Settings->RenderDescLifetime, 60u);
	Settings->ConditionalBeginDestroy();
	FConfigCacheIni::Get().LoadFromString("Game", "");
}

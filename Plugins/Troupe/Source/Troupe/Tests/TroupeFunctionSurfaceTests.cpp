// The static functions content calls: one table of neutral results for every function over a null context, a world
// without Troupe, and a stale handle whose slot now holds another instance (which must come out untouched); then
// the edge cases of the individual functions.

#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "GameFramework/Pawn.h"
#include "SkeletalMeshComponent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using S = UTroupeWorldSubsystem;

namespace
{
// Everything a function could change about one instance, to compare before and after.
struct FSnapshot
{
	FTransform Transform;
	uint32 Flags = 0;
	int32 Frame = 0;
	float Time = 0.0f;
	UAnimSequenceBase* Animation = nullptr;
	std::vector<uint8> Submeshes;
	int32 RenderDesc = INDEX_NONE;
	UObject* UserObject = nullptr;
	// The counts from here on cover the whole Troupe world, not just this instance, so an entry
	// wrongly added for another instance also makes two snapshots differ.
	size_t Timers = 0;
	size_t Lifespans = 0;
	int32 HierarchyEntries = 0;
	size_t Ties = 0;

	// Copies the values out of the store, so later calls cannot alter a snapshot already taken.
	// Index is used without a check and must belong to a live instance.
	static FSnapshot Take(const ATroupeWorld& Troupe, int32 Index)
	{
		const size_t Slot = static_cast<size_t>(Index);
		FSnapshot Result;
		Result.Transform = Troupe.GetInstanceTransform(Index);
		Result.Flags = Troupe.SOA.Slots[Slot].Flags;
		Result.Frame = Troupe.SOA.AnimationFrameIndices[Slot];
		Result.Time = Troupe.SOA.AnimStates[Slot].Time;
		Result.Animation = Troupe.SOA.Animations[Slot].Get();
		Result.Submeshes = Troupe.GetAttachedSubmeshes(Index);
		Result.RenderDesc = Troupe.SOA.RenderDescLinks[Slot].RenderDescIndex;
		// The user object array stays empty until an object is stored, so it must not be indexed
		// before that.
		Result.UserObject = Troupe.SOA.UserObjects.empty() ? nullptr : Troupe.SOA.UserObjects[Slot].Get();
		Result.Timers = Troupe.TimerMap.size();
		Result.Lifespans = Troupe.LifeSpanMap.size();
		Result.HierarchyEntries = Troupe.Hierarchy.Num();
		Result.Ties = Troupe.DynamicPosTiedMap.size();
		return Result;
	}
	// Compares exactly, floats and transform included. That works because no frame is run between
	// the two snapshots, so playback and timers have no reason to move.
	bool operator==(const FSnapshot& Other) const
	{
		return Transform.Equals(Other.Transform, 0.0) && Flags == Other.Flags && Frame == Other.Frame && Time == Other.Time &&
			Animation == Other.Animation && Submeshes == Other.Submeshes && RenderDesc == Other.RenderDesc &&
			UserObject == Other.UserObject && Timers == Other.Timers && Lifespans == Other.Lifespans &&
			HierarchyEntries == Other.HierarchyEntries && Ties == Other.Ties;
	}
};

// Uses zero tolerance because the neutral result is the identity itself, not a computed transform
// that happens to come close.
bool IsIdentity(const FTransform& Transform)
{
	return Transform.Equals(FTransform::Identity, 0.0);
}

// Supplies the arguments the table passes to the functions. They are usable in themselves, so that
// a refusal comes from the context or the handle and not from a bad argument.
class TroupeFunctionSurfaceTest : public FTroupeWorldTest
{
protected:
	UWorld* World = Test.World;
	// Has no mesh and is not registered: the table only needs a pointer that a refused bind must
	// not tie and a refused unbind must hand back unchanged.
	USkeletalMeshComponent* Component = NewObject<USkeletalMeshComponent>(Outer.Get());
	// Differs from Outer.Get(), which the occupant carries as its user object, so a
	// TroupeSetUserObject that got through would change the snapshot.
	UObject* Payload = NewObject<UTroupeTestOuter>(Outer.Get());

	FTroupeAnimPlayParams Walk() const
	{
		FTroupeAnimPlayParams Params;
		Params.Animation = Assets.Walk;
		// With no transition time the switch to Walk needs no blend from an earlier pose.
		Params.TransitionDuration = 0.0f;
		return Params;
	}
};

// One row of the table. A function without a result to check returns true from its lambda and is
// judged by the snapshot comparison alone.
struct FCall
{
	const char* Name;
	// Calls the function with the given context and handle; true when its result is the neutral one.
	std::function<bool(const UObject*, FTroupeInstanceHandle)> Run;
};
} // namespace

TEST_F(TroupeFunctionSurfaceTest, EveryFunctionGivesItsNeutralResultForInvalidInput)
{
	UTroupeRenderParams* Params = Assets.RenderParams;
	FTroupeGeneralDynamicDelegate NoCallback;
	FTroupeInstanceRenderDesc OtherDesc = Params->Data;
	// Makes the description differ from the one the occupant uses, so that setting it would be a
	// real change.
	OtherDesc.Seed = 77;
	// The lambdas with [&] refer to locals of this test and to the fixture, so the table must not
	// outlive the test body.
	const std::vector<FCall> Calls = {
		{"SetRootMotionParams",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::SetRootMotionParams(C, H, true, true);
				return true;
			}},
		{"Troupe_AttachAllMeshGroups",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_AttachAllMeshGroups(C, H);
				return true;
			}},
		{"Troupe_AttachMesh",
			[&](const UObject* C, FTroupeInstanceHandle H) { return !S::Troupe_AttachMesh(C, H, Assets.Hat, "", -1, true); }},
		{"Troupe_AttachMesh by name",
			[](const UObject* C, FTroupeInstanceHandle H) { return !S::Troupe_AttachMesh(C, H, nullptr, "Hat", -1, true); }},
		{"Troupe_AttachMeshes",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_AttachMeshes(C, H, {Assets.Hat}, true);
				return true;
			}},
		{"Troupe_AttachRandomhMeshByGroup",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_AttachRandomhMeshByGroup(C, H, "Hats");
				return true;
			}},
		{"Troupe_ClearTimer",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_ClearTimer(C, H);
				return true;
			}},
		{"Troupe_DestroyInstance",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_DestroyInstance(C, H);
				return true;
			}},
		{"Troupe_DestroyInstances",
			[](const UObject* C, FTroupeInstanceHandle H) {
				// Passes the same handle twice, so a batch with duplicates is covered as well.
				S::Troupe_DestroyInstances(C, {H, H});
				return true;
			}},
		{"Troupe_DetachMeshes",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_DetachMeshes(C, H);
				return true;
			}},
		{"Troupe_GetAnimCollection",
			[](const UObject* C, FTroupeInstanceHandle H) { return S::Troupe_GetAnimCollection(C, H) == nullptr; }},
		{"Troupe_GetCustomDataFloat",
			[](const UObject* C, FTroupeInstanceHandle H) { return S::Troupe_GetCustomDataFloat(C, H, 0) == 0.0f; }},
		{"Troupe_PlayAnimation", [&](const UObject* C, FTroupeInstanceHandle H) { return S::Troupe_PlayAnimation(C, H, Walk()) == -1.0f; }},
		{"Troupe_SetCustomDataFloat4",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_SetCustomDataFloat4(C, H, 0, FVector4f(1, 2, 3, 4));
				return true;
			}},
		{"Troupe_SetLifespan",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_SetLifespan(C, H, 0.0f);
				return true;
			}},
		{"Troupe_SetRenderDesc",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_SetRenderDesc(C, H, OtherDesc);
				return true;
			}},
		{"Troupe_SetRenderParam",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_SetRenderParam(C, H, Params);
				return true;
			}},
		{"Troupe_SetTimer",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				S::Troupe_SetTimer(C, H, 1.0f, true, true, NoCallback, "T", nullptr);
				return true;
			}},
		{"TroupeAttachChild as child",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				// The new instance is a valid parent, which leaves H or the context as the only
				// reason to refuse. Every run creates one, five per row, and they stay alive.
				S::TroupeAttachChild(C, Create(), H, "", FTransform::Identity);
				return true;
			}},
		{"TroupeAttachChild as parent",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				S::TroupeAttachChild(C, H, Create(), "", FTransform::Identity);
				return true;
			}},
		{"TroupeBindToComponent",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				S::TroupeBindToComponent(C, H, Component, 5, true);
				return true;
			}},
		{"TroupeDetachFromParent",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::TroupeDetachFromParent(C, H);
				return true;
			}},
		{"TroupeEnableDynamicPose",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::TroupeEnableDynamicPose(C, H, true);
				return true;
			}},
		{"TroupeGetBoundComponent", [](const UObject* C, FTroupeInstanceHandle H) { return S::TroupeGetBoundComponent(C, H) == nullptr; }},
		{"TroupeGetChildren",
			[](const UObject* C, FTroupeInstanceHandle H) {
				// Starts with a made-up entry to show that a refused call neither clears the array
				// nor appends to it.
				std::vector<FTroupeInstanceHandle> Children{{9, 9}};
				S::TroupeGetChildren(C, H, Children);
				return Children == std::vector<FTroupeInstanceHandle>{{9, 9}};
			}},
		{"TroupeGetParent", [](const UObject* C, FTroupeInstanceHandle H) { return S::TroupeGetParent(C, H) == FTroupeInstanceHandle(); }},
		{"TroupeGetSocketTransform",
			[](const UObject* C, FTroupeInstanceHandle H) { return IsIdentity(S::TroupeGetSocketTransform(C, H, "head", nullptr, true)); }},
		{"TroupeGetTransform", [](const UObject* C, FTroupeInstanceHandle H) { return IsIdentity(S::TroupeGetTransform(C, H)); }},
		{"TroupeGetUserObject",
			[](const UObject* C, FTroupeInstanceHandle H) {
				// Starts as Valid, so the test passes only if the function itself writes NotValid
				// on refusal.
				ETroupeValidity Result = ETroupeValidity::Valid;
				return S::TroupeGetUserObject(C, H, nullptr, Result) == nullptr && Result == ETroupeValidity::NotValid;
			}},
		{"TroupeIsChildOf", [&](const UObject* C, FTroupeInstanceHandle H) { return !S::TroupeIsChildOf(C, H, H); }},
		{"TroupeSetTransform",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::TroupeSetTransform(C, H, FTransform(FVector(1, 2, 3)), false);
				return true;
			}},
		{"TroupeSetTransform relative",
			[](const UObject* C, FTroupeInstanceHandle H) {
				S::TroupeSetTransform(C, H, FTransform(FVector(1, 2, 3)), true);
				return true;
			}},
		{"TroupeSetUserObject",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				S::TroupeSetUserObject(C, H, Payload);
				return true;
			}},
		{"TroupeUnbindFromComponent",
			[&](const UObject* C, FTroupeInstanceHandle H) {
				// Both outputs hold recognisable values and must keep them. This differs from a
				// valid handle without a binding, where the function writes null and -1.
				USkeletalMeshComponent* Out = Component;
				int32 UserData = 42;
				S::TroupeUnbindFromComponent(C, H, false, Out, UserData);
				return Out == Component && UserData == 42;
			}},
	};

	// The slot of a destroyed instance, now holding another one that plays, carries a hat, a parent, a timer, a
	// lifespan and a user object: a stale handle must not change any of it.
	const FTroupeInstanceHandle Stale = Create();
	Troupe->DestroyInstance(Stale);
	// The store reuses the freed slot, so both handles share an index and differ only in version.
	// The non-identity transform would give away a getter that answered a stale handle from the
	// occupant's data.
	const FTroupeInstanceHandle Occupant = Create(FTransform(FVector(4, 5, 6)));
	ASSERT_EQ(Occupant.InstanceIndex, Stale.InstanceIndex);
	ASSERT_NE(Occupant.Version, Stale.Version);
	Troupe->PlayAnimation(Occupant.InstanceIndex, Walk());
	// The parent comes first, so the occupant is the child here and gains a hierarchy entry that a
	// stale detach could wrongly remove.
	Troupe->AttachChild(Create(), Occupant, "", FTransform::Identity);
	Troupe->SetTimer(Occupant, 5.0f, true, true);
	Troupe->SetLifespan(Occupant, 50.0f);
	Troupe->SetUserObject(Occupant.InstanceIndex, Outer.Get());

	FTroupeTestWorld Editor(EWorldType::Editor);
	// Its outer is the editor world, so the context does lead to a world, just one that has no
	// Troupe.
	UObject* InEditor = NewObject<UTroupeTestOuter>(Editor.World);
	const FTroupeInstanceHandle Zero;
	for (const FCall& Call : Calls)
	{
		SCOPED_TRACE(Call.Name);
		// Taken anew for each row, so that a change is blamed on the function that made it and
		// does not fail the rows after it.
		const FSnapshot Before = FSnapshot::Take(*Troupe, Occupant.InstanceIndex);
		const int32 Instances = Troupe->GetNumInstances();
		// The first two runs use the live handle, so only the context can cause the refusal. The
		// other three use the right world and a bad handle.
		EXPECT_TRUE(Call.Run(nullptr, Occupant)) << "null context";
		EXPECT_TRUE(Call.Run(InEditor, Occupant)) << "a world without Troupe";
		EXPECT_TRUE(Call.Run(World, Stale)) << "stale handle";
		EXPECT_TRUE(Call.Run(World, Zero)) << "zero handle";
		// The version is a live one, so the index alone makes this handle invalid, and it has to
		// be checked before anything is read from the store.
		EXPECT_TRUE(Call.Run(World, {Troupe->GetCapacity() + 5, Occupant.Version})) << "index past the store";
		EXPECT_TRUE(FSnapshot::Take(*Troupe, Occupant.InstanceIndex) == Before) << "the slot's occupant was changed";
		EXPECT_TRUE(Troupe->IsValidHandle(Occupant));
		// TroupeAttachChild's cases create the instance they attach (once per run); nothing else may appear or go.
		EXPECT_LE(Troupe->GetNumInstances(), Instances + 5);
		// The upper bound allows one new instance for each of the five runs. The lower bound
		// catches a destroy that hit an instance other than the occupant, such as its parent.
		EXPECT_GE(Troupe->GetNumInstances(), Instances);
		// Repeated for every row because functions may spawn the Troupe world on demand. Passing
		// false makes the lookup itself not spawn one.
		EXPECT_EQ(ATroupeWorld::Get(Editor.World, false), nullptr);
	}
	EXPECT_EQ(S::GetSingleton(nullptr), nullptr);
	EXPECT_EQ(S::GetSingleton(InEditor), nullptr);
	// The creating functions answer with a handle, so their neutral result is the zero handle. The
	// last call has a live parent and fails on its null context alone.
	EXPECT_EQ(S::Troupe_CreateInstance(InEditor, FTransform::Identity, Params, nullptr), Zero);
	EXPECT_EQ(S::Troupe_CreateInstanceAttached(nullptr, Params, Occupant, "", FTransform::Identity), Zero);
}

TEST_F(TroupeFunctionSurfaceTest, CreationAndUserObjects)
{
	FTroupeTestWorld Fresh;
	AActor* Actor = Fresh.World->SpawnActor<AActor>();
	ASSERT_EQ(ATroupeWorld::Get(Fresh.World, false), nullptr);
	// The missing render params refuse the instance, but only after the Troupe world was spawned,
	// so the call still leaves that behind.
	EXPECT_EQ(S::Troupe_CreateInstance(Actor, FTransform::Identity, nullptr, Actor), FTroupeInstanceHandle());
	ATroupeWorld* Spawned = ATroupeWorld::Get(Fresh.World, false);
	ASSERT_NE(Spawned, nullptr) << "any function spawns the Troupe world";
	EXPECT_EQ(Spawned->GetNumInstances(), 0);
	EXPECT_TRUE(Spawned->SOA.UserObjects.empty()) << "no user object stored for a refused creation";

	const FTroupeInstanceHandle Handle = S::Troupe_CreateInstance(Actor, FTransform(FVector(1, 0, 0)), Assets.RenderParams, Actor);
	ASSERT_TRUE(Spawned->IsValidHandle(Handle));
	EXPECT_EQ(S::TroupeGetTransform(Actor, Handle).GetTranslation(), FVector(1, 0, 0));
	// A class filter for TroupeGetUserObject and whether the stored plain actor should pass it.
	struct FCase
	{
		const char* Name;
		UClass* Class;
		bool bValid;
	};
	// A null class accepts any object, and a base class such as UObject matches through
	// inheritance. APawn is derived from AActor, so a plain actor is not one: the result is null
	// and NotValid although an object is stored.
	for (const FCase& Case : std::vector<FCase>{{"any", nullptr, true}, {"actor", AActor::StaticClass(), true},
			 {"object", UObject::StaticClass(), true}, {"pawn", APawn::StaticClass(), false}})
	{
		ETroupeValidity Result = ETroupeValidity::NotValid;
		UObject* Found = S::TroupeGetUserObject(Actor, Handle, Case.Class, Result);
		EXPECT_EQ(Result, Case.bValid ? ETroupeValidity::Valid : ETroupeValidity::NotValid) << Case.Name;
		EXPECT_EQ(Found, Case.bValid ? Actor : nullptr) << Case.Name;
	}

	// Version 0 does not match the live parent, so the attach is refused while the new instance
	// remains. A valid handle returned here therefore does not prove that the instance has a
	// parent.
	const FTroupeInstanceHandle Child =
		S::Troupe_CreateInstanceAttached(Actor, Assets.RenderParams, {Handle.InstanceIndex, 0}, "", FTransform::Identity);
	EXPECT_TRUE(Spawned->IsValidHandle(Child)) << "returned even though the stale parent refused the attach";
	EXPECT_EQ(S::TroupeGetParent(Actor, Child), (FTroupeInstanceHandle{INDEX_NONE, 0}));
	const FTroupeInstanceHandle Attached =
		S::Troupe_CreateInstanceAttached(Actor, Assets.RenderParams, Handle, "", FTransform(FVector(0, 0, 5)));
	EXPECT_EQ(S::TroupeGetParent(Actor, Attached), Handle);
	EXPECT_TRUE(S::TroupeIsChildOf(Actor, Attached, Handle));
	EXPECT_FALSE(S::TroupeIsChildOf(Actor, Handle, Attached));
	// The parent at (1, 0, 0) has no rotation or scale, so the offset (0, 0, 5) is simply added.
	EXPECT_EQ(S::TroupeGetTransform(Actor, Attached).GetTranslation(), FVector(1, 0, 5));
	// With the relative flag the transform is stored in the hierarchy entry as an offset from the
	// parent. The entry keeps it in single precision, hence FVector3f.
	S::TroupeSetTransform(Actor, Attached, FTransform(FVector(0, 0, 9)), true);
	EXPECT_EQ(Spawned->FindHierarchyEntry(Attached.InstanceIndex)->RelativeTransform.GetTranslation(), FVector3f(0, 0, 9));

	// The array is not cleared by the function, so a caller that reuses one must empty it first or
	// it will see every handle again.
	std::vector<FTroupeInstanceHandle> All;
	S::Troupe_GetAllHandles(Actor, All);
	S::Troupe_GetAllHandles(Actor, All);
	EXPECT_EQ(All, (std::vector<FTroupeInstanceHandle>{Handle, Child, Attached, Handle, Child, Attached})) << "appended twice";
}

TEST_F(TroupeFunctionSurfaceTest, CustomFloatsMeshesAndSphereQueries)
{
	FTroupeInstanceRenderDesc Desc = Assets.RenderParams->Data;
	// The description sets how many custom floats an instance has, so it is applied before any are
	// written. Indices 0 to 2 are valid here.
	Desc.NumCustomDataFloat = 3;
	const FTroupeInstanceHandle Handle = Create();
	S::Troupe_SetRenderDesc(World, Handle, Desc);
	// Writing four values from index -1 aims at -1, 0, 1 and 2. The 9 falls outside and is
	// dropped, while 1, 2 and 3 land in floats 0, 1 and 2.
	S::Troupe_SetCustomDataFloat4(World, Handle, -1, FVector4f(9, 1, 2, 3));
	struct FCase
	{
		int32 Index;
		float Expected;
	};
	// Reading just outside the range, at -1 and 3, gives 0 rather than a neighbouring value.
	for (const FCase& Case : std::vector<FCase>{{-1, 0.0f}, {0, 1.0f}, {1, 2.0f}, {2, 3.0f}, {3, 0.0f}})
	{
		EXPECT_EQ(S::Troupe_GetCustomDataFloat(World, Handle, Case.Index), Case.Expected) << Case.Index;
	}

	EXPECT_TRUE(S::Troupe_AttachMesh(World, Handle, nullptr, "hat", -1, true)) << "by name, ignoring case";
	// Mesh 0 was attached before the call; the hat is mesh 1 and joins it.
	EXPECT_EQ(Troupe->GetAttachedSubmeshes(Handle.InstanceIndex), (std::vector<uint8>{0, 1}));
	// Index 1 would be valid by itself. The index counts only when the name is empty, as in the
	// next two calls.
	EXPECT_FALSE(S::Troupe_AttachMesh(World, Handle, nullptr, "Nope", 1, true)) << "a name that is not found wins over the index";
	EXPECT_FALSE(S::Troupe_AttachMesh(World, Handle, nullptr, "", 2, true)) << "index past the meshes";
	// The last argument false detaches. Mesh 0 goes here, which leaves the hat for
	// Troupe_DetachMeshes to remove.
	EXPECT_TRUE(S::Troupe_AttachMesh(World, Handle, nullptr, "", 0, false));
	S::Troupe_DetachMeshes(World, Handle);
	EXPECT_TRUE(Troupe->GetAttachedSubmeshes(Handle.InstanceIndex).empty());
	S::Troupe_AttachAllMeshGroups(World, Handle);
	// Mesh 0 does not come back, since only meshes that belong to a group are attached.
	EXPECT_EQ(Troupe->GetAttachedSubmeshes(Handle.InstanceIndex), (std::vector<uint8>{1})) << "the one mesh of group Hats";

	// At 99.9 this one lies just within the radius of 100, while the next, exactly 100 away, is
	// left out because the comparison is strict.
	const FTroupeInstanceHandle Near = Create(FTransform(FVector(99.9, 0, 0)));
	Create(FTransform(FVector(0, 100, 0)));
	const FTroupeInstanceHandle Centre = Create(FTransform(FVector(0, 0, 0)));
	std::vector<FTroupeInstanceHandle> Found;
	S::TroupeQueryLocationOverlappingSphere(World, FVector::ZeroVector, 100.0f, Found);
	EXPECT_EQ(Found, (std::vector<FTroupeInstanceHandle>{Handle, Near, Centre})) << "strictly inside, in slot order";
	// Emptied so that the check below sees only what the second query adds.
	Found.clear();
	// Even an instance right at the centre is not found with radius 0, as its distance of 0 is not
	// less than 0.
	S::TroupeQueryLocationOverlappingSphere(World, FVector::ZeroVector, 0.0f, Found);
	EXPECT_TRUE(Found.empty());
}

TEST_F(TroupeFunctionSurfaceTest, RootMotionFlagsAndValidPlay)
{
	const FTroupeInstanceHandle Handle = Create();
	S::SetRootMotionParams(World, Handle, true, false);
	// The mask keeps the two root motion bits, 0x20 for the first argument and 0x40 for the
	// second, and ignores the instance's other flags.
	EXPECT_EQ(Troupe->SOA.Slots[Slot(Handle)].Flags & 0x60u, 0x20u);
	S::SetRootMotionParams(World, Handle, false, true);
	// The first bit has to be gone again: each call writes both bits, so passing false clears one
	// that was set earlier.
	EXPECT_EQ(Troupe->SOA.Slots[Slot(Handle)].Flags & 0x60u, 0x40u);
	// A successful play returns the length of the animation, which callers can tell apart from the
	// -1 of a refused one.
	EXPECT_FLOAT_EQ(S::Troupe_PlayAnimation(World, Handle, Walk()), Assets.Walk->GetPlayLength());
	EXPECT_EQ(S::Troupe_GetAnimCollection(World, Handle), Assets.Collection);
}

/*
 * Checks what an animation collection accepts, gathers, finds, stores and releases, on small
 * skeletons, meshes and sequences made in memory. Some tests run a table of cases against one
 * step, such as mesh validation or notify gathering; others start from a fully built set of
 * assets. The storage tests save a built collection to bytes, read them into a second one that
 * already lists the same meshes, and in some cases run PostLoad on it. The random generator and
 * the render command observer are global, so the first is reseeded before each compared draw and
 * the second is taken off after use.
 */
#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "Logging/LogMacros.h"
#include "Math/MathUtility.h"
#include "RenderCommands.h"
#include "Serialization/MemoryReader.h"
#include "Serialization/MemoryWriter.h"
#include "TroupeCustomVersion.h"
#include "UObject/Package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace TroupeTestAssets;

namespace
{
// The LOD declares MaxInfluences as given, while the section's own figure is capped at 8. A
// request for 12 thus gives a LOD that says 12 over a section that says 8, so it is the LOD's
// figure that validation refuses.
FTestLOD OneSectionLOD(int32 MaxInfluences, bool bVariable = false)
{
	FTestLOD LOD;
	LOD.MaxInfluences = MaxInfluences;
	LOD.bVariableInfluences = bVariable;
	LOD.Sections = {{{"head"}, 3, std::min(MaxInfluences, 8)}};
	return LOD;
}

// Stops short of PostLoad, so each test decides whether to validate, deserialize or finish loading
// next. Null meshes are kept as entries, which the "all null" case needs, and all entries share
// one BaseLOD.
UTroupeAnimCollection* CollectionWith(UObject* Outer, USkeleton* Skeleton, std::vector<USkeletalMesh*> Meshes, uint8 BaseLOD = 0)
{
	UTroupeAnimCollection* Collection = NewObject<UTroupeAnimCollection>(Outer, "Crowd");
	Collection->Skeleton = Skeleton;
	for (USkeletalMesh* Mesh : Meshes)
	{
		FTroupeMeshDef Def;
		Def.Mesh = Mesh;
		Def.BaseLOD = BaseLOD;
		Collection->Meshes.push_back(Def);
	}
	return Collection;
}
} // namespace

// Each case is judged twice: by ValidateMeshes for the verdict and the exact message, then by
// PostLoad, which must reach the same verdict through IsAnimationDataReady. One bad mesh refuses
// the whole collection, even beside a good one.
TEST(TroupeAnimCollectionTests, ValidationTable)
{
	FTestOuter Outer;
	USkeleton* Skeleton = MakeSkeleton(Outer.Get());
	USkeleton* Other = MakeSkeleton(Outer.Get());
	USkeletalMesh* Good = MakeMesh(Outer.Get(), Skeleton, {"root", "head"}, {OneSectionLOD(4)});
	USkeletalMesh* Foreign = MakeMesh(Outer.Get(), Other, {"root", "head"}, {OneSectionLOD(4)});
	// LOD 0 has 4 influences and LOD 1 has 12, so the base LOD decides the outcome: 0 and 1 still
	// reach LOD 1 and fail, while 2 leaves out both and passes.
	USkeletalMesh* Twelve = MakeMesh(Outer.Get(), Skeleton, {"root", "head"}, {OneSectionLOD(4), OneSectionLOD(12)});
	// Four influences pass as a fixed count; the variable flag alone gets this mesh refused, with
	// the same message as a count that is too high.
	USkeletalMesh* Variable = MakeMesh(Outer.Get(), Skeleton, {"root", "head"}, {OneSectionLOD(4, true)});

	struct FCase
	{
		const char* Name;
		USkeleton* Skeleton;
		std::vector<USkeletalMesh*> Meshes;
		uint8 BaseLOD;
		bool bValid;
		// Empty does not mean success: a missing skeleton, an empty mesh list and a list of nulls
		// are refused without a message.
		std::string Error;
	};
	const std::vector<FCase> Cases = {
		{"valid", Skeleton, {Good}, 0, true, ""},
		{"no skeleton", nullptr, {Good}, 0, false, ""},
		{"no meshes", Skeleton, {}, 0, false, ""},
		{"all null", Skeleton, {nullptr, nullptr}, 0, false, ""},
		{"foreign skeleton beside a valid mesh", Skeleton, {Good, Foreign}, 0, false,
			fmt::sprintf("Skeleton Mismatch. AnimSet:Crowd SkeletalMesh:%s", Foreign->GetName())},
		{"12 influences at LOD 1", Skeleton, {Twelve}, 0, false,
			fmt::sprintf("Can't build SkeletalMesh %s at LOD 1. MaxBoneInfluence supported is <= 8.", Twelve->GetName())},
		{"12 influences below the base LOD", Skeleton, {Twelve}, 2, true, ""},
		{"variable influences", Skeleton, {Variable}, 0, false,
			fmt::sprintf("Can't build SkeletalMesh %s at LOD 0. MaxBoneInfluence supported is <= 8.", Variable->GetName())},
	};
	for (const FCase& Case : Cases)
	{
		FTestOuter CaseOuter;
		UTroupeAnimCollection* Collection = CollectionWith(CaseOuter.Get(), Case.Skeleton, Case.Meshes, Case.BaseLOD);
		std::string Error;
		EXPECT_EQ(Collection->ValidateMeshes(Error), Case.bValid) << Case.Name;
		EXPECT_EQ(Error, Case.Error) << Case.Name;
		Collection->PostLoad();
		EXPECT_EQ(Collection->IsAnimationDataReady(), Case.bValid) << Case.Name;
	}
	// From base LOD 1 on, the 12-influence LOD is checked again.
	FTestOuter CaseOuter;
	std::string Error;
	EXPECT_FALSE(CollectionWith(CaseOuter.Get(), Skeleton, {Twelve}, 1)->ValidateMeshes(Error));
}

// Hands one event at a time to CollectAnimNotifies. An event with just a name is kept, as is one
// whose notify object offers the troupe interface; another notify object or a notify state is
// dropped.
TEST(TroupeAnimCollectionTests, NotifyCollectionTable)
{
	FTestOuter Outer;
	UAnimSequence* Sequence = MakeSequence(Outer.Get(), MakeSkeleton(Outer.Get()), "Notified", 1.0f, 2, {});
	UTestTroupeNotify* TroupeNotify = NewObject<UTestTroupeNotify>(Sequence);
	UTestTroupeNotifyChild* ChildNotify = NewObject<UTestTroupeNotifyChild>(Sequence);
	UTestPlainNotify* PlainNotify = NewObject<UTestPlainNotify>(Sequence);
	UAnimNotifyState* State = NewObject<UAnimNotifyState>(Sequence);

	struct FCase
	{
		const char* Name;
		FAnimNotifyEvent Event;
		// Matched by exact class: with UTestTroupeNotify listed, an event holding its subclass is
		// still collected.
		std::vector<UClass*> Forbidden;
		bool bCollected;
		// Compared for collected events alone. A named event is collected with a null interface,
		// so users of NotifyInterface have to allow for null.
		bool bHasInterface;
	};
	const std::vector<FCase> Cases = {
		{"named", {0.5f, 0.0f, "Step", nullptr, nullptr, 1.0f}, {}, true, false},
		{"troupe notify", {0.5f, 0.0f, "T", TroupeNotify, nullptr, 1.0f}, {}, true, true},
		{"forbidden exact class", {0.5f, 0.0f, "T", TroupeNotify, nullptr, 1.0f}, {UTestTroupeNotify::StaticClass()}, false, false},
		{"subclass of a forbidden class", {0.5f, 0.0f, "C", ChildNotify, nullptr, 1.0f}, {UTestTroupeNotify::StaticClass()}, true, true},
		{"other notify object", {0.5f, 0.0f, "P", PlainNotify, nullptr, 1.0f}, {}, false, false},
		{"notify state", {0.5f, 1.0f, "S", nullptr, State, 1.0f}, {}, false, false},
	};
	for (const FCase& Case : Cases)
	{
		UTroupeAnimCollection* Collection = NewObject<UTroupeAnimCollection>(Outer.Get());
		Collection->ForbiddenNotifies = Case.Forbidden;
		// New for each case and never added to the collection's sequences, so its Notifies can
		// hold nothing but the result of this one call.
		FTroupeSequenceDef Def;
		Def.Sequence = Sequence;
		Collection->CollectAnimNotifies(Case.Event, Def);
		ASSERT_EQ(Def.Notifies.size(), Case.bCollected ? 1u : 0u) << Case.Name;
		if (Case.bCollected)
		{
			EXPECT_EQ(Def.Notifies[0].Time, 0.5f);
			EXPECT_EQ(Def.Notifies[0].Name, Case.Event.NotifyName);
			EXPECT_EQ(Def.Notifies[0].Notify, Case.Event.Notify);
			EXPECT_EQ(Def.Notifies[0].NotifyInterface != nullptr, Case.bHasInterface) << Case.Name;
		}
	}
}

// Name searches ignore case and match part of a name, as "ALK" finding Walk shows. A failed search
// gives INDEX_NONE or null.
TEST(TroupeAnimCollectionTests, LookupsAndRandomPicks)
{
	FTestOuter Outer;
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());
	UTroupeAnimCollection* Collection = Assets.Collection;
	EXPECT_EQ(Collection->FindSequenceIndex(Assets.Walk), 1);
	EXPECT_EQ(Collection->FindSequenceIndex(Assets.Foreign), INDEX_NONE);
	EXPECT_EQ(Collection->FindAnimByName("ALK"), Assets.Walk);
	EXPECT_EQ(Collection->FindAnimByName("i"), Assets.Idle);
	EXPECT_EQ(Collection->FindAnimByName("nothing"), nullptr);
	EXPECT_EQ(Collection->FindMeshByName(Assets.Hat->GetName()), Assets.Hat);

	// Null entries are passed over by name searches instead of being dereferenced.
	Collection->Sequences.insert(Collection->Sequences.begin(), FTroupeSequenceDef());
	// From here on the collection has 3 meshes and 5 sequences, which is where the factors 3.0 and
	// 5.0 and the last indices 2 and 4 below come from.
	Collection->Meshes.insert(Collection->Meshes.begin(), FTroupeMeshDef());
	EXPECT_EQ(Collection->FindAnimByName("Walk"), Assets.Walk);
	EXPECT_EQ(Collection->FindMeshByName(Assets.Body->GetName()), Assets.Body);

	// Picks index trunc(fraction x count) of the lists as they are now (a null first entry of each included): the
	// shared source's 15-bit fraction, or the stream's own fraction, drawn here from a second stream of the same
	// seed.
	for (int32 Seed = 0; Seed < 40; ++Seed)
	{
		// GetRandomMesh draws from this same generator, so the seed is set twice: once to foresee
		// the draw and once to let the collection make it.
		FMath::RandInit(Seed);
		// The low 15 bits times about 1/32767 give a fraction from 0 to about 1. A raw 16384 gives
		// about 0.5, times 3 is 1.5, so index 1; a raw 32767 gives about 3, which has to be held
		// down to index 2.
		const float Shared = static_cast<float>(FMath::Rand() & 0x7FFF) * 3.0518509e-05f;
		FMath::RandInit(Seed);
		const size_t SharedMesh = std::min(static_cast<size_t>(static_cast<double>(Shared) * 3.0), size_t(2));
		EXPECT_EQ(Collection->GetRandomMesh(), Collection->Meshes[SharedMesh].Mesh) << Seed;

		FRandomStream Stream(Seed);
		FRandomStream Reference(Seed);
		// Drawn in the order of the two picks below, mesh then sequence. Each pick must take
		// exactly one fraction from its stream, or the next would be out of step with this one.
		const double MeshFraction = Reference.GetFraction();
		const double SequenceFraction = Reference.GetFraction();
		EXPECT_EQ(Collection->GetRandomMeshFromStream(Stream),
			Collection->Meshes[std::min(static_cast<size_t>(MeshFraction * 3.0), size_t(2))].Mesh);
		EXPECT_EQ(Collection->GetRandomAnimSequenceFromStream(Stream),
			Collection->Sequences[std::min(static_cast<size_t>(SequenceFraction * 5.0), size_t(4))].Sequence);
	}

	// With nothing listed, the picks give null instead of indexing an empty list, and the curve
	// names still hold "None".
	UTroupeAnimCollection* Empty = NewObject<UTroupeAnimCollection>(Outer.Get());
	FRandomStream Stream(3);
	EXPECT_EQ(Empty->GetRandomAnimSequence(), nullptr);
	EXPECT_EQ(Empty->GetRandomMesh(), nullptr);
	EXPECT_EQ(Empty->GetRandomAnimSequenceFromStream(Stream), nullptr);
	EXPECT_EQ(Empty->GetRandomMeshFromStream(Stream), nullptr);
	EXPECT_TRUE(Empty->GetValidBones().empty());
	EXPECT_EQ(Empty->GetCurveNames(), std::vector<std::string>{"None"});
	EXPECT_EQ(Collection->GetCurveNames(), (std::vector<std::string>{"None", "Blink", "Smile"}));
	EXPECT_EQ(Collection->GetValidBones(), BoneNames);
}

// Makes the same check for sequences on an unchanged collection of 4. A raw 20000 gives about
// 0.61, times 4 is 2.44, so index 2; the top value 32767 reaches about 4 and is held to 3.
TEST(TroupeAnimCollectionTests, RandomPickUsesTheSharedFifteenBitSource)
{
	FTestOuter Outer;
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());
	for (int32 Seed = 0; Seed < 30; ++Seed)
	{
		FMath::RandInit(Seed);
		const int32 Raw = FMath::Rand();
		FMath::RandInit(Seed);
		const float R = static_cast<float>(Raw & 0x7FFF) * 3.0518509e-05f;
		const size_t Expected = std::min(static_cast<size_t>(R * 4), size_t(3));
		EXPECT_EQ(Assets.Collection->GetRandomAnimSequence(), Assets.Collection->Sequences[Expected].Sequence);
	}
}

namespace
{
// The saved layout has no mesh count, so the bytes have to be read into a collection whose Meshes
// has the same entries in the same order.
std::vector<uint8> SaveCollection(UTroupeAnimCollection& Collection)
{
	std::vector<uint8> Bytes;
	FMemoryWriter Writer(Bytes);
	Collection.Serialize(Writer);
	return Bytes;
}

// Overwrites four bytes in place; Offset + 4 must lie within the buffer, as nothing checks it. The
// copy also allows for offsets such as 2 that are not aligned for a uint32.
void Put32(std::vector<uint8>& Bytes, size_t Offset, uint32 Value)
{
	std::memcpy(Bytes.data() + Offset, &Value, 4);
}
} // namespace

TEST(TroupeAnimCollectionTests, SerializedMeshDataRoundTrips)
{
	FTestOuter Outer;
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());
	std::vector<uint8> Bytes = SaveCollection(*Assets.Collection);

	UTroupeAnimCollection* Loaded = CollectionWith(Outer.Get(), Assets.Skeleton, {Assets.Body, Assets.Hat});
	FMemoryReader Reader(Bytes);
	Loaded->Serialize(Reader);
	ASSERT_FALSE(Reader.IsError());
	// Every byte must be used up, so a field that is written but not read shows even when the
	// buffers compared below agree.
	EXPECT_TRUE(Reader.AtEnd());
	EXPECT_EQ(Reader.CustomVer(FTroupeCustomVersion::GUID), -1) << "the archive carries no version table of its own";
	for (size_t Mesh = 0; Mesh < 2; ++Mesh)
	{
		const FTroupeMeshData& Saved = *Assets.Collection->Meshes[Mesh].MeshLODData;
		const FTroupeMeshData& Read = *Loaded->Meshes[Mesh].MeshLODData;
		ASSERT_EQ(Read.LODs.size(), Saved.LODs.size());
		for (size_t LOD = 0; LOD < Saved.LODs.size(); ++LOD)
		{
			EXPECT_EQ(Read.LODs[LOD].BoneIndexBuffer.GetData(), Saved.LODs[LOD].BoneIndexBuffer.GetData());
			EXPECT_EQ(Read.LODs[LOD].BoneIndexBuffer.GetMaxInfluences(), Saved.LODs[LOD].BoneIndexBuffer.GetMaxInfluences());
		}
	}
}

TEST(TroupeAnimCollectionTests, CorruptArchivesAreRefused)
{
	FTestOuter Outer;
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());
	const std::vector<uint8> Good = SaveCollection(*Assets.Collection);
	// Layout: strip flags (2), then per mesh: has-data (4), LOD count (4), per LOD: 16-bit flag (4), influences (4),
	// vertices (4), element size (4), element count (4), bytes.
	constexpr size_t FirstHasData = 2;
	// Each offset is the one before plus a 4-byte field, starting after the 2 strip-flag bytes.
	// They reach the first LOD of the first mesh alone, and a change to the serialized layout has
	// to be carried over here.
	constexpr size_t FirstLODCount = 6;
	constexpr size_t FirstFlag = 10;
	constexpr size_t FirstInfluences = 14;
	constexpr size_t FirstVertices = 18;
	constexpr size_t FirstElementSize = 22;

	struct FCase
	{
		const char* Name;
		std::function<void(std::vector<uint8>&)> Corrupt;
	};
	// As signed 32-bit numbers, 0xFFFFFFFF is -1 and 0x80000000 the lowest value. 0x7FFFFFFF is
	// the highest, and even 2 influences per vertex take the product out of that range, so a size
	// check in 32-bit arithmetic could wrap.
	const std::vector<FCase> Cases = {
		{"has-data flag 2", [](std::vector<uint8>& B) { Put32(B, FirstHasData, 2); }},
		{"negative LOD count", [](std::vector<uint8>& B) { Put32(B, FirstLODCount, 0xFFFFFFFFu); }},
		{"LOD count beyond the data", [](std::vector<uint8>& B) { Put32(B, FirstLODCount, 100000000u); }},
		{"16-bit flag 7", [](std::vector<uint8>& B) { Put32(B, FirstFlag, 7); }},
		{"12 influences", [](std::vector<uint8>& B) { Put32(B, FirstInfluences, 12); }},
		{"vertex count beyond the data", [](std::vector<uint8>& B) { Put32(B, FirstVertices, 0x7FFFFFFFu); }},
		{"negative vertex count", [](std::vector<uint8>& B) { Put32(B, FirstVertices, 0x80000000u); }},
		{"wrong element size", [](std::vector<uint8>& B) { Put32(B, FirstElementSize, 4); }},
		{"truncated", [](std::vector<uint8>& B) { B.resize(B.size() - 3); }},
		{"only strip flags", [](std::vector<uint8>& B) { B.resize(2); }},
	};
	for (const FCase& Case : Cases)
	{
		// A fresh copy keeps the faults from adding up across cases; two of the edits also shorten
		// the buffer.
		std::vector<uint8> Bytes = Good;
		Case.Corrupt(Bytes);
		UTroupeAnimCollection* Loaded = CollectionWith(Outer.Get(), Assets.Skeleton, {Assets.Body, Assets.Hat});
		FMemoryReader Reader(Bytes);
		Loaded->Serialize(Reader);
		EXPECT_TRUE(Reader.IsError()) << Case.Name;
		for (const FTroupeMeshDef& Mesh : Loaded->Meshes)
		{
			// Whatever was read before the fault is complete; nothing half-read is kept.
			if (Mesh.MeshLODData)
			{
				for (const FTroupeMeshLODData& LOD : Mesh.MeshLODData->LODs)
				{
					// For example, 3 vertices with 4 influences must hold 12 bytes, or 24 with
					// 16-bit indices. The cast comes before the multiplication so that a huge
					// vertex count cannot wrap the product and hide a mismatch.
					EXPECT_EQ(LOD.BoneIndexBuffer.GetSizeBytes(),
						static_cast<int64>(LOD.BoneIndexBuffer.GetNumVertices()) * LOD.BoneIndexBuffer.GetMaxInfluences() *
							(LOD.BoneIndexBuffer.Is16Bit() ? 2 : 1))
						<< Case.Name;
				}
			}
		}
	}
}

TEST(TroupeAnimCollectionTests, LoadedAssetsKeepTheirMeshDataUnlessItDoesNotFit)
{
	FTestOuter Outer;
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());
	const std::vector<uint8> Bytes = SaveCollection(*Assets.Collection);

	// A collection inside a content package is an asset: it uses the bone indices it loaded.
	UPackage* Package = NewObject<UPackage>(Outer.Get(), "CrowdPackage");
	UTroupeAnimCollection* Loaded = CollectionWith(Package, Assets.Skeleton, {Assets.Body, Assets.Hat});
	// An assert, because the checks below tell nothing about loaded data if the collection does
	// not count as an asset.
	ASSERT_TRUE(Loaded->IsAsset());
	{
		FMemoryReader Reader(Bytes);
		// Has to run before PostLoad, which decides whether to keep the mesh data it finds.
		Loaded->Serialize(Reader);
	}
	// Mark one stored index so that a rebuild would be visible.
	Loaded->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer.SetIndex(0, 0, 5);
	// The index 5 is accepted as it stands, unlike the 250 used below, so it must still be there
	// afterwards.
	Loaded->PostLoad();
	ASSERT_TRUE(Loaded->IsAnimationDataReady());
	EXPECT_EQ(Loaded->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer.GetIndex(0, 0), 5u);

	// Stored data that names render bones the collection does not have is rebuilt from the mesh.
	UTroupeAnimCollection* Bad = CollectionWith(Package, Assets.Skeleton, {Assets.Body, Assets.Hat});
	{
		FMemoryReader Reader(Bytes);
		Bad->Serialize(Reader);
	}
	Bad->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer.SetIndex(0, 0, 250);
	// Has to exist before PostLoad runs, or the message would be logged unseen.
	FLogCapture Capture;
	Bad->PostLoad();
	EXPECT_TRUE(Capture.Contains("do not match the mesh"));
	// The whole buffer is compared with one built from the same mesh, so replacing just the bad
	// index with some valid one would not pass.
	EXPECT_EQ(Bad->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer.GetData(),
		Assets.Collection->Meshes[0].MeshLODData->LODs[0].BoneIndexBuffer.GetData());

	// An asset without stored data for a mesh builds none for it.
	UTroupeAnimCollection* Bare = CollectionWith(Package, Assets.Skeleton, {Assets.Body});
	Bare->PostLoad();
	// Readiness does not promise mesh data: the collection is ready while MeshLODData is null, so
	// users have to test the pointer.
	EXPECT_TRUE(Bare->IsAnimationDataReady());
	EXPECT_EQ(Bare->Meshes[0].MeshLODData, nullptr);
}

TEST(TroupeAnimCollectionTests, DestructionReleasesRenderDataBehindAFence)
{
	FTestOuter Outer;
	FTroupeTestAssets Assets = FTroupeTestAssets::Build(Outer.Get());
	std::vector<std::string> Commands;
	// The observer holds a reference to the local Commands, so it must be removed before this test
	// returns.
	FRenderCommands::SetCommandObserver([&](const char* Name) { Commands.push_back(Name); });
	Assets.Collection->ConditionalBeginDestroy();
	FRenderCommands::SetCommandObserver({});
	// Guards the access to the first entry. Later commands may follow under any name; just the
	// first is fixed, and its name is compared letter for letter, so renaming the command means
	// changing this test too.
	ASSERT_GE(Commands.size(), 1u);
	EXPECT_EQ(Commands[0], "ReleaseResoruces");
}

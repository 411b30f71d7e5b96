/*
 * Builds skeleton, meshes, sequences and a collection in memory, so tests know each index, key and
 * time without loading content. FTroupeTestAssets::Build drives the helpers in dependency order:
 * the skeleton comes first because meshes and tracks look their bones up in it by name, and the
 * collection is baked once its sequences and meshes are listed. Helpers use the looked-up indices
 * unchecked, so section, required and animated bone names must exist in the mesh or skeleton
 * concerned.
 */
#include "TroupeTestAssets.h"

#include "PhysicsAsset.h"
#include "SkeletalMeshSocket.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UTestTroupeNotify);
IMPLEMENT_CLASS(UTestTroupeNotifyChild);
IMPLEMENT_CLASS(UTestPlainNotify);

void UTestTroupeNotify::OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation)
{
	// Records the handle only, so a test can check both how often and for which instance the
	// notify fired.
	Calls.push_back(Handle);
}

namespace TroupeTestAssets
{
USkeleton* MakeSkeleton(UObject* Outer)
{
	USkeleton* Skeleton = NewObject<USkeleton>(Outer, "TestSkeleton");
	// The second argument is the parent's index in order of adding: root is 0, pelvis 1, spine 2
	// and arm_r 5. Inserting a bone earlier shifts these numbers, and BoneNames in the header must
	// keep the same order.
	Skeleton->AddBone("root", INDEX_NONE, FTransform::Identity);
	Skeleton->AddBone("pelvis", 0, FTransform(FRotator(0.0, 90.0, 0.0), FVector(0.0, 0.0, 90.0)));
	Skeleton->AddBone("spine", 1, FTransform(FRotator(10.0, 0.0, 0.0), FVector(0.0, 0.0, 20.0)));
	Skeleton->AddBone("head", 2, FTransform(FVector(0.0, 0.0, 40.0)));
	Skeleton->AddBone("arm_l", 2, FTransform(FRotator(0.0, 0.0, 30.0), FVector(0.0, -20.0, 30.0)));
	// The negative X scale mirrors the arm, and hand_r below inherits it as its child.
	Skeleton->AddBone("arm_r", 2, FTransform(FQuat::Identity, FVector(0.0, 20.0, 30.0), FVector(-1.0, 1.0, 1.0)));
	Skeleton->AddBone("hand_r", 5, FTransform(FRotator(0.0, 15.0, 0.0), FVector(30.0, 0.0, 0.0)));
	Skeleton->AddBone("ik_foot", 0, FTransform(FVector(10.0, 0.0, 0.0)));
	Skeleton->AddCurveMetaData("Blink");
	Skeleton->AddCurveMetaData("Smile");
	Skeleton->AddSocket("SkeletonSocket", "spine", FTransform(FVector(0.0, 0.0, 5.0)));
	return Skeleton;
}

USkeletalMesh* MakeMesh(UObject* Outer, USkeleton* Skeleton, const std::vector<std::string>& MeshBones, const std::vector<FTestLOD>& LODs)
{
	USkeletalMesh* Mesh = NewObject<USkeletalMesh>(Outer);
	Mesh->SetSkeleton(Skeleton);
	const FReferenceSkeleton& SkeletonBones = Skeleton->GetReferenceSkeleton();
	FReferenceSkeleton& Bones = Mesh->GetMutableRefSkeleton();
	// Parents must come first, so the mesh's own order lists them in skeleton order among its bones.
	std::vector<std::string> Ordered = MeshBones;
	std::stable_sort(Ordered.begin(), Ordered.end(),
		[&](const std::string& A, const std::string& B) { return SkeletonBones.FindBoneIndex(A) < SkeletonBones.FindBoneIndex(B); });
	for (const std::string& Name : Ordered)
	{
		const int32 SkeletonBone = SkeletonBones.FindBoneIndex(Name);
		int32 Parent = SkeletonBone > 0 ? SkeletonBones.GetParentIndex(SkeletonBone) : INDEX_NONE;
		// Climbs past skeleton bones the mesh lacks to the nearest ancestor it has. For the hat's
		// {root, head}, head skips spine and pelvis and lands on root, mesh bone 0.
		while (Parent != INDEX_NONE && Bones.FindBoneIndex(SkeletonBones.GetBoneName(Parent)) == INDEX_NONE)
		{
			Parent = SkeletonBones.GetParentIndex(Parent);
		}
		// With no ancestor found, the first bone becomes the root and later ones hang on bone 0,
		// so the mesh has a single root. This also covers names unknown to the skeleton, which get
		// an identity pose.
		const int32 MeshParent =
			Parent == INDEX_NONE ? (Bones.GetNum() == 0 ? INDEX_NONE : 0) : Bones.FindBoneIndex(SkeletonBones.GetBoneName(Parent));
		Bones.AddBone(Name, MeshParent,
			SkeletonBone >= 0 ? SkeletonBones.GetRefBonePose()[static_cast<size_t>(SkeletonBone)] : FTransform::Identity);
	}
	Mesh->SetBounds(FBox(FVector(-30.0, -40.0, 0.0), FVector(30.0, 40.0, 180.0)));

	FSkeletalMeshRenderData& RenderData = Mesh->GetOrCreateRenderData();
	for (const FTestLOD& LODLayout : LODs)
	{
		FSkeletalMeshLODRenderData& LOD = RenderData.LODRenderData.emplace_back();
		// The weight buffer is sized once for the whole LOD, so the vertices of all sections are
		// summed before any are written.
		int32 TotalVertices = 0;
		for (const FTestSection& Section : LODLayout.Sections)
		{
			TotalVertices += Section.NumVertices;
		}
		LOD.SkinWeightVertexBuffer.Init(TotalVertices, LODLayout.MaxInfluences, LODLayout.b16BitIndices, false);
		LOD.SkinWeightVertexBuffer.SetVariableBonesPerVertex(LODLayout.bVariableInfluences);
		uint32 BaseVertex = 0;
		for (const FTestSection& SectionLayout : LODLayout.Sections)
		{
			FSkelMeshRenderSection& Section = LOD.RenderSections.emplace_back();
			Section.BaseVertexIndex = BaseVertex;
			Section.NumVertices = static_cast<uint32>(SectionLayout.NumVertices);
			Section.MaxBoneInfluences = SectionLayout.MaxInfluences;
			Section.BaseIndex = static_cast<uint32>(LOD.Indices.size());
			for (const std::string& Name : SectionLayout.BoneMap)
			{
				// Section bone maps hold mesh bone indices, which can differ from the skeleton's:
				// the hat's head is 1 in its mesh and 3 in the skeleton.
				Section.BoneMap.push_back(static_cast<uint16>(Bones.FindBoneIndex(Name)));
			}
			for (int32 Vertex = 0; Vertex < SectionLayout.NumVertices; ++Vertex)
			{
				LOD.Positions.push_back(FVector3f(static_cast<float>(Vertex), 0.0f, static_cast<float>(BaseVertex)));
				for (int32 Influence = 0; Influence < SectionLayout.MaxInfluences; ++Influence)
				{
					// Influences store slots of the section's bone map, not bones, and walk round
					// it. With three bones, vertex 4 gets slot 1 for influence 0 and slot 2 for
					// influence 1. The lower bound of 1 avoids a modulo by zero for an empty map.
					const uint32 MapIndex =
						static_cast<uint32>((Vertex + Influence) % static_cast<int32>(std::max<size_t>(SectionLayout.BoneMap.size(), 1)));
					// The first influence takes the full weight of 255 and the rest take 0, so
					// each vertex follows one bone while the section still has its full influence
					// count.
					LOD.SkinWeightVertexBuffer.SetInfluence(static_cast<int32>(BaseVertex) + Vertex, Influence, MapIndex,
						Influence == 0 ? 255u : 0u);
				}
			}
			// A fan around the section's first vertex: 6 vertices give 4 triangles, and fewer than
			// 3 give none. Indices count from the start of the LOD, so the body's second section,
			// whose base vertex is 6, begins with 6, 7, 8.
			for (int32 Triangle = 0; Triangle + 2 < SectionLayout.NumVertices; ++Triangle)
			{
				LOD.Indices.insert(LOD.Indices.end(), {BaseVertex, BaseVertex + Triangle + 1, BaseVertex + Triangle + 2});
				++Section.NumTriangles;
			}
			BaseVertex += static_cast<uint32>(SectionLayout.NumVertices);
		}
		const std::vector<std::string>& Required = LODLayout.RequiredBones.empty() ? Ordered : LODLayout.RequiredBones;
		for (const std::string& Name : Required)
		{
			LOD.RequiredBones.push_back(static_cast<uint16>(Bones.FindBoneIndex(Name)));
		}
		// Ordered by mesh index whatever order the names came in; LOD 1 of the body gives 0, 1, 3,
		// 5.
		std::sort(LOD.RequiredBones.begin(), LOD.RequiredBones.end());
		LOD.ActiveBoneIndices = LOD.RequiredBones;
	}
	return Mesh;
}

UAnimSequence* MakeSequence(UObject* Outer, USkeleton* Skeleton, const std::string& Name, float Length, int32 Keys,
	const std::vector<std::string>& AnimatedBones)
{
	UAnimSequence* Sequence = NewObject<UAnimSequence>(Outer, Name);
	Sequence->SetSkeleton(Skeleton);
	Sequence->SetLengthAndKeys(Length, Keys);
	const FReferenceSkeleton& Bones = Skeleton->GetReferenceSkeleton();
	for (size_t Animated = 0; Animated < AnimatedBones.size(); ++Animated)
	{
		const int32 Bone = Bones.FindBoneIndex(AnimatedBones[Animated]);
		const FTransform& Ref = Bones.GetRefBonePose()[static_cast<size_t>(Bone)];
		FRawAnimSequenceTrack Track;
		for (int32 Key = 0; Key < Keys; ++Key)
		{
			// Runs from 0 at the first key to 1 at the last. The lower bound of 1 keeps a
			// single-key sequence from dividing by zero, leaving its only key at phase 0, the
			// reference pose.
			const double Phase = static_cast<double>(Key) / std::max(Keys - 1, 1);
			// A full sine period, so the rotation is back at the reference pose on the last key,
			// while the translation below ends 2 units up in Z. The swing grows by 0.1 radians per
			// listed bone (0.3, then 0.4), so tracks can be told apart.
			const FQuat Turn(FVector(0.0, 0.0, 1.0), (0.3 + 0.1 * static_cast<double>(Animated)) * std::sin(6.2831853 * Phase));
			Track.RotKeys.push_back(FQuat4f(Ref.GetRotation() * Turn));
			Track.PosKeys.push_back(FVector3f(Ref.GetTranslation() + FVector(0.0, 0.0, 2.0 * Phase)));
		}
		Sequence->AddBoneTrack(AnimatedBones[Animated], Track);
	}
	return Sequence;
}

USkeletalMesh* MakeLargeMesh(UObject* Outer, int32 NumBones)
{
	USkeleton* Skeleton = NewObject<USkeleton>(Outer, "LargeSkeleton");
	std::vector<std::string> Names;
	for (int32 Bone = 0; Bone < NumBones; ++Bone)
	{
		Names.push_back("bone_" + std::to_string(Bone));
		// Each bone sits one unit above its parent, so bone N is N units from the root in the
		// reference pose.
		Skeleton->AddBone(Names.back(), Bone == 0 ? INDEX_NONE : Bone - 1, FTransform(FVector(0.0, 0.0, Bone == 0 ? 0.0 : 1.0)));
	}
	FTestLOD LOD;
	LOD.MaxInfluences = 1;
	FTestSection Section;
	// Using the last bone makes the section reach the highest bone index, yet the weights only
	// store slots 0 and 1, so large bone counts don't need 16-bit influence indices. NumBones must
	// be at least 1.
	Section.BoneMap = {Names.back(), Names.front()};
	Section.NumVertices = 3;
	Section.MaxInfluences = 1;
	LOD.Sections = {Section};
	return MakeMesh(Outer, Skeleton, Names, {LOD});
}
} // namespace TroupeTestAssets

FTroupeTestAssets FTroupeTestAssets::Build(UObject* Outer, bool bBake)
{
	using namespace TroupeTestAssets;
	FTroupeTestAssets Assets;
	Assets.Skeleton = MakeSkeleton(Outer);

	FTestLOD LOD0;
	LOD0.MaxInfluences = 4;
	// Each section lists its bone map, vertex count and influences. The second uses 3 influences
	// in a buffer made for 4, so section and LOD limits differ.
	LOD0.Sections = {{{"pelvis", "spine", "head"}, 6, 4}, {{"arm_l", "arm_r", "hand_r"}, 5, 3}};
	FTestLOD LOD1;
	LOD1.MaxInfluences = 2;
	LOD1.Sections = {{{"pelvis", "head"}, 3, 2}, {{"arm_r"}, 3, 1}};
	// Lists head and arm_r without spine, their parent in the mesh, so a required bone's parent is
	// not always in the list.
	LOD1.RequiredBones = {"root", "pelvis", "head", "arm_r"};
	// Listed out of skeleton order on purpose of MakeMesh's sort. With ik_foot, the skeleton's
	// last bone, left out, the body's bone indices equal the skeleton's.
	Assets.Body = MakeMesh(Outer, Assets.Skeleton, {"root", "pelvis", "spine", "arm_r", "hand_r", "arm_l", "head"}, {LOD0, LOD1});
	UPhysicsAsset* Physics = NewObject<UPhysicsAsset>(Assets.Body);
	Physics->AddBody("head")->AggGeom.SphereElems.push_back({FVector(0.0, 0.0, 10.0), 12.0f});
	Physics->AddBody("spine")->AggGeom.SphylElems.push_back({FVector(0.0, 0.0, 15.0), FRotator(0.0, 0.0, 90.0), 10.0f, 30.0f});
	// One body with two boxes, so shapes and bodies don't match one to one.
	UBodySetup* Pelvis = Physics->AddBody("pelvis");
	Pelvis->AggGeom.BoxElems.push_back({FVector(1.0, 2.0, 3.0), FRotator(0.0, 45.0, 0.0), 30.0f, 20.0f, 10.0f});
	Pelvis->AggGeom.BoxElems.push_back({FVector(0.0, 0.0, -5.0), FRotator::ZeroRotator, 10.0f, 10.0f, 10.0f});
	Assets.Body->SetPhysicsAsset(Physics);

	FTestLOD HatLOD;
	HatLOD.MaxInfluences = 1;
	HatLOD.Sections = {{{"head"}, 4, 1}};
	Assets.Hat = MakeMesh(Outer, Assets.Skeleton, {"root", "head"}, {HatLOD});
	Assets.Hat->AddSocket("HatSocket", "head", FTransform(FVector(0.0, 0.0, 12.0)));

	// Key counts are length times 30 plus one, here 1.0 s and 31 keys; Walk and Wave keep the same
	// spacing.
	Assets.Idle = MakeSequence(Outer, Assets.Skeleton, "Idle", 1.0f, 31, {"spine", "head"});
	Assets.Walk = MakeSequence(Outer, Assets.Skeleton, "Walk", 0.5f, 16, {"pelvis", "arm_l", "arm_r"});
	FRawAnimSequenceTrack RootTrack;
	for (int32 Key = 0; Key < 16; ++Key)
	{
		const double Phase = Key / 15.0;
		// Root motion must not return to its start as the other tracks' rotation does: it ends 100
		// units along X and turned by 0.5 radians, at key 15.
		RootTrack.PosKeys.push_back(FVector3f(static_cast<float>(100.0 * Phase), 0.0f, 0.0f));
		RootTrack.RotKeys.push_back(FQuat4f(FQuat(FVector(0.0, 0.0, 1.0), 0.5 * Phase)));
	}
	Assets.Walk->AddBoneTrack("root", RootTrack);
	Assets.Walk->bEnableRootMotion = true;
	Assets.Walk->AddNotify({0.1f, 0.0f, "FootL", nullptr, nullptr, 1.0f});
	Assets.Walk->AddNotify({0.35f, 0.0f, "FootR", nullptr, nullptr, 1.0f});
	// Added last although its time lies between the two others, so the order of adding is not the
	// order of time.
	Assets.Walk->AddNotify({0.2f, 0.0f, "Never", nullptr, nullptr, 0.0f});
	Assets.Wave = MakeSequence(Outer, Assets.Skeleton, "Wave", 2.0f, 61, {"arm_r", "hand_r"});
	Assets.Wave->AddCurve({"Blink", {{0.0f, 0.0f}, {2.0f, 1.0f}}});
	Assets.Wave->AddCurve({"Smile", {{0.0f, 0.5f}}});
	Assets.Pose = MakeSequence(Outer, Assets.Skeleton, "Pose", 0.0f, 1, {"head"});
	Assets.Foreign = MakeSequence(Outer, Assets.Skeleton, "Foreign", 0.5f, 16, {"head"});

	Assets.Combo = NewObject<UAnimComposite>(Outer, "Combo");
	Assets.Combo->SetSkeleton(Assets.Skeleton);
	// Walk starts at 1.0 s, where Idle ends, and plays its 0.5 s, which makes the composite 1.5 s
	// long.
	Assets.Combo->AnimationTrack.AnimSegments = {{Assets.Idle, 0.0f, 0.0f, 1.0f, 1.0f, 1}, {Assets.Walk, 1.0f, 0.0f, 0.5f, 1.0f, 1}};
	Assets.ForeignCombo = NewObject<UAnimComposite>(Outer, "ForeignCombo");
	Assets.ForeignCombo->SetSkeleton(Assets.Skeleton);
	// Only the first half is in the collection; from 0.5 s on the composite needs Foreign, which
	// the list below leaves out.
	Assets.ForeignCombo->AnimationTrack.AnimSegments = {{Assets.Walk, 0.0f, 0.0f, 0.5f, 1.0f, 1},
		{Assets.Foreign, 0.5f, 0.0f, 0.5f, 1.0f, 1}};

	Assets.Collection = NewObject<UTroupeAnimCollection>(Outer, "TestCollection");
	Assets.Collection->Skeleton = Assets.Skeleton;
	// This order sets the positions in Sequences: Idle 0, Walk 1, Wave 2, Pose 3.
	for (UAnimSequence* Sequence : {Assets.Idle, Assets.Walk, Assets.Wave, Assets.Pose})
	{
		FTroupeSequenceDef Def;
		Def.Sequence = Sequence;
		Assets.Collection->Sequences.push_back(Def);
	}
	FTroupeMeshDef BodyDef;
	BodyDef.Mesh = Assets.Body;
	FTroupeMeshDef HatDef;
	HatDef.Mesh = Assets.Hat;
	Assets.Collection->Meshes = {BodyDef, HatDef};
	Assets.Collection->BonesToCache = {"head", "hand_r"};
	Assets.Collection->MaxTransitionPose = 100;
	// Comes after the collection's fields are filled, since the bake reads them. Without it the
	// caller can still change the collection and run PostLoad itself.
	if (bBake)
	{
		Assets.Collection->PostLoad();
	}

	Assets.RenderParams = NewObject<UTroupeRenderParams>(Outer, "TestRenderParams");
	Assets.RenderParams->Data.AnimCollection = Assets.Collection;
	FTroupeMeshRenderDesc BodyEntry;
	BodyEntry.Name = "Body";
	BodyEntry.Mesh = Assets.Body;
	BodyEntry.bAttachByDefault = true;
	FTroupeMeshRenderDesc HatEntry;
	HatEntry.Name = "Hat";
	// The hat has a group name and, unlike the body, does not set bAttachByDefault.
	HatEntry.GroupName = "Hats";
	HatEntry.Mesh = Assets.Hat;
	Assets.RenderParams->Data.Meshes = {BodyEntry, HatEntry};
	return Assets;
}

/*
 * Builds a humanoid figure out of boxes entirely in code: skeleton, skinned mesh, four looping
 * animations, animation collection and render parameters. The Bones table is the common source:
 * Build makes the skeleton from it, MakeBody puts a box on each bone but the root, and the pose
 * functions given to MakeCycle pick bones by name. Row numbers matter too, since parents are given
 * by row and MakeBody tests rows 5, 14 and 17, so reordering the table means changing those as
 * well.
 */
#include "TroupeHumanoid.h"

#include "AnimSequence.h"
#include "AnimationRuntime.h"
#include "Math/Box.h"
#include "SkeletalMesh.h"
#include "Skeleton.h"
#include "TroupeAnimCollection.h"
#include "TroupeRenderParams.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct FBoneLayout
{
	const char* Name;
	// Row of the parent in Bones, which comes before its children, or INDEX_NONE for the root.
	int32 Parent;
	// Translation from the parent. The reference pose has no rotations, so offsets simply add up:
	// the head is at height 95 + 15 + 20 + 15 + 8 = 153.
	FVector Offset;
	// Half width of the bone's box across its length.
	double HalfWidth;
};

// Z up, X forward, +Y right; a standing figure with its feet at the origin.
const std::vector<FBoneLayout> Bones = {
	{"root", INDEX_NONE, {0.0, 0.0, 0.0}, 0.0},
	{"pelvis", 0, {0.0, 0.0, 95.0}, 14.0},
	{"spine", 1, {0.0, 0.0, 15.0}, 13.0},
	{"chest", 2, {0.0, 0.0, 20.0}, 16.0},
	{"neck", 3, {0.0, 0.0, 15.0}, 5.0},
	{"head", 4, {0.0, 0.0, 8.0}, 10.0},
	{"upperarm_l", 3, {0.0, -21.0, 20.0}, 5.0},
	{"lowerarm_l", 6, {0.0, 0.0, -28.0}, 4.0},
	{"hand_l", 7, {0.0, 0.0, -25.0}, 4.0},
	{"upperarm_r", 3, {0.0, 21.0, 20.0}, 5.0},
	{"lowerarm_r", 9, {0.0, 0.0, -28.0}, 4.0},
	{"hand_r", 10, {0.0, 0.0, -25.0}, 4.0},
	{"thigh_l", 1, {0.0, -10.0, -5.0}, 7.0},
	{"calf_l", 12, {0.0, 0.0, -45.0}, 6.0},
	{"foot_l", 13, {0.0, 0.0, -42.0}, 5.0},
	{"thigh_r", 1, {0.0, 10.0, -5.0}, 7.0},
	{"calf_r", 15, {0.0, 0.0, -45.0}, 6.0},
	{"foot_r", 16, {0.0, 0.0, -42.0}, 5.0},
};

// Local rotation (pitch, yaw, roll in degrees) and translation offset of each bone at cycle phase P in [0, 1).
using FPoseFunction = std::function<void(const std::string& Bone, double Phase, FRotator& Rotation, FVector& Offset)>;

// Shift is a fraction of a cycle: 0.25 turns the sine into a cosine and 0.5 flips its sign.
double Wave(double Phase, double Shift = 0.0)
{
	return std::sin(2.0 * UE_DOUBLE_PI * (Phase + Shift));
}

UAnimSequence* MakeCycle(UObject* Outer, USkeleton* Skeleton, const char* Name, float Length, const FPoseFunction& Pose)
{
	constexpr int32 KeysPerSecond = 30;
	// One key more than there are intervals: 1.0 seconds gives 31 keys and 0.6 seconds gives 19.
	// Length must yield at least two keys, because the phase is divided by Keys - 1.
	const int32 Keys = static_cast<int32>(std::lround(Length * KeysPerSecond)) + 1;
	UAnimSequence* Sequence = NewObject<UAnimSequence>(Outer, Name);
	Sequence->SetSkeleton(Skeleton);
	Sequence->SetLengthAndKeys(Length, Keys);
	const FReferenceSkeleton& Reference = Skeleton->GetReferenceSkeleton();
	for (int32 Bone = 0; Bone < Reference.GetNum(); ++Bone)
	{
		const FTransform& Ref = Reference.GetRefBonePose()[static_cast<size_t>(Bone)];
		FRawAnimSequenceTrack Track;
		bool bMoves = false;
		for (int32 Key = 0; Key < Keys; ++Key)
		{
			// The last key equals the first so the cycle loops without a jump.
			const double Phase = static_cast<double>(Key % (Keys - 1)) / (Keys - 1);
			FRotator Rotation = FRotator::ZeroRotator;
			FVector Offset = FVector::ZeroVector;
			Pose(Reference.GetBoneName(Bone), Phase, Rotation, Offset);
			bMoves = bMoves || !Rotation.IsNearlyZero() || !Offset.IsNearlyZero();
			// The pose is a change from the reference pose: its rotation is combined with the
			// bone's reference rotation and its offset is added to the reference translation.
			Track.RotKeys.push_back(FQuat4f(Ref.GetRotation() * FQuat(Rotation)));
			Track.PosKeys.push_back(FVector3f(Ref.GetTranslation() + Offset));
		}
		// Bones that stay in the reference pose for the whole cycle get no track.
		if (bMoves)
		{
			Sequence->AddBoneTrack(Reference.GetBoneName(Bone), Track);
		}
	}
	return Sequence;
}

void AddBox(FSkeletalMeshLODRenderData& LOD, const FBox& Box, uint16 SectionBone)
{
	const uint32 Base = static_cast<uint32>(LOD.Positions.size());
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		// The bits of Corner choose the maximum in X, Y and Z, so corner 5 is maximum X, minimum
		// Y, maximum Z. The Faces table depends on this numbering.
		LOD.Positions.push_back(FVector3f(static_cast<float>(Corner & 1 ? Box.Max.X : Box.Min.X),
			static_cast<float>(Corner & 2 ? Box.Max.Y : Box.Min.Y), static_cast<float>(Corner & 4 ? Box.Max.Z : Box.Min.Z)));
	}
	// Two triangles per face, wound counter-clockwise seen from outside.
	static constexpr uint32 Faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
	for (const auto& Face : Faces)
	{
		// Splits the four corners of a face along the diagonal from the first to the third: {0, 2,
		// 3, 1} becomes triangles 0, 2, 3 and 0, 3, 1.
		LOD.Indices.insert(LOD.Indices.end(),
			{Base + Face[0], Base + Face[1], Base + Face[2], Base + Face[0], Base + Face[2], Base + Face[3]});
	}
	for (uint32 Vertex = Base; Vertex < Base + 8; ++Vertex)
	{
		// SectionBone is a position in the section's BoneMap, not a skeleton bone. The single
		// influence carries the full weight of 255.
		LOD.SkinWeightVertexBuffer.SetInfluence(static_cast<int32>(Vertex), 0, SectionBone, 255);
	}
}

USkeletalMesh* MakeBody(UObject* Outer, USkeleton* Skeleton)
{
	USkeletalMesh* Mesh = NewObject<USkeletalMesh>(Outer, "SK_Humanoid");
	Mesh->SetSkeleton(Skeleton);
	FReferenceSkeleton& MeshBones = Mesh->GetMutableRefSkeleton();
	const FReferenceSkeleton& Reference = Skeleton->GetReferenceSkeleton();
	for (int32 Bone = 0; Bone < Reference.GetNum(); ++Bone)
	{
		MeshBones.AddBone(Reference.GetBoneName(Bone), Reference.GetParentIndex(Bone),
			Reference.GetRefBonePose()[static_cast<size_t>(Bone)]);
	}
	std::vector<int32> Parents;
	for (const FBoneLayout& Layout : Bones)
	{
		Parents.push_back(Layout.Parent);
	}
	std::vector<FTransform> Component;
	// Parents come from the table and the pose from the skeleton, which works because Build added
	// the bones in table order.
	FAnimationRuntime::FillUpComponentSpaceTransforms(Parents, Reference.GetRefBonePose(), Component);

	FSkeletalMeshLODRenderData& LOD = Mesh->GetOrCreateRenderData().LODRenderData.emplace_back();
	const int32 NumBoxes = static_cast<int32>(Bones.size()) - 1;
	// Sized up front because AddBox writes weights as it goes: 18 bones without the root make 17
	// boxes and 136 vertices.
	LOD.SkinWeightVertexBuffer.Init(NumBoxes * 8, 1, false, false);
	FSkelMeshRenderSection Section;
	Section.MaxBoneInfluences = 1;
	FBox Bounds;
	for (int32 Bone = 1; Bone < static_cast<int32>(Bones.size()); ++Bone)
	{
		// A box from the bone to its first child (or a short stub at the ends), as wide as the bone's layout says.
		const FVector Start = Component[static_cast<size_t>(Bone)].GetTranslation();
		// Used for bones without a child. Row 5 is the head, whose box goes up; the other ends
		// point down.
		FVector End = Start + FVector(0.0, 0.0, Bone == 5 ? 12.0 : -6.0);
		for (int32 Child = Bone + 1; Child < static_cast<int32>(Bones.size()); ++Child)
		{
			if (Bones[static_cast<size_t>(Child)].Parent == Bone)
			{
				// The first child in table order decides, so the pelvis box reaches towards the
				// spine and not the thighs.
				End = Component[static_cast<size_t>(Child)].GetTranslation();
				break;
			}
		}
		const double HalfWidth = Bones[static_cast<size_t>(Bone)].HalfWidth;
		FBox Box(Start.ComponentMin(End) - FVector(HalfWidth), Start.ComponentMax(End) + FVector(HalfWidth));
		// Keeps the figure above the ground. The left calf runs from height 45 to 3, and its half
		// width of 6 would take the box down to -3.
		Box.Min.Z = std::max(Box.Min.Z, 0.0);
		// Rows 14 and 17 are the feet. Their bones are at height 3, so these boxes span heights 0
		// to 7.
		if (Bone == 14 || Bone == 17)
		{
			// Feet reach forward and rest on the ground.
			Box = FBox(FVector(Start.X - 5.0, Start.Y - HalfWidth, 0.0), FVector(Start.X + 20.0, Start.Y + HalfWidth, Start.Z + 4.0));
		}
		// Added before AddBox so that the last position in the map belongs to this bone: skeleton
		// bone 1 becomes section bone 0.
		Section.BoneMap.push_back(static_cast<uint16>(Bone));
		AddBox(LOD, Box, static_cast<uint16>(Section.BoneMap.size() - 1));
		Bounds += Box;
	}
	Section.NumVertices = static_cast<uint32>(LOD.Positions.size());
	Section.NumTriangles = static_cast<uint32>(LOD.Indices.size() / 3);
	LOD.RenderSections.push_back(Section);
	// The root is listed although no vertex is weighted to it, so the list covers the whole
	// hierarchy.
	for (int32 Bone = 0; Bone < MeshBones.GetNum(); ++Bone)
	{
		LOD.RequiredBones.push_back(static_cast<uint16>(Bone));
	}
	LOD.ActiveBoneIndices = LOD.RequiredBones;
	// One slot for the one section; without a material of its own the mesh draws with the default surface.
	Mesh->GetMaterials().push_back({nullptr, "Body"});
	Mesh->SetBounds(Bounds);
	return Mesh;
}

bool IsLeft(const std::string& Bone)
{
	// Bones in the middle of the body count as not left, the same as right-hand ones.
	return Bone.ends_with("_l");
}
} // namespace

FTroupeHumanoidAssets FTroupeHumanoid::Build(UObject* Outer)
{
	FTroupeHumanoidAssets Assets;
	Assets.Skeleton = NewObject<USkeleton>(Outer, "SKEL_Humanoid");
	for (const FBoneLayout& Layout : Bones)
	{
		Assets.Skeleton->AddBone(Layout.Name, Layout.Parent, FTransform(Layout.Offset));
	}
	Assets.Body = MakeBody(Outer, Assets.Skeleton);

	Assets.Idle = MakeCycle(Outer, Assets.Skeleton, "A_Idle", 2.0f, [](const std::string& Bone, double P, FRotator& R, FVector& T) {
		if (Bone == "spine")
		{
			R.Pitch = 2.0 * Wave(P);
		}
		else if (Bone == "chest")
		{
			T.Z = 0.6 * Wave(P);
		}
		else if (Bone.starts_with("upperarm"))
		{
			// The arms are tilted opposite ways but sway together: the left roll moves between
			// -5.5 and -2.5, the right between 2.5 and 5.5.
			R.Roll = (IsLeft(Bone) ? -4.0 : 4.0) + 1.5 * Wave(P, 0.25);
		}
	});
	// Legs and arms swing about Y (pitch); the left side leads by half a cycle.
	const auto Gait = [](double Stride, double Knee, double ArmSwing, double Lean, double Bob) {
		// Captured by value, because the returned function outlives Gait's parameters.
		return [=](const std::string& Bone, double P, FRotator& R, FVector& T) {
			const double Side = IsLeft(Bone) ? 0.5 : 0.0;
			if (Bone == "pelvis")
			{
				// The absolute value peaks twice per cycle, at phases 0.25 and 0.75, so the body
				// rises once for each leg's step.
				T.Z = Bob * std::abs(Wave(P));
			}
			else if (Bone == "spine")
			{
				R.Pitch = -Lean;
			}
			else if (Bone.starts_with("thigh"))
			{
				R.Pitch = Stride * Wave(P, Side);
			}
			else if (Bone.starts_with("calf"))
			{
				// Clipping the wave at zero lets the knee bend one way only. In the walk the left
				// calf is at -35 degrees at phase 0.5 and straight at phase 0.
				R.Pitch = -Knee * std::max(0.0, Wave(P, Side + 0.25));
			}
			else if (Bone.starts_with("upperarm"))
			{
				// The minus sign swings an arm against the leg on its own side: at phase 0.25 of
				// the walk the right thigh is at 25 degrees and the right arm at -20.
				R.Pitch = -ArmSwing * Wave(P, Side);
			}
			else if (Bone.starts_with("lowerarm"))
			{
				// A constant elbow bend that grows with the swing, 10 degrees for the walk and 20
				// for the run.
				R.Pitch = 0.5 * ArmSwing;
			}
		};
	};
	Assets.Walk = MakeCycle(Outer, Assets.Skeleton, "A_Walk", 1.0f, Gait(25.0, 35.0, 20.0, 3.0, 2.0));
	Assets.Run = MakeCycle(Outer, Assets.Skeleton, "A_Run", 0.6f, Gait(45.0, 80.0, 40.0, 12.0, 5.0));
	Assets.Crouch = MakeCycle(Outer, Assets.Skeleton, "A_Crouch", 2.0f, [](const std::string& Bone, double P, FRotator& R, FVector& T) {
		if (Bone == "pelvis")
		{
			T.Z = -40.0 + 0.5 * Wave(P);
		}
		else if (Bone == "spine")
		{
			R.Pitch = -20.0;
		}
		else if (Bone.starts_with("thigh"))
		{
			// Thigh, calf and foot pitches of 70, -120 and 50 add up to zero, so the feet stay
			// level while the legs fold.
			R.Pitch = 70.0;
		}
		else if (Bone.starts_with("calf"))
		{
			R.Pitch = -120.0;
		}
		else if (Bone.starts_with("foot"))
		{
			R.Pitch = 50.0;
		}
		else if (Bone.starts_with("upperarm"))
		{
			R.Pitch = 20.0 + 2.0 * Wave(P);
		}
	});

	Assets.Collection = NewObject<UTroupeAnimCollection>(Outer, "AC_Humanoid");
	Assets.Collection->Skeleton = Assets.Skeleton;
	for (UAnimSequence* Sequence : {Assets.Idle, Assets.Walk, Assets.Run, Assets.Crouch})
	{
		FTroupeSequenceDef Def;
		Def.Sequence = Sequence;
		// Matches the 30 keys per second that MakeCycle writes.
		Def.SampleFrequency = 30;
		Assets.Collection->Sequences.push_back(Def);
	}
	FTroupeMeshDef BodyDef;
	BodyDef.Mesh = Assets.Body;
	Assets.Collection->Meshes.push_back(BodyDef);
	// These must match bone names in the Bones table.
	Assets.Collection->BonesToCache = {"head", "hand_l", "hand_r"};
	// The collection is made in code rather than loaded, so PostLoad is called by hand, after the
	// skeleton, sequences, meshes and cached bones are set.
	Assets.Collection->PostLoad();

	Assets.RenderParams = NewObject<UTroupeRenderParams>(Outer, "RP_Humanoid");
	Assets.RenderParams->Data.AnimCollection = Assets.Collection;
	FTroupeMeshRenderDesc BodyEntry;
	BodyEntry.Name = "Body";
	// Must be the same mesh object as in BodyDef, because FindMeshDef compares mesh pointers.
	BodyEntry.Mesh = Assets.Body;
	BodyEntry.bAttachByDefault = true;
	Assets.RenderParams->Data.Meshes.push_back(BodyEntry);
	return Assets;
}

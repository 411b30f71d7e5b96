/*
 * Bakes the authored animations into tables indexed by frame number: skinning matrices, curves,
 * cached bone transforms and bounds. BakeSequences runs the stages in a fixed order: it picks the
 * bones, builds the reference pose, numbers the frames, sizes the tables from those counts and
 * only then samples and stores the poses. Frame 0 is the reference pose and the sequences follow
 * from frame 1. StoreFrame and StoreFrameBounds each write one frame from component-space
 * transforms. Meshes that borrow bounds are passed over while storing and receive their owner's
 * results at the end.
 */
#include "AnimComposite.h"
#include "AnimSequence.h"
#include "AnimationRuntime.h"
#include "BlendedCurve.h"
#include "CompactPose.h"
#include "Math/MathUtility.h"
#include "Misc/StringUtils.h"
#include "PhysicsAsset.h"
#include "RenderCommands.h"
#include "SkeletalMesh.h"
#include "Skeleton.h"
#include "TroupeAnimCollection.h"
#include "TroupeLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int64 MaxTableBytes = std::numeric_limits<int32>::max();

// Q and -Q describe the same rotation, so a W of -1 counts as identity too.
bool IsIdentityRotation(const FQuat& Q)
{
	constexpr double Tolerance = 1e-8;
	const auto Near = [](double Value, double Target) { return std::abs(Value - Target) <= Tolerance; };
	const bool bIdentity = Near(Q.X, 0) && Near(Q.Y, 0) && Near(Q.Z, 0) && Near(Q.W, 1);
	const bool bNegated = Near(Q.X, 0) && Near(Q.Y, 0) && Near(Q.Z, 0) && Near(Q.W, -1);
	return bIdentity || bNegated;
}

// Samples Animation at Time: a sequence directly, a composite through the segment playing at that time.
void EvaluateAnimation(const UAnimSequenceBase* Animation, double Time, bool bExtractRootMotion, FCompactPose& Pose, FBlendedCurve& Curve)
{
	const UAnimSequence* Sequence = ExactCast<UAnimSequence>(Animation);
	double SequenceTime = Time;
	if (const UAnimComposite* Composite = ExactCast<UAnimComposite>(Animation))
	{
		const FAnimTrack& Track = Composite->AnimationTrack;
		int32 Segment = Track.GetSegmentIndexAtTime(static_cast<float>(Time));
		if (Segment == INDEX_NONE && !Track.AnimSegments.empty())
		{
			// A time that no segment claims goes to the first segment if it is at or before that
			// one's start, and otherwise to the last.
			Segment = Time <= Track.AnimSegments.front().StartPos ? 0 : static_cast<int32>(Track.AnimSegments.size()) - 1;
		}
		if (Segment != INDEX_NONE)
		{
			const FAnimSegment& Playing = Track.AnimSegments[static_cast<size_t>(Segment)];
			Sequence = ExactCast<UAnimSequence>(Playing.AnimReference);
			SequenceTime = Playing.ConvertTrackPosToAnimPos(static_cast<float>(Time));
		}
	}
	if (Sequence == nullptr)
	{
		// The caller reuses Pose from frame to frame; without the reset the previous frame's pose
		// would be stored again.
		Pose.ResetToRefPose();
		return;
	}
	FAnimExtractContext Context;
	Context.CurrentTime = SequenceTime;
	Context.bExtractRootMotion = bExtractRootMotion;
	Sequence->GetBonePose(Pose, Curve, Context);
}

void ExpandBounds(FTroupeBoundsBox& Box, const FVector3f& Min, const FVector3f& Max)
{
	Box.Min = FVector4f(std::min(Box.Min.X, Min.X), std::min(Box.Min.Y, Min.Y), std::min(Box.Min.Z, Min.Z), 0.0f);
	Box.Max = FVector4f(std::max(Box.Max.X, Max.X), std::max(Box.Max.Y, Max.Y), std::max(Box.Max.Z, Max.Z), 0.0f);
}
} // namespace

// Can be run again, since the derived lists are cleared or reassigned on the way. A false return
// leaves the results of the finished stages in place, so the tables may then be old or incomplete.
bool UTroupeAnimCollection::BakeSequences()
{
	if (Skeleton == nullptr || Meshes.empty())
	{
		return false;
	}

	// Counts that only make sense as non-negative are clamped into the baked values before anything is sized from
	// them; the authored properties keep what content wrote.
	if (MaxTransitionPose < 0 || MaxDynamicPose < 0)
	{
		UE_LOG(LogTroupe, Warning, "%s: negative MaxTransitionPose (%d) or MaxDynamicPose (%d) treated as 0", GetName(), MaxTransitionPose,
			MaxDynamicPose);
	}
	BakedMaxTransitionPose = std::max(MaxTransitionPose, 0);
	BakedMaxDynamicPose = std::max(MaxDynamicPose, 0);

	// Three buckets per sequence, rounded up to a power of two: 10 sequences want 30 and get 32.
	// The clamp gives an empty collection one bucket and keeps the rounded value within 32 bits.
	const uint32 WantedBuckets = static_cast<uint32>(std::clamp<size_t>(3 * Sequences.size(), 1, 1u << 30));
	TransitionHashBucketCount = FMath::RoundUpToPowerOfTwo(WantedBuckets);

	for (FTroupeSequenceDef& Def : Sequences)
	{
		Def.Notifies.clear();
		if (Def.Sequence != nullptr)
		{
			for (const FAnimNotifyEvent& Event : Def.Sequence->GetNotifies())
			{
				CollectAnimNotifies(Event, Def);
			}
		}
	}

	// Later steps append to RenderBones, CachedBones and RefPoseInverseMatrices, so leftovers of
	// an earlier bake would shift their indexes.
	RenderBones.clear();
	SkeletonBoneToRenderBone.clear();
	CachedBones.clear();
	CachedBoneSlot.clear();
	CachedBoneTransforms.clear();
	RefPoseComponentSpace.clear();
	RefPoseInverseMatrices.clear();
	DynamicPoseFrameBits.clear();

	if (bCachePhysicsAssetBones)
	{
		for (const FTroupeMeshDef& MeshDef : Meshes)
		{
			if (MeshDef.Mesh != nullptr && MeshDef.Mesh->GetPhysicsAsset() != nullptr)
			{
				for (const UBodySetup* Body : MeshDef.Mesh->GetPhysicsAsset()->SkeletalBodySetups)
				{
					if (Body != nullptr)
					{
						AddBoneToCache(Body->BoneName);
					}
				}
			}
		}
	}
	ResolveCachedBones();
	SelectRenderBones();
	if (RenderBoneCount > MaxRenderBones)
	{
		UE_LOG(LogTroupe, Error, "%s: %d render bones; at most %d can be indexed", GetName(), RenderBoneCount, MaxRenderBones);
		return false;
	}

	const bool bOverrideUsable = RefPoseOverrideMesh != nullptr && RefPoseOverrideMesh->GetSkeleton() == Skeleton;
	BoneContainer.InitializeTo(Skeleton, bDisableRetargeting, bOverrideUsable ? RefPoseOverrideMesh : nullptr);
	BuildReferencePose();
	BuildPhysicsShapes();

	// Owners must be known before CreateTables, which gives frame bounds only to meshes that keep
	// their own. Numbering sets the frame count of the tables, and needs RenderBoneCount from the
	// bone selection for its size check.
	ResolveBoundsOwners();
	if (!NumberFrames() || !CreateTables())
	{
		return false;
	}
	ResetTransitionCache();
	if (BakedMaxDynamicPose > 0)
	{
		DynamicPoseFrameBits.assign(static_cast<size_t>(BakedMaxDynamicPose), false);
	}

	StoreFrame(0, RefPoseComponentSpace, nullptr);
	StoreFrameBounds(0, RefPoseComponentSpace);

	FCompactPose Pose(BoneContainer);
	FBlendedCurve Curve;
	std::vector<FTransform> ComponentSpace;
	for (const FTroupeSequenceDef& Def : Sequences)
	{
		if (Def.Sequence == nullptr)
		{
			continue;
		}
		// NumberFrames has raised the frequency to at least 1, so this can't divide by zero. At 30
		// samples a second, frame 15 is taken at about 0.5 seconds.
		const float FrameTime = 1.0f / static_cast<float>(Def.BakedSampleFrequency);
		for (int32 Frame = 0; Frame < Def.AnimationFrameCount; ++Frame)
		{
			// One curve object serves all frames, and a curve absent from this frame must not keep
			// the last one's value.
			Curve.Empty();
			EvaluateAnimation(Def.Sequence, static_cast<double>(Frame) * FrameTime, bExtractRootMotion, Pose, Curve);
			FAnimationRuntime::FillUpComponentSpaceTransforms(BoneContainer.GetParentIndices(), Pose.GetBones(), ComponentSpace);
			StoreFrame(Def.AnimationFrameIndex + Frame, ComponentSpace, &Curve);
			StoreFrameBounds(Def.AnimationFrameIndex + Frame, ComponentSpace);
		}
	}

	// The owners' boxes are final only after the last frame, and the union below reads the copies
	// made here.
	ResolveBorrowedBounds();
	FTroupeBoundsBox All;
	for (const FTroupeMeshDef& MeshDef : Meshes)
	{
		if (!MeshDef.BoundsBox.IsEmpty())
		{
			ExpandBounds(All, FVector3f(MeshDef.BoundsBox.Min.X, MeshDef.BoundsBox.Min.Y, MeshDef.BoundsBox.Min.Z),
				FVector3f(MeshDef.BoundsBox.Max.X, MeshDef.BoundsBox.Max.Y, MeshDef.BoundsBox.Max.Z));
		}
	}
	if (All.IsEmpty())
	{
		BoundsCenter = FVector3f();
		BoundsExtent = FVector3f();
	}
	else
	{
		const FVector3f Min(All.Min.X, All.Min.Y, All.Min.Z);
		const FVector3f Max(All.Max.X, All.Max.Y, All.Max.Z);
		BoundsCenter = (Min + Max) * 0.5f;
		BoundsExtent = (Max - Min) * 0.5f;
	}
	return true;
}

// Slots follow the order of first appearance: names that resolve to bones 9 and 4 give bone 9 slot
// 0 and bone 4 slot 1. Unknown names are dropped and repeats keep their first slot. A slot is also
// the bone's offset within each frame of CachedBoneTransforms.
void UTroupeAnimCollection::ResolveCachedBones()
{
	const FReferenceSkeleton& Bones = Skeleton->GetReferenceSkeleton();
	CachedBoneSlot.assign(static_cast<size_t>(Bones.GetNum()), INDEX_NONE);
	for (const std::string& Name : BonesToCache)
	{
		const int32 Bone = Bones.FindBoneIndex(Name);
		if (Bone != INDEX_NONE && CachedBoneSlot[static_cast<size_t>(Bone)] == INDEX_NONE)
		{
			CachedBoneSlot[static_cast<size_t>(Bone)] = static_cast<int32>(CachedBones.size());
			CachedBones.push_back(static_cast<uint16>(Bone));
		}
	}
}

// Marks the bones that the meshes require from BaseLOD onward, then numbers them densely in
// skeleton order. If bones 0, 2 and 5 are marked, RenderBones is {0, 2, 5}, bone 5 maps to render
// bone 2 and bone 1 to INDEX_NONE.
void UTroupeAnimCollection::SelectRenderBones()
{
	const int32 NumBones = Skeleton->GetReferenceSkeleton().GetNum();
	std::vector<bool> Selected(static_cast<size_t>(NumBones), false);
	for (const FTroupeMeshDef& MeshDef : Meshes)
	{
		const USkeletalMesh* Mesh = MeshDef.Mesh;
		const FSkeletalMeshRenderData* RenderData = Mesh ? Mesh->GetResourceForRendering() : nullptr;
		if (RenderData == nullptr)
		{
			continue;
		}
		const std::vector<int32> MeshToSkeleton = Skeleton->BuildMeshToSkeletonBoneTable(*Mesh);
		for (size_t LOD = MeshDef.BaseLOD; LOD < RenderData->LODRenderData.size(); ++LOD)
		{
			for (const uint16 MeshBone : RenderData->LODRenderData[LOD].RequiredBones)
			{
				const int32 SkeletonBone = MeshBone < MeshToSkeleton.size() ? MeshToSkeleton[MeshBone] : INDEX_NONE;
				if (SkeletonBone >= 0 && SkeletonBone < NumBones)
				{
					Selected[static_cast<size_t>(SkeletonBone)] = true;
				}
			}
		}
	}
	SkeletonBoneToRenderBone.assign(static_cast<size_t>(NumBones), INDEX_NONE);
	for (int32 Bone = 0; Bone < NumBones; ++Bone)
	{
		if (Selected[static_cast<size_t>(Bone)])
		{
			SkeletonBoneToRenderBone[static_cast<size_t>(Bone)] = static_cast<int32>(RenderBones.size());
			RenderBones.push_back(static_cast<uint16>(Bone));
		}
	}
	RenderBoneCount = static_cast<int32>(RenderBones.size());
	AnimationBoneCount = NumBones;
}

// Covers the entire skeleton, not just the render bones, so both arrays are indexed by skeleton
// bone.
void UTroupeAnimCollection::BuildReferencePose()
{
	FAnimationRuntime::FillUpComponentSpaceTransforms(BoneContainer.GetParentIndices(), BoneContainer.GetRefPoseArray(),
		RefPoseComponentSpace);
	RefPoseInverseMatrices.reserve(RefPoseComponentSpace.size());
	int32 NumSingular = 0;
	for (FTransform& Reference : RefPoseComponentSpace)
	{
		Reference.NormalizeRotation();
		const FMatrix Matrix = Reference.ToMatrixWithScale();
		// A zero scale makes the reference matrix singular; its inverse would put NaN or garbage in every frame.
		const double Determinant = Matrix.Determinant();
		if (!std::isfinite(Determinant) || std::abs(Determinant) < UE_SMALL_NUMBER)
		{
			++NumSingular;
			// An entry is pushed even here, because skipping it would shift the matrices of all
			// later bones.
			RefPoseInverseMatrices.push_back(FMatrix44f::Identity);
			continue;
		}
		RefPoseInverseMatrices.push_back(FMatrix44f(Matrix.Inverse()));
	}
	if (NumSingular > 0)
	{
		UE_LOG(LogTroupe, Warning, "%s: %d bones have a singular reference matrix; their skinning uses the identity", GetName(),
			NumSingular);
	}
}

// Shapes stay in the space of their bone, and each carries that bone's skeleton index. Bodies
// whose bone the skeleton lacks are skipped.
void UTroupeAnimCollection::BuildPhysicsShapes()
{
	const FReferenceSkeleton& Bones = Skeleton->GetReferenceSkeleton();
	for (FTroupeMeshDef& MeshDef : Meshes)
	{
		MeshDef.PhysicsCapsules.clear();
		MeshDef.PhysicsSpheres.clear();
		MeshDef.PhysicsBoxes.clear();
		const UPhysicsAsset* Physics = MeshDef.Mesh ? MeshDef.Mesh->GetPhysicsAsset() : nullptr;
		if (Physics == nullptr)
		{
			continue;
		}
		for (const UBodySetup* Body : Physics->SkeletalBodySetups)
		{
			const int32 Bone = Body ? Bones.FindBoneIndex(Body->BoneName) : INDEX_NONE;
			if (Bone == INDEX_NONE)
			{
				continue;
			}
			for (const FKSphereElem& Sphere : Body->AggGeom.SphereElems)
			{
				MeshDef.PhysicsSpheres.push_back({Sphere.Center, Sphere.Radius, Bone});
			}
			for (const FKSphylElem& Sphyl : Body->AggGeom.SphylElems)
			{
				// A capsule is stored as the two ends of its axis. Unrotated, centered at the
				// origin and with length 40, these are (0, 0, -20) and (0, 0, 20).
				const FVector HalfAxis = FQuat(Sphyl.Rotation).RotateVector(FVector(0.0, 0.0, 0.5 * Sphyl.Length));
				MeshDef.PhysicsCapsules.push_back({Sphyl.Center - HalfAxis, Sphyl.Center + HalfAxis, Sphyl.Radius, Bone});
			}
			for (const FKBoxElem& Box : Body->AggGeom.BoxElems)
			{
				const FQuat Rotation(Box.Rotation);
				const FVector HalfSize(0.5 * Box.X, 0.5 * Box.Y, 0.5 * Box.Z);
				// An unrotated box keeps its corners in bone space and ends in 0; a rotated one
				// keeps them relative to its own center and ends in 1. In the first form, a box of
				// size 4 centered at (10, 0, 0) runs from (8, -2, -2) to (12, 2, 2).
				if (IsIdentityRotation(Rotation))
				{
					MeshDef.PhysicsBoxes.push_back({Rotation, FVector::ZeroVector, Box.Center - HalfSize, Box.Center + HalfSize, Bone, 0});
				}
				else
				{
					MeshDef.PhysicsBoxes.push_back({Rotation, Box.Center, -HalfSize, HalfSize, Bone, 1});
				}
			}
		}
	}
}

// Gives each sequence a contiguous block of frames. At 30 samples a second, 2 seconds need 60 + 1
// frames, numbered 1 to 61, and the next sequence starts at 62. The totals are written only if
// everything fits, but the sequences' own numbers have changed by then.
bool UTroupeAnimCollection::NumberFrames()
{
	int64 Next = 1;
	for (FTroupeSequenceDef& Def : Sequences)
	{
		if (Def.Sequence == nullptr)
		{
			continue;
		}
		Def.BakedSampleFrequency = Def.SampleFrequency;
		if (Def.SampleFrequency <= 0)
		{
			UE_LOG(LogTroupe, Warning, "%s: sample frequency %d of %s treated as 1", GetName(), Def.SampleFrequency,
				Def.Sequence->GetName());
			Def.BakedSampleFrequency = 1;
		}
		const float Length = Def.Sequence->GetPlayLength();
		const float SafeLength = std::isfinite(Length) && Length > 0.0f ? Length : 0.0f;
		const double Frames = std::trunc(static_cast<double>(static_cast<float>(Def.BakedSampleFrequency) * SafeLength)) + 1.0;
		// Negated so that NaN fails too. If the float product overflows, the resulting infinity is
		// caught here, before the cast to int32.
		if (!(Frames <= static_cast<double>(std::numeric_limits<int32>::max() - Next)))
		{
			UE_LOG(LogTroupe, Error, "%s: %s needs more frames than an animation table can hold", GetName(), Def.Sequence->GetName());
			return false;
		}
		Def.AnimationFrameIndex = static_cast<int32>(Next);
		Def.AnimationFrameCount = static_cast<int32>(Frames);
		Next += Def.AnimationFrameCount;
	}
	// Adds room for poses made outside the sequences: 62 frames so far, 10 transition and 5
	// dynamic poses make 62 + 10 + 2 * 5 = 82. With 50 bones at 24 bytes that is 98400 bytes. The
	// sum is 64-bit because it can pass the int32 range before the check.
	const int64 Total = Next + static_cast<int64>(BakedMaxTransitionPose) + 2 * static_cast<int64>(BakedMaxDynamicPose);
	const int64 Bytes = Total * RenderBoneCount * (bHighPrecision ? 48 : 24);
	if (Total > std::numeric_limits<int32>::max() || Bytes > MaxTableBytes)
	{
		UE_LOG(LogTroupe, Error, "%s: %lld frames of %d bones do not fit in one animation table", GetName(), static_cast<long long>(Total),
			RenderBoneCount);
		return false;
	}
	FrameCountSequences = static_cast<int32>(Next);
	TotalFrameCount = static_cast<int32>(Total);
	TotalAnimationBufferSize = static_cast<int32>(Bytes);
	return true;
}

bool UTroupeAnimCollection::CreateTables()
{
	const int64 NumMatrices = static_cast<int64>(TotalFrameCount) * RenderBoneCount;
	if (!AnimationBuffer.Init(NumMatrices, bHighPrecision))
	{
		return false;
	}
	CurveBuffer.reset();
	if (!CurvesToCache.empty())
	{
		// Rounds up to an even count: 3 curves get 4 columns, and 4 stay 4. StoreFrame fills only
		// the columns of the listed curves.
		const int32 CurveCount = static_cast<int32>((CurvesToCache.size() + 1) & ~size_t(1));
		CurveBuffer = std::make_unique<FTroupeCurveBuffer>();
		if (!CurveBuffer->Init(CurveCount, TotalFrameCount))
		{
			UE_LOG(LogTroupe, Error, "%s: %d curves over %d frames do not fit in one curve table", GetName(), CurveCount, TotalFrameCount);
			CurveBuffer.reset();
			return false;
		}
	}
	for (int32 MeshIndex = 0; MeshIndex < static_cast<int32>(Meshes.size()); ++MeshIndex)
	{
		FTroupeMeshDef& MeshDef = Meshes[static_cast<size_t>(MeshIndex)];
		MeshDef.FrameBounds.clear();
		MeshDef.FrameBoundsView = {};
		MeshDef.BoundsBox = FTroupeBoundsBox();
		// Starts at the largest float so that the first positive radius replaces it; a mesh that
		// never gets one keeps this value.
		MeshDef.MinBoundsRadius = std::numeric_limits<float>::max();
		// Only the reference and sequence frames get bounds, not the transition and dynamic ones.
		// An empty list makes StoreFrameBounds skip the frame entry, while the total box still
		// grows.
		if (!bDontGenerateBounds && BoundsOwners[static_cast<size_t>(MeshIndex)] == INDEX_NONE)
		{
			MeshDef.FrameBounds.resize(static_cast<size_t>(FrameCountSequences));
		}
	}
	CachedBoneTransforms.assign(static_cast<size_t>(TotalFrameCount) * CachedBones.size(), FTransform3f::Identity);
	return true;
}

// Frame must lie below TotalFrameCount, and ComponentSpace must cover each render bone, since only
// the cached bones are range-checked here.
void UTroupeAnimCollection::StoreFrame(int32 Frame, const std::vector<FTransform>& ComponentSpace, const FBlendedCurve* Curves)
{
	const size_t NumCached = CachedBones.size();
	for (size_t Cached = 0; Cached < NumCached; ++Cached)
	{
		const uint16 Bone = CachedBones[Cached];
		if (Bone < ComponentSpace.size())
		{
			CachedBoneTransforms[static_cast<size_t>(Frame) * NumCached + Cached] = FTransform3f(ComponentSpace[Bone]);
		}
	}
	// For the reference pose the product below would come to the identity wherever the inverse
	// exists; frame 0 gets no matrix from this loop.
	if (Frame > 0)
	{
		const int64 FirstElement = static_cast<int64>(Frame) * RenderBoneCount;
		float Rows[FTroupeAnimationBuffer::FloatsPerMatrix];
		for (int32 RenderBone = 0; RenderBone < RenderBoneCount; ++RenderBone)
		{
			const uint16 Bone = RenderBones[static_cast<size_t>(RenderBone)];
			// The inverse reference matrix first takes a vertex into bone space, then the posed
			// bone moves it to its new place. Swapping the factors would give a different result.
			const FMatrix Skinning = FMatrix(RefPoseInverseMatrices[Bone]) * ComponentSpace[Bone].ToMatrixWithScale();
			for (int32 Row = 0; Row < 3; ++Row)
			{
				for (int32 Column = 0; Column < 4; ++Column)
				{
					// Stores the matrix transposed and without its constant last column, as 3 rows
					// of 4 floats. The translation in M[3] lands in elements 3, 7 and 11.
					Rows[Row * 4 + Column] = static_cast<float>(Skinning.M[Column][Row]);
				}
			}
			AnimationBuffer.SetMatrix(FirstElement + RenderBone, Rows);
		}
	}
	if (Curves != nullptr && CurveBuffer)
	{
		for (size_t Curve = 0; Curve < CurvesToCache.size(); ++Curve)
		{
			CurveBuffer->SetValue(Frame, static_cast<int32>(Curve), Curves->Get(CurvesToCache[Curve], 0.0f));
		}
	}
}

void UTroupeAnimCollection::StoreFrameBounds(int32 Frame, const std::vector<FTransform>& ComponentSpace)
{
	const FReferenceSkeleton& Bones = Skeleton->GetReferenceSkeleton();
	for (int32 MeshIndex = 0; MeshIndex < static_cast<int32>(Meshes.size()); ++MeshIndex)
	{
		FTroupeMeshDef& MeshDef = Meshes[static_cast<size_t>(MeshIndex)];
		if (MeshDef.Mesh == nullptr || BoundsOwners[static_cast<size_t>(MeshIndex)] != INDEX_NONE)
		{
			continue;
		}
		FBox Box;
		if (const UPhysicsAsset* Physics = MeshDef.Mesh->GetPhysicsAsset())
		{
			for (const UBodySetup* Body : Physics->SkeletalBodySetups)
			{
				const int32 Bone = (Body && Body->bConsiderForBounds) ? Bones.FindBoneIndex(Body->BoneName) : INDEX_NONE;
				if (Bone != INDEX_NONE && static_cast<size_t>(Bone) < ComponentSpace.size())
				{
					Box += Body->AggGeom.CalcAABB(ComponentSpace[static_cast<size_t>(Bone)]);
				}
			}
		}
		// A physics asset without bounds bodies says nothing about the mesh's extent; its own box does.
		if (!Box.IsValid)
		{
			Box = MeshDef.Mesh->GetBounds();
		}
		if (!Box.IsValid)
		{
			continue;
		}
		const FVector3f Center(Box.GetCenter());
		// The padding goes in before anything is derived, so the total box, the radius and the
		// frame entry agree.
		const FVector3f HalfSize = FVector3f(Box.GetExtent()) + MeshDef.BoundExtent;
		ExpandBounds(MeshDef.BoundsBox, Center - HalfSize, Center + HalfSize);
		// The radius is half the diagonal: half sizes 2, 3 and 6 give 7. Zero is ignored, or one
		// flat point of a box would hold the minimum at 0.
		const float Radius = HalfSize.Size();
		if (Radius > 0.0f)
		{
			MeshDef.MinBoundsRadius = std::min(MeshDef.MinBoundsRadius, Radius);
		}
		if (static_cast<size_t>(Frame) < MeshDef.FrameBounds.size())
		{
			MeshDef.FrameBounds[static_cast<size_t>(Frame)] = {Center, HalfSize};
		}
	}
}

// Finds the final owner of each mesh's bounds. If mesh 0 points to 1, 1 to 2 and 2 to none, then 0
// and 1 both get owner 2. An owner found this way never borrows itself, which
// ResolveBorrowedBounds relies on.
void UTroupeAnimCollection::ResolveBoundsOwners()
{
	const int32 NumMeshes = static_cast<int32>(Meshes.size());
	BoundsOwners.assign(static_cast<size_t>(NumMeshes), INDEX_NONE);
	for (int32 MeshIndex = 0; MeshIndex < NumMeshes; ++MeshIndex)
	{
		// Follow the owners to a mesh that keeps its own bounds; an index outside the list (or the mesh itself)
		// ends the chain, and a chain that loops means the mesh keeps its own bounds too.
		int32 Owner = MeshIndex;
		bool bEnded = false;
		// A chain without a loop passes through at most NumMeshes meshes, so one that hasn't ended
		// by then must be looping.
		for (int32 Step = 0; Step <= NumMeshes; ++Step)
		{
			const int32 Next = Meshes[static_cast<size_t>(Owner)].OwningBoundMeshIndex;
			if (Next < 0 || Next >= NumMeshes || Next == Owner)
			{
				bEnded = true;
				break;
			}
			Owner = Next;
		}
		if (bEnded && Owner != MeshIndex)
		{
			BoundsOwners[static_cast<size_t>(MeshIndex)] = Owner;
		}
	}
}

// One pass in list order is enough, because an owner's frame bounds, box and radius don't change
// here.
void UTroupeAnimCollection::ResolveBorrowedBounds()
{
	for (size_t MeshIndex = 0; MeshIndex < Meshes.size(); ++MeshIndex)
	{
		FTroupeMeshDef& MeshDef = Meshes[MeshIndex];
		const int32 Owner = MeshIndex < BoundsOwners.size() ? BoundsOwners[MeshIndex] : INDEX_NONE;
		if (Owner == INDEX_NONE)
		{
			MeshDef.FrameBoundsView = MeshDef.FrameBounds;
			continue;
		}
		const FTroupeMeshDef& OwnerDef = Meshes[static_cast<size_t>(Owner)];
		MeshDef.FrameBoundsView = OwnerDef.FrameBounds;
		MeshDef.BoundsBox = OwnerDef.BoundsBox;
		MeshDef.MinBoundsRadius = OwnerDef.MinBoundsRadius;
	}
}

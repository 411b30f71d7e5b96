/*
 * Samples keyed bone tracks and float curves at a given time to fill a pose, and measures how far
 * the root travels between two times. SetLengthAndKeys must run before AddBoneTrack, which checks
 * a track against the key count. GetBonePose brings the time into range, evaluates the tracks over
 * the target's reference pose and then retargets translations. Root motion samples the root
 * through the same EvaluateTrack, so pose and motion agree.
 */
#include "AnimSequence.h"

#include "Skeleton.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UAnimSequence);

namespace
{
// Wraps beyond this in one root-motion query are dropped; no caller steps through a sequence that often at once.
constexpr int32 MaxRootMotionWraps = 1024;

// Empty means the reference pose and one key means a constant. Other counts must match
// NumberOfKeys, since EvaluateTrack computes one pair of key indices for all channels and uses it
// without a bounds check.
bool IsKeyCountUsable(size_t Count, int32 NumberOfKeys)
{
	return Count == 0 || Count == 1 || Count == static_cast<size_t>(NumberOfKeys);
}

FVector LerpKeys(const std::vector<FVector3f>& Keys, int32 Key0, int32 Key1, double Alpha)
{
	const FVector A(Keys[static_cast<size_t>(Key0)]);
	const FVector B(Keys[static_cast<size_t>(Key1)]);
	return A + (B - A) * Alpha;
}
} // namespace

float FFloatCurve::Evaluate(float Time) const
{
	if (Keys.empty())
	{
		return 0.0f;
	}
	if (Time <= Keys.front().Time)
	{
		return Keys.front().Value;
	}
	if (Time >= Keys.back().Time)
	{
		return Keys.back().Value;
	}
	// Keys must be sorted by Time for this search. The returns above have handled both ends, so
	// Next has a key before it. With keys (1, 10) and (3, 20), time 1.5 gives 10 + 10 * 0.25 =
	// 12.5.
	const auto Next =
		std::upper_bound(Keys.begin(), Keys.end(), Time, [](float Value, const FFloatCurveKey& Key) { return Value < Key.Time; });
	const FFloatCurveKey& B = *Next;
	const FFloatCurveKey& A = *(Next - 1);
	const float Span = B.Time - A.Time;
	return Span > 0.0f ? A.Value + (B.Value - A.Value) * ((Time - A.Time) / Span) : B.Value;
}

void UAnimSequence::SetLengthAndKeys(float InSequenceLength, int32 InNumberOfKeys)
{
	// A zero length is allowed: sampling then stays on the first key and root motion is identity.
	SequenceLength = std::isfinite(InSequenceLength) ? std::max(InSequenceLength, 0.0f) : 0.0f;
	NumberOfKeys = std::max(InNumberOfKeys, 1);
}

bool UAnimSequence::AddBoneTrack(const std::string& BoneName, const FRawAnimSequenceTrack& Track)
{
	const USkeleton* Skeleton = GetSkeleton();
	if (Skeleton == nullptr)
	{
		return false;
	}
	const int32 Bone = Skeleton->GetReferenceSkeleton().FindBoneIndex(BoneName);
	if (Bone == INDEX_NONE)
	{
		return false;
	}
	for (const FBoneAnimationTrack& Existing : Tracks)
	{
		// A second track for the same bone would overwrite the first one's result in GetBonePose.
		if (Existing.BoneTreeIndex == Bone)
		{
			return false;
		}
	}
	if (!IsKeyCountUsable(Track.PosKeys.size(), NumberOfKeys) || !IsKeyCountUsable(Track.RotKeys.size(), NumberOfKeys) ||
		!IsKeyCountUsable(Track.ScaleKeys.size(), NumberOfKeys))
	{
		return false;
	}
	Tracks.push_back({BoneName, Bone, Track});
	return true;
}

double UAnimSequence::ClampTime(double Time, bool bLooping) const
{
	const double Length = SequenceLength;
	if (!(Length > 0.0) || !std::isfinite(Time))
	{
		return 0.0;
	}
	// With length 2, looping turns 4.5 into 0.5 and -0.5 into 1.5. A time of exactly Length is
	// left alone, so the last key can be shown.
	if (bLooping && (Time > Length || Time < 0.0))
	{
		Time = std::fmod(Time, Length);
		if (Time < 0.0)
		{
			Time += Length;
		}
	}
	return std::clamp(Time, 0.0, Length);
}

FTransform UAnimSequence::EvaluateTrack(const FBoneAnimationTrack& Track, double Time, const FTransform& RefPose) const
{
	int32 Key0 = 0;
	int32 Key1 = 0;
	double Alpha = 0.0;
	if (NumberOfKeys > 1 && SequenceLength > 0.0f)
	{
		// Keys are evenly spaced, the last one at SequenceLength. With length 2 and 5 keys, time
		// 1.25 gives position 2.5: keys 2 and 3 with Alpha 0.5. At the very end both indices are
		// 4.
		const double KeyPosition = Time / SequenceLength * (NumberOfKeys - 1);
		Key0 = std::clamp(static_cast<int32>(std::floor(KeyPosition)), 0, NumberOfKeys - 1);
		Key1 = std::min(Key0 + 1, NumberOfKeys - 1);
		Alpha = std::clamp(KeyPosition - Key0, 0.0, 1.0);
	}

	const FRawAnimSequenceTrack& Keys = Track.InternalTrackData;
	FVector Translation = RefPose.GetTranslation();
	if (Keys.PosKeys.size() == 1)
	{
		Translation = FVector(Keys.PosKeys[0]);
	}
	else if (!Keys.PosKeys.empty())
	{
		Translation = LerpKeys(Keys.PosKeys, Key0, Key1, Alpha);
	}

	FQuat Rotation = RefPose.GetRotation();
	if (Keys.RotKeys.size() == 1)
	{
		Rotation = FQuat(Keys.RotKeys[0]).GetNormalized();
	}
	else if (!Keys.RotKeys.empty())
	{
		Rotation = FQuat::Slerp(FQuat(Keys.RotKeys[static_cast<size_t>(Key0)]), FQuat(Keys.RotKeys[static_cast<size_t>(Key1)]), Alpha);
	}

	FVector Scale = RefPose.GetScale3D();
	if (Keys.ScaleKeys.size() == 1)
	{
		Scale = FVector(Keys.ScaleKeys[0]);
	}
	else if (!Keys.ScaleKeys.empty())
	{
		Scale = LerpKeys(Keys.ScaleKeys, Key0, Key1, Alpha);
	}
	return FTransform(Rotation, Translation, Scale);
}

void UAnimSequence::GetBonePose(FCompactPose& OutPose, FBlendedCurve& OutCurve, const FAnimExtractContext& Context) const
{
	// Bones without a track keep the reference pose set here.
	OutPose.ResetToRefPose();
	const FBoneContainer& Container = OutPose.GetBoneContainer();
	const USkeleton* ContainerSkeleton = Container.GetSkeletonAsset();
	const USkeleton* OwnSkeleton = GetSkeleton();
	const double Time = ClampTime(Context.CurrentTime, Context.bLooping);

	for (const FBoneAnimationTrack& Track : Tracks)
	{
		// Tracks index the sequence's own skeleton; another skeleton is matched by bone name.
		const int32 Bone = (ContainerSkeleton == OwnSkeleton || ContainerSkeleton == nullptr)
			? Track.BoneTreeIndex
			: ContainerSkeleton->GetReferenceSkeleton().FindBoneIndex(Track.Name);
		// A failed name lookup gives INDEX_NONE, which is negative, so bones the target lacks are
		// skipped.
		if (Bone < 0 || Bone >= OutPose.GetNumBones())
		{
			continue;
		}
		const FTransform& TargetRef = Container.GetRefPoseTransform(Bone);
		FTransform Local = EvaluateTrack(Track, Time, TargetRef);

		if (!Container.GetDisableRetargeting() && ContainerSkeleton != nullptr)
		{
			// SourceRef is the skeleton's own pose, while TargetRef may carry a mesh's
			// proportions; the modes below bridge the difference.
			const FTransform& SourceRef = ContainerSkeleton->GetReferenceSkeleton().GetRefBonePose()[static_cast<size_t>(Bone)];
			switch (ContainerSkeleton->GetBoneTranslationRetargetingMode(Bone))
			{
			case EBoneTranslationRetargetingMode::Animation: break;
			case EBoneTranslationRetargetingMode::Skeleton: Local.SetTranslation(TargetRef.GetTranslation()); break;
			case EBoneTranslationRetargetingMode::AnimationScaled:
			{
				// A source length of 10 and a target length of 12 scale the translation by 1.2. A
				// near-zero source length would blow up the ratio, so the translation is then kept
				// as it is.
				const double SourceLength = SourceRef.GetTranslation().Size();
				if (SourceLength > UE_KINDA_SMALL_NUMBER)
				{
					Local.SetTranslation(Local.GetTranslation() * (TargetRef.GetTranslation().Size() / SourceLength));
				}
				break;
			}
			case EBoneTranslationRetargetingMode::AnimationRelative:
				Local.SetTranslation(Local.GetTranslation() + (TargetRef.GetTranslation() - SourceRef.GetTranslation()));
				break;
			}
		}
		OutPose[Bone] = Local;
	}

	// The root's travel is handed out by ExtractRootMotion instead; leaving it in the pose as well
	// would count it twice.
	if (Context.bExtractRootMotion && bEnableRootMotion && OutPose.GetNumBones() > 0)
	{
		OutPose[0] = Container.GetRefPoseTransform(0);
	}

	for (const FFloatCurve& Curve : Curves)
	{
		OutCurve.Set(Curve.Name, Curve.Evaluate(static_cast<float>(Time)));
	}
}

// Without a track for bone 0 the reference root is returned for any time, so root motion comes out
// as identity.
FTransform UAnimSequence::ExtractRootTrackTransform(float Time) const
{
	const USkeleton* Skeleton = GetSkeleton();
	const FTransform RefRoot = (Skeleton && Skeleton->GetReferenceSkeleton().GetNum() > 0)
		? Skeleton->GetReferenceSkeleton().GetRefBonePose()[0]
		: FTransform::Identity;
	for (const FBoneAnimationTrack& Track : Tracks)
	{
		if (Track.BoneTreeIndex == 0)
		{
			return EvaluateTrack(Track, ClampTime(Time, false), RefRoot);
		}
	}
	return RefRoot;
}

FTransform UAnimSequence::ExtractRootMotionFromRange(float StartTime, float EndTime) const
{
	const FTransform Start = ExtractRootTrackTransform(StartTime);
	const FTransform End = ExtractRootTrackTransform(EndTime);
	// Expressed in the space of Start, so that the result followed by Start gives End.
	return End.GetRelativeTransform(Start);
}

FTransform UAnimSequence::ExtractRootMotion(float StartTime, float DeltaTime, bool bAllowLooping) const
{
	const double Length = SequenceLength;
	if (!bEnableRootMotion || DeltaTime == 0.0f || !(Length > 0.0) || !std::isfinite(StartTime) || !std::isfinite(DeltaTime))
	{
		return FTransform::Identity;
	}
	if (!bAllowLooping)
	{
		// Clipping both ends drops travel outside the sequence: with length 2, start 1.5 and step
		// 1 cover just 1.5 to 2.
		const double From = std::clamp<double>(StartTime, 0.0, Length);
		const double To = std::clamp(static_cast<double>(StartTime) + DeltaTime, 0.0, Length);
		return ExtractRootMotionFromRange(static_cast<float>(From), static_cast<float>(To));
	}

	const bool bForward = DeltaTime > 0.0f;
	double Position = std::fmod(static_cast<double>(StartTime), Length);
	if (Position < 0.0)
	{
		Position += Length;
	}
	double Remaining = std::abs(static_cast<double>(DeltaTime));
	FTransform Accumulated = FTransform::Identity;
	// Splits the step at the sequence ends. With length 2, start 1.5 and step 1 give 1.5 to 2,
	// then 0 to 0.5; start 0.5 and step -1 give 0.5 to 0, then 2 to 1.5.
	for (int32 Wrap = 0; Wrap <= MaxRootMotionWraps && Remaining > 0.0; ++Wrap)
	{
		const double End = bForward ? std::min(Position + Remaining, Length) : std::max(Position - Remaining, 0.0);
		// Later pieces happen in the root space the earlier ones reached, so each one is applied first.
		Accumulated = ExtractRootMotionFromRange(static_cast<float>(Position), static_cast<float>(End)) * Accumulated;
		Remaining -= std::abs(End - Position);
		Position = bForward ? 0.0 : Length;
	}
	return Accumulated;
}

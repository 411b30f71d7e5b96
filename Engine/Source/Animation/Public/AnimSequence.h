// A keyed animation of a skeleton's bones: per animated bone a track of position, rotation and scale keys sampled
// uniformly over the play length, float curves, notifies and optional root motion (the root bone's movement,
// extracted as deltas instead of being played in place). Evaluation is const and re-entrant: bake and transition
// tasks sample one sequence from several threads at once.
#pragma once

#include "AnimSequenceBase.h"
#include "BlendedCurve.h"
#include "CompactPose.h"
#include "CoreMinimal.h"
#include "Math/Quat.h"
#include "Math/Transform.h"
#include "Math/Vector.h"

#include <string>
#include <vector>

// Keys of one bone. Each array is empty (the bone keeps its reference value), holds one key (constant) or
// NumberOfKeys keys.
struct FRawAnimSequenceTrack
{
	std::vector<FVector3f> PosKeys;
	std::vector<FQuat4f> RotKeys;
	std::vector<FVector3f> ScaleKeys;
};

struct FBoneAnimationTrack
{
	std::string Name;
	// Skeleton bone the track animates.
	int32 BoneTreeIndex = INDEX_NONE;
	FRawAnimSequenceTrack InternalTrackData;
};

struct FFloatCurveKey
{
	float Time = 0.0f;
	float Value = 0.0f;
};

// A curve of linearly interpolated keys (sorted by time); held at the first and last key outside them.
struct FFloatCurve
{
	std::string Name;
	std::vector<FFloatCurveKey> Keys;

	float Evaluate(float Time) const;
};

struct FAnimExtractContext
{
	double CurrentTime = 0.0;
	// Root motion is taken out of the pose: the root bone stays at its reference transform.
	bool bExtractRootMotion = false;
	// Times past the end wrap instead of holding the last key.
	bool bLooping = false;
};

class UAnimSequence : public UAnimSequenceBase
{
	GENERATED_CLASS(UAnimSequence, UAnimSequenceBase)

public:
	float GetPlayLength() const override { return SequenceLength; }
	// Seconds (not negative) and key count (at least 1). Existing tracks keep their keys.
	void SetLengthAndKeys(float InSequenceLength, int32 InNumberOfKeys);
	int32 GetNumberOfSampledKeys() const { return NumberOfKeys; }

	// Adds a track for the skeleton bone of that name. Refused (false) without a skeleton, for an unknown bone,
	// a bone that already has a track, or key arrays whose sizes are neither 0, 1 nor the key count.
	bool AddBoneTrack(const std::string& BoneName, const FRawAnimSequenceTrack& Track);
	const std::vector<FBoneAnimationTrack>& GetBoneAnimationTracks() const { return Tracks; }

	void AddCurve(const FFloatCurve& Curve) { Curves.push_back(Curve); }
	const std::vector<FFloatCurve>& GetCurves() const { return Curves; }

	bool bEnableRootMotion = false;
	bool HasRootMotion() const { return bEnableRootMotion; }

	// Fills OutPose (reset to its container's reference pose first) and OutCurve for the context's time. Bones
	// with a track take its interpolated keys; translations are retargeted per the skeleton's modes unless the
	// container disables retargeting.
	void GetBonePose(FCompactPose& OutPose, FBlendedCurve& OutCurve, const FAnimExtractContext& Context) const;

	// The root bone's local transform at Time (clamped to the play length), as keyed.
	FTransform ExtractRootTrackTransform(float Time) const;
	// The root's movement from StartTime over DeltaTime in the root's own space at StartTime: the composition of
	// the relative root transforms of every piece of the range, wrapping at the ends when bAllowLooping, else
	// stopping there. Identity without root motion.
	FTransform ExtractRootMotion(float StartTime, float DeltaTime, bool bAllowLooping) const;
	// The relative root transform between two times inside the play length.
	FTransform ExtractRootMotionFromRange(float StartTime, float EndTime) const;

private:
	FTransform EvaluateTrack(const FBoneAnimationTrack& Track, double Time, const FTransform& RefPose) const;
	double ClampTime(double Time, bool bLooping) const;

	float SequenceLength = 0.0f;
	int32 NumberOfKeys = 1;
	std::vector<FBoneAnimationTrack> Tracks;
	std::vector<FFloatCurve> Curves;
};

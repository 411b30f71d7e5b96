// The transition cache of UTroupeAnimCollection (shared cross-fades between baked sequences, with reference counts,
// a per-frame generation budget and lazy eviction), the staging of generated and dynamic-pose frames, and their
// scatter upload into the animation and curve buffers. Game thread, except the upload command.

#include "AlphaBlend.h"
#include "AnimSequence.h"
#include "AnimationRuntime.h"
#include "Async/ParallelFor.h"
#include "BlendedCurve.h"
#include "CompactPose.h"
#include "Math/Float16.h"
#include "RenderCommands.h"
#include "ScatterUploadBuffer.h"
#include "TroupeAnimCollection.h"
#include "TroupeConsoleVariables.h"
#include "TroupeDeveloperSettings.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr uint16 NoIndex = FTroupeTransition::NoIndex;
// Live records the cache can hold (indices are 16 bits and 0xFFFF means none).
constexpr int32 MaxLiveTransitions = 65535;
// Evictions per attempt when the transition region is full.
constexpr int32 EvictionBatch = 8;
// Below and above these the blend keeps the source or takes the target outright.
constexpr float MinBlendAlpha = 1e-5f;
constexpr float MaxBlendAlpha = 0.99999f;

// What one upload hands to the rendering side; owned by the command.
struct FScatterPayload
{
	// Entry i names the destination frame of block i in the other two arrays: its matrices start
	// at i * RenderBoneCount * 12 and its curves at i * CurveCount.
	std::vector<int32> FrameIndices;
	std::vector<float> Matrices;
	std::vector<uint16> Curves;
};

// Local-space pose of Sequence at Time (looping or held at the ends), with its curves.
void EvaluateSequence(const UAnimSequenceBase* Animation, double Time, bool bLoop, bool bExtractRootMotion, FCompactPose& Pose,
	FBlendedCurve& Curve)
{
	// Emptied first, so that the reference-pose path below does not leave curve values from the
	// previous evaluation.
	Curve.Empty();
	const UAnimSequence* Sequence = ExactCast<UAnimSequence>(Animation);
	if (Sequence == nullptr)
	{
		Pose.ResetToRefPose();
		return;
	}
	const double Length = Sequence->GetPlayLength();
	double Placed = Time;
	// The negated comparison also catches a NaN length, which would pass a plain Length <= 0 test
	// as false.
	if (!(Length > 0.0) || !std::isfinite(Placed))
	{
		Placed = 0.0;
	}
	else if (bLoop)
	{
		// fmod keeps the sign of the time: -0.25 in a sequence of 2 seconds stays -0.25, and
		// adding the length places it at 1.75.
		Placed = std::fmod(Placed, Length);
		if (Placed < 0.0)
		{
			Placed += Length;
		}
	}
	else
	{
		Placed = std::clamp(Placed, 0.0, Length);
	}
	FAnimExtractContext Context;
	Context.CurrentTime = Placed;
	Context.bExtractRootMotion = bExtractRootMotion;
	Context.bLooping = bLoop;
	Sequence->GetBonePose(Pose, Curve, Context);
}

// Per bone in local space: translation and scale linearly, rotation by the normalised sum along the shorter arc.
void BlendPoses(const std::vector<FTransform>& Source, const std::vector<FTransform>& Target, float Alpha, std::vector<FTransform>& Out)
{
	Out.resize(Source.size());
	for (size_t Bone = 0; Bone < Source.size(); ++Bone)
	{
		const FTransform& A = Source[Bone];
		// The result has as many bones as Source; bones absent from Target blend towards identity.
		const FTransform& B = Bone < Target.size() ? Target[Bone] : FTransform::Identity;
		if (Alpha <= MinBlendAlpha)
		{
			Out[Bone] = A;
			continue;
		}
		if (Alpha >= MaxBlendAlpha)
		{
			Out[Bone] = B;
			continue;
		}
		const double Wa = 1.0 - Alpha;
		const double Wb = Alpha;
		FQuat Qa = A.GetRotation();
		const FQuat Qb = B.GetRotation();
		// A quaternion and its negative describe the same rotation. A negative dot product means
		// the pair lies on the longer arc, so one side is negated before summing.
		if (Qa.X * Qb.X + Qa.Y * Qb.Y + Qa.Z * Qb.Z + Qa.W * Qb.W < 0.0)
		{
			Qa = FQuat(-Qa.X, -Qa.Y, -Qa.Z, -Qa.W);
		}
		FQuat Q(Qa.X * Wa + Qb.X * Wb, Qa.Y * Wa + Qb.Y * Wb, Qa.Z * Wa + Qb.Z * Wb, Qa.W * Wa + Qb.W * Wb);
		const double SizeSquared = Q.X * Q.X + Q.Y * Q.Y + Q.Z * Q.Z + Q.W * Q.W;
		// Dividing by a length this close to zero would produce infinite or meaningless
		// components.
		if (SizeSquared < 1e-8)
		{
			Q = FQuat::Identity;
		}
		else
		{
			const double Inverse = 1.0 / std::sqrt(SizeSquared);
			Q = FQuat(Q.X * Inverse, Q.Y * Inverse, Q.Z * Inverse, Q.W * Inverse);
		}
		Out[Bone] = FTransform(Q, A.GetTranslation() * Wa + B.GetTranslation() * Wb, A.GetScale3D() * Wa + B.GetScale3D() * Wb);
	}
}

// Runs inside the render command. The same uploader serves the matrices and then the curves, so
// the first upload must be issued before the second Init. A null view or a zero element size skips
// that table.
void ScatterUpload(FRHICommandListBase& RHICmdList, FScatterUploadBuffer& Uploader, const FScatterPayload& Payload, int32 RenderBoneCount,
	int32 CurveCount, FRHIUnorderedAccessView* AnimationUAV, FRHIUnorderedAccessView* CurveUAV)
{
	const uint32 NumFrames = static_cast<uint32>(Payload.FrameIndices.size());
	// A matrix is staged as 12 floats, 48 bytes, whatever precision the destination has; 50 bones
	// make 2400 bytes for a frame.
	const uint32 MatrixBytes = static_cast<uint32>(RenderBoneCount) * 48;
	if (AnimationUAV != nullptr && MatrixBytes > 0)
	{
		Uploader.Init(NumFrames, MatrixBytes, true, "AnimCollectionScatter");
		for (uint32 Frame = 0; Frame < NumFrames; ++Frame)
		{
			Uploader.Add(static_cast<uint32>(Payload.FrameIndices[Frame]),
				Payload.Matrices.data() + static_cast<size_t>(Frame) * RenderBoneCount * 12);
		}
		Uploader.UploadTo(RHICmdList, AnimationUAV);
	}
	if (CurveUAV != nullptr && CurveCount > 0)
	{
		// Curves are staged as 16-bit halves, hence two bytes per curve.
		Uploader.Init(NumFrames, static_cast<uint32>(CurveCount) * 2, false, "AnimCollectionScatter");
		for (uint32 Frame = 0; Frame < NumFrames; ++Frame)
		{
			Uploader.Add(static_cast<uint32>(Payload.FrameIndices[Frame]), Payload.Curves.data() + static_cast<size_t>(Frame) * CurveCount);
		}
		Uploader.UploadTo(RHICmdList, CurveUAV);
	}
	Uploader.Release();
}
} // namespace

// Mixes just the sequences and frames, so different keys can share a value and lookups must still
// compare the whole key. Sequences 3 and 5 with frames 10 and 20 give 3 ^ 5 ^ 10 ^ 20 = 24, and
// swapping both pairs gives 24 as well.
uint32 UTroupeAnimCollection::HashTransitionKey(const FTroupeTransitionKey& Key)
{
	return static_cast<uint32>(Key.FromSequence) ^ static_cast<uint32>(Key.ToSequence) ^ Key.FromFrame ^ Key.ToFrame;
}

// Drops cached transitions, pending work, staged frames and dynamic pose slots together. They
// refer to one another by index, so clearing a part would leave dangling numbers. Indices held by
// callers become meaningless after this.
void UTroupeAnimCollection::ResetTransitionCache()
{
	Transitions.Empty();
	TransitionHashHeads.assign(TransitionHashBucketCount, INDEX_NONE);
	TransitionHashNext.clear();
	TransitionFrameAllocator.Reset();
	ReleasedTransitions.clear();
	EvictableTransitions.clear();
	PendingTransitions.clear();
	PendingTransitionFrameCount = 0;
	NumTransitionFrameAllocated = 0;
	DynamicPoseAllocator.Reset();
	UploadFrameIndices.clear();
	UploadMatrices.clear();
	UploadCurves.clear();
}

const FTroupeTransition* UTroupeAnimCollection::GetTransition(uint16 TransitionIndex) const
{
	return TransitionIndex == NoIndex ? nullptr : Transitions.Find(TransitionIndex);
}

const FTroupeTransitionKey* UTroupeAnimCollection::GetTransitionKey(uint16 TransitionIndex) const
{
	const FTroupeTransition* Transition = GetTransition(TransitionIndex);
	return Transition ? &Transition->Key : nullptr;
}

// An absent transition yields 0, which is also a real frame number, so callers that must tell the
// two apart need GetTransition.
int32 UTroupeAnimCollection::GetTransitionBaseFrame(uint16 TransitionIndex) const
{
	const FTroupeTransition* Transition = GetTransition(TransitionIndex);
	return Transition ? Transition->BaseFrame : 0;
}

// Removes in constant time by moving the last element into the gap. In the list [4, 9, 7],
// removing 9 at position 1 leaves [4, 7], and the record of 7 gets ListIndex 1. List must be the
// one the transition is currently in, because ListIndex has no meaning for the other.
void UTroupeAnimCollection::UnlinkFromList(std::vector<uint16>& List, FTroupeTransition& Transition)
{
	const uint16 Position = Transition.ListIndex;
	if (Position < List.size())
	{
		const uint16 Last = List.back();
		List[Position] = Last;
		if (FTroupeTransition* Moved = Transitions.Find(Last))
		{
			Moved->ListIndex = Position;
		}
		List.pop_back();
	}
	// Set after the move, since a transition that was itself last has just had its ListIndex
	// written above.
	Transition.ListIndex = NoIndex;
}

// Finds a transition by key and takes a reference, or creates one whose poses are filled in later
// by GeneratePendingTransitions. A Found or Created result must be balanced by one
// ReleaseTransition. NotCreated means generation is barred or over budget for now; Failed means
// the tables are not ready, the key has no frames or there is no room.
FTroupeTransitionLookup UTroupeAnimCollection::FindOrAddTransition(const FTroupeTransitionKey& Key, bool bIgnoreGeneration)
{
	if (!bAnimationDataReady || TransitionHashHeads.empty())
	{
		return {INDEX_NONE, ETroupeTransitionResult::Failed};
	}
	// Masking with size minus one picks a bucket correctly just for power-of-two sizes: with 1024
	// heads, hash 1030 lands in bucket 6.
	const uint32 Bucket = HashTransitionKey(Key) & (static_cast<uint32>(TransitionHashHeads.size()) - 1);
	for (int32 Index = TransitionHashHeads[Bucket]; Index != INDEX_NONE; Index = TransitionHashNext[static_cast<size_t>(Index)])
	{
		FTroupeTransition& Found = Transitions[Index];
		if (!(Found.Key == Key))
		{
			continue;
		}
		// RefCount also tells where a record is: 1 or more is in use, 0 is in ReleasedTransitions,
		// and -1 is in EvictableTransitions.
		if (Found.RefCount >= 1)
		{
			++Found.RefCount;
		}
		else
		{
			// Taking the record back from its list revives the existing frames without using the
			// generation budget.
			UnlinkFromList(Found.RefCount == 0 ? ReleasedTransitions : EvictableTransitions, Found);
			Found.RefCount = 1;
		}
		return {Index, ETroupeTransitionResult::Found};
	}

	const int32 Budget = GetDefault<UTroupeDeveloperSettings>()->MaxTransitionGenerationPerFrame;
	if (bIgnoreGeneration || TransitionsGeneratedThisFrame >= Budget || GTroupeDisableTransitionGeneration)
	{
		return {INDEX_NONE, ETroupeTransitionResult::NotCreated};
	}
	if (Transitions.Num() >= MaxLiveTransitions || Key.FrameCount == 0)
	{
		return {INDEX_NONE, ETroupeTransitionResult::Failed};
	}

	const int32 Count = Key.FrameCount;
	// The allocator is not bound by the region size, so the range is checked afterwards and handed
	// back when it sticks out. With a region of 100 frames, a start of 96 and a count of 8 ends at
	// 104 and is refused.
	const auto Allocate = [this, Count]() {
		const int32 Start = TransitionFrameAllocator.Allocate(Count);
		if (static_cast<int64>(Start) + Count > BakedMaxTransitionPose)
		{
			TransitionFrameAllocator.Free(Start, Count);
			return static_cast<int32>(INDEX_NONE);
		}
		return Start;
	};
	int32 FirstFrame = Allocate();
	// Freed frames may not adjoin, so one batch need not open a long enough range. A pass either
	// evicts at least one record or gives up, which makes the loop end.
	while (FirstFrame == INDEX_NONE)
	{
		if (EvictableTransitions.empty())
		{
			return {INDEX_NONE, ETroupeTransitionResult::Failed};
		}
		for (int32 Evicted = 0; Evicted < EvictionBatch && !EvictableTransitions.empty(); ++Evicted)
		{
			// RemoveTransition also takes the record off EvictableTransitions, so back() names a
			// different one next time.
			RemoveTransition(EvictableTransitions.back());
		}
		FirstFrame = Allocate();
	}
	NumTransitionFrameAllocated = TransitionFrameAllocator.GetNumAllocated();
	++TransitionsGeneratedThisFrame;

	FTroupeTransition Record;
	Record.Key = Key;
	Record.RefCount = 1;
	Record.FirstFrame = FirstFrame;
	// Transition frames follow the baked sequences in the same table: with 1000 sequence frames,
	// FirstFrame 24 becomes table frame 1024.
	Record.BaseFrame = FrameCountSequences + FirstFrame;
	// Read before the push below, so it equals the position the index is about to take.
	Record.PendingIndex = static_cast<uint16>(PendingTransitions.size());
	const int32 Index = Transitions.Add(Record);
	PendingTransitions.push_back(static_cast<uint16>(Index));
	PendingTransitionFrameCount += Count;

	if (static_cast<size_t>(Index) >= TransitionHashNext.size())
	{
		// Grows the chain table in powers of two from 32 up, so index 40 leads to 64 entries. New
		// entries are INDEX_NONE, the end mark of a chain.
		const size_t Wanted = std::max<size_t>(32, FMath::RoundUpToPowerOfTwo(static_cast<uint32>(Index) + 1));
		TransitionHashNext.resize(std::max(Wanted, static_cast<size_t>(Index) + 1), INDEX_NONE);
	}
	// The new record goes in front of its bucket, so its link to the old head must be stored
	// before the head is replaced.
	TransitionHashNext[static_cast<size_t>(Index)] = TransitionHashHeads[Bucket];
	TransitionHashHeads[Bucket] = Index;
	return {Index, ETroupeTransitionResult::Created};
}

// Gives back one reference and resets the caller's index, even if that index named nothing, so
// repeating the call with the same variable has no effect. The last reference puts the record on
// the released list, where its frames stay intact and FindOrAddTransition can revive it.
void UTroupeAnimCollection::ReleaseTransition(uint16& TransitionIndex)
{
	FTroupeTransition* Transition = TransitionIndex == NoIndex ? nullptr : Transitions.Find(TransitionIndex);
	if (Transition != nullptr && Transition->RefCount >= 1 && --Transition->RefCount == 0)
	{
		Transition->ListIndex = static_cast<uint16>(ReleasedTransitions.size());
		ReleasedTransitions.push_back(TransitionIndex);
	}
	TransitionIndex = NoIndex;
}

// Makes released transitions available for eviction. Until this runs their frames cannot be
// reused, which leaves time for instances that still draw them. The records stay in the hash and
// can be found again.
void UTroupeAnimCollection::MoveReleasedTransitions()
{
	for (const uint16 Index : ReleasedTransitions)
	{
		if (FTroupeTransition* Transition = Transitions.Find(Index))
		{
			Transition->RefCount = -1;
			Transition->ListIndex = static_cast<uint16>(EvictableTransitions.size());
			EvictableTransitions.push_back(Index);
		}
	}
	ReleasedTransitions.clear();
}

// Takes a record out of the lists, the pending work and the hash chain, then frees its frames and
// its slot. The slot goes last because the earlier steps read the key, indices and frames stored
// in it.
void UTroupeAnimCollection::RemoveTransition(uint16 TransitionIndex)
{
	FTroupeTransition* Transition = Transitions.Find(TransitionIndex);
	if (Transition == nullptr)
	{
		return;
	}
	if (Transition->ListIndex != NoIndex)
	{
		UnlinkFromList(Transition->RefCount == 0 ? ReleasedTransitions : EvictableTransitions, *Transition);
	}
	// A transition created after this frame's generation and released before the next one is still pending:
	// it leaves the pending list too, or generation would write frames for a freed (or reused) slot.
	if (Transition->PendingIndex != NoIndex)
	{
		const uint16 Position = Transition->PendingIndex;
		const uint16 Last = PendingTransitions.back();
		PendingTransitions[Position] = Last;
		if (FTroupeTransition* Moved = Transitions.Find(Last))
		{
			Moved->PendingIndex = Position;
		}
		PendingTransitions.pop_back();
		PendingTransitionFrameCount -= Transition->Key.FrameCount;
		Transition->PendingIndex = NoIndex;
	}
	const uint32 Bucket = HashTransitionKey(Transition->Key) & (static_cast<uint32>(TransitionHashHeads.size()) - 1);
	// Link points at the place that holds the index, either the bucket head or a predecessor's
	// entry, so removal needs no special case for the first element.
	int32* Link = &TransitionHashHeads[Bucket];
	while (*Link != INDEX_NONE && *Link != TransitionIndex)
	{
		Link = &TransitionHashNext[static_cast<size_t>(*Link)];
	}
	if (*Link == TransitionIndex)
	{
		*Link = TransitionHashNext[TransitionIndex];
	}
	// A later record may reuse this slot, so the old chain link is cut.
	TransitionHashNext[TransitionIndex] = INDEX_NONE;
	TransitionFrameAllocator.Free(Transition->FirstFrame, Transition->Key.FrameCount);
	Transitions.RemoveAt(TransitionIndex);
	NumTransitionFrameAllocated = TransitionFrameAllocator.GetNumAllocated();
}

// Appends Count zeroed slots to the three staging arrays and returns the first. Growth can move
// the arrays, so pointers into them must be fetched after the last reservation. A count of zero or
// less reserves nothing.
int32 UTroupeAnimCollection::ReserveUploadFrames(int32 Count)
{
	const int32 First = static_cast<int32>(UploadFrameIndices.size());
	if (Count <= 0)
	{
		return First;
	}
	UploadFrameIndices.resize(UploadFrameIndices.size() + static_cast<size_t>(Count), 0);
	UploadMatrices.resize(UploadFrameIndices.size() * FloatsPerStagedFrame(), 0.0f);
	UploadCurves.resize(UploadFrameIndices.size() * static_cast<size_t>(GetCurveCount()), 0);
	return First;
}

// Writes 12 floats per render bone, so OutRows needs room for RenderBoneCount * 12. The
// component-space pose is indexed by skeleton bone and RenderBones translates; a bone beyond the
// pose uses identity.
void UTroupeAnimCollection::ComputeSkinningRows(const std::vector<FTransform>& ComponentSpace, float* OutRows) const
{
	for (int32 RenderBone = 0; RenderBone < RenderBoneCount; ++RenderBone)
	{
		const uint16 Bone = RenderBones[static_cast<size_t>(RenderBone)];
		const FTransform& Pose = Bone < ComponentSpace.size() ? ComponentSpace[Bone] : FTransform::Identity;
		// With row vectors the left matrix applies first: a vertex goes from the reference pose
		// into bone space and then to the animated pose.
		const FMatrix Skinning = FMatrix(RefPoseInverseMatrices[Bone]) * Pose.ToMatrixWithScale();
		float* Rows = OutRows + static_cast<size_t>(RenderBone) * 12;
		for (int32 Row = 0; Row < 3; ++Row)
		{
			for (int32 Column = 0; Column < 4; ++Column)
			{
				// The swapped indices transpose the matrix, which puts the translation from M[3]
				// in the fourth column of the three stored rows.
				Rows[Row * 4 + Column] = static_cast<float>(Skinning.M[Column][Row]);
			}
		}
	}
}

// Gives the pending transitions consecutive staging slots and evaluates them in parallel.
// Transitions of 4 and 6 frames reserved at slot 10 start at slots 10 and 14.
void UTroupeAnimCollection::GeneratePendingTransitions()
{
	if (PendingTransitions.empty())
	{
		return;
	}
	struct FJob
	{
		int32 Transition;
		int32 FirstSlot;
	};
	std::vector<FJob> Jobs;
	Jobs.reserve(PendingTransitions.size());
	// The whole reservation is made before the jobs start, because resizing the arrays while
	// workers write to them would invalidate their pointers.
	int32 Slot = ReserveUploadFrames(PendingTransitionFrameCount);
	for (const uint16 Index : PendingTransitions)
	{
		FTroupeTransition& Transition = Transitions[Index];
		// The record no longer counts as pending, so a later RemoveTransition will not look for it
		// in the list cleared below.
		Transition.PendingIndex = NoIndex;
		Jobs.push_back({Index, Slot});
		Slot += Transition.Key.FrameCount;
	}
	// Each job writes only its own staging slots and its own cached-bone frames.
	ParallelFor(static_cast<int32>(Jobs.size()), [this, &Jobs](int32 Job) {
		GenerateTransitionPose(Jobs[static_cast<size_t>(Job)].Transition, Jobs[static_cast<size_t>(Job)].FirstSlot);
	});
	PendingTransitions.clear();
	PendingTransitionFrameCount = 0;
}

// Evaluates both sequences for the frames of one transition, blends them and writes skinning rows,
// curves and cached bones. It runs on worker threads, so it may write just to its own slots and
// frames and must not resize shared arrays.
void UTroupeAnimCollection::GenerateTransitionPose(int32 TransitionIndex, int32 FirstSlot)
{
	const FTroupeTransition& Transition = Transitions[TransitionIndex];
	const FTroupeTransitionKey& Key = Transition.Key;
	const int32 N = Key.FrameCount;
	if (Key.FromSequence >= Sequences.size() || Key.ToSequence >= Sequences.size())
	{
		return;
	}
	const FTroupeSequenceDef& From = Sequences[Key.FromSequence];
	const FTroupeSequenceDef& To = Sequences[Key.ToSequence];
	const float InvFrom = 1.0f / static_cast<float>(From.BakedSampleFrequency);
	const float InvTo = 1.0f / static_cast<float>(To.BakedSampleFrequency);
	// Dividing by N + 1 leaves out both ends of the blend: three frames get linear positions 0.25,
	// 0.5 and 0.75, before the blend option shapes them.
	const float InvSteps = 1.0f / static_cast<float>(N + 1);
	const bool bFromLoops = (Key.LoopFlags & 1) != 0;
	const bool bToLoops = (Key.LoopFlags & 2) != 0;
	const int32 CurveCount = GetCurveCount();

	FCompactPose Source(BoneContainer);
	FCompactPose Target(BoneContainer);
	FBlendedCurve SourceCurve;
	FBlendedCurve TargetCurve;
	std::vector<FTransform> Blended;
	std::vector<FTransform> ComponentSpace;
	for (int32 D = 0; D < N; ++D)
	{
		const int32 Slot = FirstSlot + D;
		const int32 Frame = Transition.BaseFrame + D;
		UploadFrameIndices[static_cast<size_t>(Slot)] = Frame;
		const float Alpha =
			FAlphaBlend::AlphaToBlendOption(static_cast<float>(D + 1) * InvSteps, static_cast<EAlphaBlendOption>(Key.BlendOption));
		// Both times advance at the target's sample rate. From frame 15 at 30 Hz to frame 6 at 60
		// Hz, D = 2 samples the source at 0.5 + 2/60 = 0.533 s and the target at 0.1 + 2/60 =
		// 0.133 s.
		const double SourceTime = static_cast<double>(Key.FromFrame * InvFrom) + static_cast<double>(static_cast<float>(D) * InvTo);
		const double TargetTime = static_cast<double>(Key.ToFrame * InvTo) + static_cast<double>(static_cast<float>(D) * InvTo);
		EvaluateSequence(From.Sequence, SourceTime, bFromLoops, bExtractRootMotion, Source, SourceCurve);
		EvaluateSequence(To.Sequence, TargetTime, bToLoops, bExtractRootMotion, Target, TargetCurve);
		BlendPoses(Source.GetBones(), Target.GetBones(), Alpha, Blended);
		// Blending happens on local transforms, so parents are applied afterwards to the blended
		// result.
		FAnimationRuntime::FillUpComponentSpaceTransforms(BoneContainer.GetParentIndices(), Blended, ComponentSpace);

		const size_t NumCached = CachedBones.size();
		for (size_t Cached = 0; Cached < NumCached; ++Cached)
		{
			const uint16 Bone = CachedBones[Cached];
			// Cached transforms are stored frame by frame: with 3 cached bones, bone 1 of frame 10
			// is entry 31.
			const size_t Entry = static_cast<size_t>(Frame) * NumCached + Cached;
			if (Bone < ComponentSpace.size() && Entry < CachedBoneTransforms.size())
			{
				CachedBoneTransforms[Entry] = FTransform3f(ComponentSpace[Bone]);
			}
		}
		ComputeSkinningRows(ComponentSpace, GetUploadMatricesOfSlot(Slot));
		if (CurveCount > 0)
		{
			uint16* Curves = UploadCurves.data() + static_cast<size_t>(Slot) * CurveCount;
			for (size_t Curve = 0; Curve < CurvesToCache.size() && Curve < static_cast<size_t>(CurveCount); ++Curve)
			{
				// A curve missing on one side counts as 0 and so fades in or out with the blend.
				const float A = SourceCurve.Get(CurvesToCache[Curve], 0.0f);
				const float B = TargetCurve.Get(CurvesToCache[Curve], 0.0f);
				Curves[Curve] = FFloat16::FloatToHalfBits(A + (B - A) * Alpha);
			}
		}
	}
}

// Generates pending transitions and sends the staged frames, including those staged by other
// callers, to the GPU in one command.
void UTroupeAnimCollection::UploadPendingTransitions(UWorld* World)
{
	GeneratePendingTransitions();
	if (UploadFrameIndices.empty())
	{
		return;
	}
	auto Payload = std::make_shared<FScatterPayload>();
	// Swapping hands the arrays to the payload without a copy and empties the staging members. It
	// comes before the render check, so staging does not pile up when nothing can be drawn.
	Payload->FrameIndices.swap(UploadFrameIndices);
	Payload->Matrices.swap(UploadMatrices);
	Payload->Curves.swap(UploadCurves);
	if (!bRenderResourcesInitialized.load() || !FRenderCommands::CanEverRender())
	{
		return;
	}
	// Counts are copied because the game thread may change them before the command runs. The
	// buffers are captured as plain pointers, so they must outlive the command, whereas the
	// payload is kept alive by its shared pointer.
	const int32 Bones = RenderBoneCount;
	const int32 Curves = GetCurveCount();
	FTroupeAnimationBuffer* Animation = &AnimationBuffer;
	FTroupeCurveBuffer* CurveTable = CurveBuffer.get();
	FScatterUploadBuffer* Uploader = &ScatterUploader;
	// Commands run in order, so a release of these buffers enqueued later runs after this upload.
	ENQUEUE_RENDER_COMMAND(ScatterUpdate)
	([Payload, Bones, Curves, Animation, CurveTable, Uploader](FRHICommandListImmediate& RHICmdList) {
		ScatterUpload(RHICmdList, *Uploader, *Payload, Bones, Curves, Animation->UAV.get(), CurveTable ? CurveTable->UAV.get() : nullptr);
	});
}

// A slot past the baked limit goes straight back to the allocator, and INDEX_NONE reports that the
// dynamic pose region is full.
int32 UTroupeAnimCollection::AllocateDynamicPoseSlot()
{
	const int32 Slot = DynamicPoseAllocator.Allocate(1);
	if (Slot >= BakedMaxDynamicPose)
	{
		DynamicPoseAllocator.Free(Slot, 1);
		return INDEX_NONE;
	}
	return Slot;
}

// The range check makes it harmless to pass the INDEX_NONE of a failed allocation.
void UTroupeAnimCollection::FreeDynamicPoseSlot(int32 Slot)
{
	if (Slot >= 0 && Slot < BakedMaxDynamicPose)
	{
		DynamicPoseAllocator.Free(Slot, 1);
	}
}

// Toggles the slot's bit and returns the new value. A slot out of range also returns false, which
// cannot be told apart from a bit that has just become false.
bool UTroupeAnimCollection::FlipDynamicPoseFrameBit(int32 Slot)
{
	if (Slot < 0 || static_cast<size_t>(Slot) >= DynamicPoseFrameBits.size())
	{
		return false;
	}
	DynamicPoseFrameBits[static_cast<size_t>(Slot)] = !DynamicPoseFrameBits[static_cast<size_t>(Slot)];
	return DynamicPoseFrameBits[static_cast<size_t>(Slot)];
}

bool UTroupeAnimCollection::GetDynamicPoseFrameBit(int32 Slot) const
{
	return Slot >= 0 && static_cast<size_t>(Slot) < DynamicPoseFrameBits.size() && DynamicPoseFrameBits[static_cast<size_t>(Slot)];
}

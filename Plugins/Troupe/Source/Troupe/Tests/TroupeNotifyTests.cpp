// Animation events reaching their receivers: finish events a frame later with weakly held sequences, notify-object
// calls re-checked at dispatch, a looping composite's notifies across its wrap, and the Troupe notify classes (the
// notify the content handles, one-shot sounds at the instance, effects at a socket with offsets and a lifespan),
// including the collection turning the Animation module's sound and effect notifies into Troupe variants.

#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include "AnimComposite.h"
#include "AnimNotify_PlayNiagaraEffect.h"
#include "AnimNotify_PlaySound.h"
#include "AnimNotify_TroupeBP.h"
#include "AnimNotify_TroupePlayNiagaraEffect.h"
#include "AnimNotify_TroupePlaySound.h"
#include "Particles/NiagaraComponent.h"
#include "Particles/NiagaraFunctionLibrary.h"
#include "Particles/NiagaraSystem.h"
#include "SoundWaveProcedural.h"
#include "TroupeNotifySounds.h"
#include "UObject/StrongObjectPtr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// A content-written Troupe notify: counts its calls and may act inside one.
class UTestTroupeBPNotify : public UAnimNotify_TroupeBP
{
	GENERATED_CLASS(UTestTroupeBPNotify, UAnimNotify_TroupeBP)

public:
	void BP_OnNotify(ATroupeWorld* SKWorld, FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation) const override
	{
		// Recorded before OnCall runs, so the call counts even if the callback destroys the
		// instance.
		Calls.push_back(Handle);
		if (OnCall)
		{
			OnCall(Handle);
		}
	}
	// Mutable because BP_OnNotify is const.
	mutable std::vector<FTroupeInstanceHandle> Calls;
	std::function<void(FTroupeInstanceHandle)> OnCall;
};
IMPLEMENT_CLASS(UTestTroupeBPNotify);

namespace
{
class TroupeNotifyTest : public FTroupeFrameTest
{
protected:
	TroupeNotifyTest()
	{
		// A fixed seed makes random choices repeat from run to run. The sound and effect records
		// are static and would carry over from earlier tests, which check exact counts.
		FMath::RandInit(5);
		FTroupeNotifySounds::ClearPlays();
		UNiagaraFunctionLibrary::ClearSpawnRecords();
	}
	// Starts an animation with no blend, so that times and notifies come from this animation
	// alone.
	void Play(FTroupeInstanceHandle Handle, UAnimSequenceBase* Animation, float StartAt, bool bLoop = true)
	{
		FTroupeAnimPlayParams Params;
		Params.Animation = Animation;
		Params.StartAt = StartAt;
		Params.bLoop = bLoop;
		Params.TransitionDuration = 0.0f;
		// A negative result counts as a failed start. ASSERT leaves only this helper, so the
		// calling test carries on after a failure.
		ASSERT_GE(Troupe->PlayAnimation(Handle.InstanceIndex, Params), 0.0f);
	}
	// Names of the notifies queued so far, in queue order; it reads the queue without emptying it.
	std::vector<std::string> Names() const
	{
		std::vector<std::string> Result;
		for (const FTroupeAnimNotifyEvent& Event : Troupe->AnimNotifyEvents)
		{
			Result.push_back(Event.NotifyName);
		}
		return Result;
	}
};
} // namespace

TEST_F(TroupeNotifyTest, FinishEventsArriveAtTheStartOfTheNextFrameAndHoldTheSequenceWeakly)
{
	const FTroupeInstanceHandle Handle = Create();
	// Walk ends at 0.5, so the first frame of 0.1 s takes it from 0.45 past its end.
	Play(Handle, Assets.Walk, 0.45f, false);
	std::vector<std::pair<int32, UAnimSequenceBase*>> Received;
	int32 FrameNumber = 0;
	Troupe->OnAnimationFinishedDelegate.AddLambda([&](ATroupeWorld*, const std::vector<FTroupeAnimFinishEvent>& Events) {
		for (const FTroupeAnimFinishEvent& Event : Events)
		{
			// Get resolves the weak pointer at the time of the report, which gives null for a
			// sequence destroyed by then.
			Received.push_back({FrameNumber, Event.AnimSequence.Get()});
		}
	});
	FrameNumber = 1;
	Frame(0.1f);
	EXPECT_TRUE(Received.empty()) << "finished in frame 1, reported in frame 2";
	FrameNumber = 2;
	Frame(0.1f);
	ASSERT_EQ(Received.size(), 1u);
	EXPECT_EQ(Received[0], (std::pair<int32, UAnimSequenceBase*>{2, Assets.Walk}));

	// The sequence is destroyed between finishing and the report: the event names no sequence.
	Play(Handle, Assets.Idle, 0.95f, false);
	// 0.95 plus 0.1 runs past Idle's end, so the finish is recorded here and reported by the next
	// frame.
	Frame(0.1f);
	Assets.Idle->ConditionalBeginDestroy();
	Frame(0.1f);
	ASSERT_EQ(Received.size(), 2u);
	// The event is still delivered; only its sequence is gone, so listeners have to allow for
	// null.
	EXPECT_EQ(Received[1].second, nullptr);
}

TEST_F(TroupeNotifyTest, NotifyObjectCallsAreRecheckedWhenTheyRun)
{
	UTestTroupeBPNotify* Notify = NewObject<UTestTroupeBPNotify>(Assets.Idle);
	// Keeps the notify's memory (not its validity) so its call list can be read after it is destroyed below.
	TStrongObjectPtr<UTestTroupeBPNotify> Keep(Notify);
	// Placed at 0.5, so a frame of 0.1 s started from 0.45 crosses it.
	Assets.Idle->AddNotify({0.5f, 0.0f, "Object", Notify, nullptr, 1.0f});
	const FTroupeInstanceHandle First = Create();
	const FTroupeInstanceHandle Second = Create();
	Play(First, Assets.Idle, 0.45f);
	Play(Second, Assets.Idle, 0.45f);
	Troupe->bEnableAnimNotifyObjects = false;
	Frame(0.1f);
	EXPECT_TRUE(Notify->Calls.empty()) << "notify objects run only when enabled";
	// The queue is emptied even when notify objects are off, so nothing is left to fire once they
	// are turned on.
	EXPECT_TRUE(Troupe->AnimNotifyEvents.empty());

	// The first call destroys the second instance and puts a new one in its slot: the queued second call is
	// dropped instead of reaching the newcomer.
	Troupe->bEnableAnimNotifyObjects = true;
	// Both stand at 0.55 after the last frame, beyond the notify, and have to be put back before
	// it to cross it again.
	Play(First, Assets.Idle, 0.45f);
	Play(Second, Assets.Idle, 0.45f);
	Notify->OnCall = [&](FTroupeInstanceHandle Handle) {
		if (Handle == First)
		{
			Troupe->DestroyInstance(Second);
			// The newcomer shares the slot index but not the handle, so a call checked by index
			// alone would reach it.
			Create();
		}
	};
	Frame(0.1f);
	// Exactly one call: neither the destroyed instance nor its successor appears.
	EXPECT_EQ(Notify->Calls, (std::vector<FTroupeInstanceHandle>{First}));

	// A notify object destroyed after the call was queued is skipped.
	Notify->OnCall = nullptr;
	Play(First, Assets.Idle, 0.45f);
	// This delegate runs after the animations have advanced and before notifies are dispatched,
	// which is just the gap in which a queued call can lose its object.
	Troupe->PreActorTickDelegate.BindLambda([&](ATroupeWorld*, ELevelTick, float) { Notify->ConditionalBeginDestroy(); });
	Frame(0.1f);
	// Still the single call from the previous part.
	EXPECT_EQ(Notify->Calls.size(), 1u);
	// Skipped calls must leave the queue too, or they would be tried again in a later frame.
	EXPECT_TRUE(Troupe->NotifyObjectCalls.empty());
}

TEST_F(TroupeNotifyTest, ALoopingCompositeQueriesItsNotifiesForwardAcrossTheWrap)
{
	UAnimComposite* Loop = NewObject<UAnimComposite>(Outer.Get(), "WalkLoop");
	Loop->SetSkeleton(Assets.Skeleton);
	// A single segment plays the whole 0.5 s of Walk once at normal speed, so composite and
	// sequence share the same times and must give the same notifies.
	Loop->AnimationTrack.AnimSegments = {{Assets.Walk, 0.0f, 0.0f, 0.5f, 1.0f, 1}};
	struct FCase
	{
		const char* Name;
		UAnimSequenceBase* Animation;
		float StartAt;
		float Delta;
		std::vector<std::string> Expected;
	};
	// In the wrapping case 0.3 + 0.35 = 0.65 becomes 0.15, so the query has to cover 0.3 to 0.5
	// and then 0 to 0.15, which gives FootR before FootL. Taken as one range it would run
	// backwards from 0.3 to 0.15.
	const std::vector<FCase> Cases = {
		{"composite 0.45 to 0.05 crosses nothing", Loop, 0.45f, 0.1f, {}},
		{"sequence 0.45 to 0.05 crosses nothing", Assets.Walk, 0.45f, 0.1f, {}},
		{"composite 0.3 to 0.15 crosses FootR then FootL", Loop, 0.3f, 0.35f, {"FootR", "FootL"}},
		{"sequence 0.3 to 0.15 likewise", Assets.Walk, 0.3f, 0.35f, {"FootR", "FootL"}},
		{"composite within the segment", Loop, 0.05f, 0.1f, {"FootL"}},
	};
	const FTroupeInstanceHandle Handle = Create();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Play(Handle, Case.Animation, Case.StartAt);
		// Called directly rather than through a frame, which would dispatch the events and clear
		// them before Names could read them.
		Troupe->AdvanceAnimation(Handle.InstanceIndex, Case.Delta);
		EXPECT_EQ(Names(), Case.Expected);
		// With no frame to empty the queue, the next case would otherwise see these events too.
		Troupe->AnimNotifyEvents.clear();
	}
}

TEST_F(TroupeNotifyTest, PlaySoundNotifiesPlayOneShotSoundsAtTheInstance)
{
	USoundWave* OneShot = NewObject<USoundWave>(Outer.Get());
	OneShot->Duration = 1.5f;
	USoundWave* Looping = NewObject<USoundWave>(Outer.Get());
	Looping->Duration = 1.5f;
	Looping->bLooping = true;
	const FTroupeInstanceHandle Handle = Create(FTransform(FVector(10, 20, 30)));
	// Both notifies get the same settings, so looping is the only thing that can keep the second
	// one from playing.
	for (USoundWave* Sound : {OneShot, Looping})
	{
		UAnimNotify_TroupePlaySound* Notify = NewObject<UAnimNotify_TroupePlaySound>(Outer.Get());
		Notify->Sound = Sound;
		Notify->VolumeMultiplier = 0.5f;
		Notify->PitchMultiplier = 2.0f;
		Notify->bFollow = true;
		Notify->OnNotify(Troupe, Handle, Assets.Walk);
	}
	// Its Sound is left unset, which must be harmless and leave no record.
	UAnimNotify_TroupePlaySound* Silent = NewObject<UAnimNotify_TroupePlaySound>(Outer.Get());
	Silent->OnNotify(Troupe, Handle, Assets.Walk);
	const std::vector<FTroupeSoundPlay>& Plays = FTroupeNotifySounds::GetPlays();
	ASSERT_EQ(Plays.size(), 1u) << "the looping sound and the missing one play nothing";
	EXPECT_EQ(Plays[0].Sound, OneShot);
	EXPECT_EQ(Plays[0].World.Get(), Test.World);
	EXPECT_EQ(Plays[0].Location, FVector(10, 20, 30));
	EXPECT_EQ(Plays[0].VolumeMultiplier, 0.5f);
	EXPECT_EQ(Plays[0].PitchMultiplier, 2.0f);
}

TEST_F(TroupeNotifyTest, EffectNotifiesSpawnAtTheSocketWithOffsetsAndAgeOut)
{
	UNiagaraSystem* Sparks = NewObject<UNiagaraSystem>(Outer.Get());
	// A looping effect does not end by itself, so if it disappears later the lifespan did it.
	Sparks->bLooping = true;
	// Mirrored on X, turned by 90 degrees and scaled unevenly, so that a lost sign or a wrong
	// order of transforms shows in the result.
	const FTransform Mirrored(FRotator(0.0, 90.0, 0.0), FVector(100, 0, 0), FVector(-1, 1, 2));
	const FTroupeInstanceHandle Handle = Create(Mirrored);
	FTroupeAnimPlayParams Walk;
	Walk.Animation = Assets.Walk;
	Walk.StartAt = 0.2f;
	Troupe->PlayAnimation(Handle.InstanceIndex, Walk);

	UAnimNotify_TroupePlayNiagaraEffect* Notify = NewObject<UAnimNotify_TroupePlayNiagaraEffect>(Outer.Get());
	Notify->Template = Sparks;
	Notify->SocketName = "head";
	Notify->LocationOffset = FVector(1, 2, 3);
	Notify->SetRotationOffset(FRotator(0.0, 0.0, 45.0));
	Notify->Scale = FVector(2, 2, 2);
	Notify->LifeSpan = 2.0f;
	Notify->OnNotify(Troupe, Handle, Assets.Walk);
	// No socket, offset or lifespan, which covers the defaults.
	UAnimNotify_TroupePlayNiagaraEffect* Forever = NewObject<UAnimNotify_TroupePlayNiagaraEffect>(Outer.Get());
	Forever->Template = Sparks;
	Forever->OnNotify(Troupe, Handle, Assets.Walk);

	const std::vector<FNiagaraSpawnRecord>& Spawns = UNiagaraFunctionLibrary::GetSpawnRecords();
	ASSERT_EQ(Spawns.size(), 2u);
	// No frame has run since the notify fired, so this query sees the same pose the effect was
	// placed with.
	const FTransform Socket = Troupe->GetInstanceSocketTransform(Handle.InstanceIndex, "head", nullptr, true);
	// The left transform applies first: the offset is laid out in the socket's space and then
	// carried into the world.
	const FTransform Expected = FTransform(FRotator(0.0, 0.0, 45.0).Quaternion(), FVector(1, 2, 3), FVector(2, 2, 2)) * Socket;
	EXPECT_TRUE(Spawns[0].Transform.GetTranslation().Equals(Expected.GetTranslation(), 1e-3));
	EXPECT_TRUE(Spawns[0].Transform.GetScale3D().Equals(Expected.GetScale3D(), 1e-4)) << "the mirrored scale is kept";
	EXPECT_LT(Spawns[0].Transform.GetScale3D().X, 0.0);
	EXPECT_TRUE(Spawns[1].Transform.GetTranslation().Equals(Mirrored.GetTranslation(), 1e-6)) << "no socket: the instance";

	// Three frames of 0.5 s make 1.5 s, short of the 2 s lifespan; two more make 2.5 s, past it.
	Frame(0.5f, 3);
	EXPECT_TRUE(Spawns[0].Component.IsValid()) << "1.5 s: still there";
	Frame(0.5f, 2);
	EXPECT_FALSE(Spawns[0].Component.IsValid()) << "2.5 s: the lifespan ended the looping effect";
	EXPECT_TRUE(Spawns[1].Component.IsValid()) << "a looping effect without lifespan stays";
}

TEST_F(TroupeNotifyTest, TheCollectionKeepsTroupeVariantsOfSoundAndEffectNotifies)
{
	// A separate asset set, because the test adds notifies to Walk and the other tests count on
	// the shared one.
	FTestOuter Own;
	FTroupeTestAssets Fresh = FTroupeTestAssets::Build(Own.Get(), false);
	UAnimNotify_PlaySound* Sound = NewObject<UAnimNotify_PlaySound>(Fresh.Walk);
	Sound->VolumeMultiplier = 0.25f;
	UAnimNotify_PlayNiagaraEffect* Effect = NewObject<UAnimNotify_PlayNiagaraEffect>(Fresh.Walk);
	Effect->SocketName = "hand_r";
	Effect->LocationOffset = FVector(4, 5, 6);
	Fresh.Walk->AddNotify({0.15f, 0.0f, "Step", Sound, nullptr, 1.0f});
	Fresh.Walk->AddNotify({0.25f, 0.0f, "Dust", Effect, nullptr, 1.0f});
	// Runs after the notifies are added, since this is where the collection takes them in and
	// swaps their classes.
	Fresh.Collection->PostLoad();
	const std::vector<FTroupeAnimNotifyDesc>& Kept = Fresh.Collection->Sequences[1].Notifies;
	// Returns a pointer into the collection's own list, or null if no entry has that name.
	const auto Find = [&](const char* Name) -> const FTroupeAnimNotifyDesc* {
		for (const FTroupeAnimNotifyDesc& Desc : Kept)
		{
			if (Desc.Name == Name)
			{
				return &Desc;
			}
		}
		return nullptr;
	};
	const FTroupeAnimNotifyDesc* Step = Find("Step");
	const FTroupeAnimNotifyDesc* Dust = Find("Dust");
	ASSERT_NE(Step, nullptr);
	ASSERT_NE(Dust, nullptr);
	// Cast gives null for another class, so the assertions below prove that the plain notifies
	// were replaced by Troupe ones.
	const auto* SoundCopy = Cast<UAnimNotify_TroupePlaySound>(Step->Notify);
	const auto* EffectCopy = Cast<UAnimNotify_TroupePlayNiagaraEffect>(Dust->Notify);
	ASSERT_NE(SoundCopy, nullptr);
	ASSERT_NE(EffectCopy, nullptr);
	EXPECT_NE(Step->NotifyInterface, nullptr);
	// Values set on the source notifies must survive the change of class.
	EXPECT_EQ(SoundCopy->VolumeMultiplier, 0.25f);
	EXPECT_EQ(EffectCopy->SocketName, "hand_r");
	EXPECT_EQ(EffectCopy->LocationOffset, FVector(4, 5, 6));
	EXPECT_FLOAT_EQ(Step->Time, 0.15f);
}

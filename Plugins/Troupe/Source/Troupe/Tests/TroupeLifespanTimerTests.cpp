// Lifespans and per-instance timers through whole frames: when instances die, when timers fire on the game and the
// real clock (pause, dilation, phase), and what callbacks may do to the pass that calls them.

#include "TroupeTestAssets.h"
#include "TroupeTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

// Receives timer callbacks as content would (a bound member of an object); OnCall lets a test act inside one.
class UTroupeTimerReceiver : public UObject
{
	GENERATED_CLASS(UTroupeTimerReceiver, UObject)

public:
	void OnTimer(FTroupeInstanceHandle Handle, const std::string& Tag, UObject* Payload)
	{
		Calls.push_back({Handle, Tag, Payload});
		if (OnCall)
		{
			OnCall(Handle);
		}
	}
	struct FCall
	{
		FTroupeInstanceHandle Handle;
		std::string Tag;
		UObject* Payload = nullptr;
	};
	std::vector<FCall> Calls;
	std::function<void(FTroupeInstanceHandle)> OnCall;
};
IMPLEMENT_CLASS(UTroupeTimerReceiver);

namespace
{
class TroupeLifespanTimerTest : public FTroupeFrameTest
{
protected:
	UTroupeTimerReceiver* Receiver = NewObject<UTroupeTimerReceiver>(Outer.Get());

	void StartTimer(FTroupeInstanceHandle Handle, float Interval, bool bLoop, bool bGameTime, const std::string& Tag = "T")
	{
		FTroupeInstanceGeneralDelegate* Data = Troupe->SetTimer(Handle, Interval, bLoop, bGameTime);
		ASSERT_NE(Data, nullptr);
		FTroupeGeneralDynamicDelegate Delegate;
		Delegate.BindDynamic(Receiver, &UTroupeTimerReceiver::OnTimer);
		Data->SetDynamic(Delegate);
		Data->PayloadTag = Tag;
	}
	int32 CallsFor(FTroupeInstanceHandle Handle) const
	{
		int32 Count = 0;
		for (const UTroupeTimerReceiver::FCall& Call : Receiver->Calls)
		{
			Count += Call.Handle == Handle ? 1 : 0;
		}
		return Count;
	}
};
} // namespace

TEST_F(TroupeLifespanTimerTest, LifespanTable)
{
	// Each case sets lifespans at game time 0 (before any frame), then runs 0.25 s frames; Expected is the first
	// frame (1-based) after whose post-actor tick the instance is gone, 0 for never within 80 frames.
	struct FCase
	{
		const char* Name;
		std::vector<float> Lifespans;
		int32 Expected;
	};
	const float NaN = std::numeric_limits<float>::quiet_NaN();
	const std::vector<FCase> Cases = {
		{"zero dies in the first frame", {0.0f}, 1},
		{"one second", {1.0f}, 4},
		{"a second lifespan does not move the first", {1.0f, 10.0f}, 4},
		{"a negative one in between replaces it", {1.0f, -1.0f, 2.0f}, 8},
		{"negative only", {-1.0f}, 0},
		{"NaN removes", {1.0f, NaN}, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FTroupeInstanceHandle Handle = Create();
		const double Start = Troupe->GetGameTimeSeconds();
		for (const float Lifespan : Case.Lifespans)
		{
			Troupe->SetLifespan(Handle, Lifespan);
		}
		int32 DiedAt = 0;
		for (int32 FrameNumber = 1; FrameNumber <= 80 && DiedAt == 0; ++FrameNumber)
		{
			Frame(0.25f);
			if (!Troupe->IsValidHandle(Handle))
			{
				DiedAt = FrameNumber;
			}
		}
		EXPECT_EQ(DiedAt, Case.Expected) << "start " << Start;
		Troupe->DestroyInstance(Handle);
		Frame(0.25f);
		EXPECT_TRUE(Troupe->LifeSpanMap.empty());
	}
}

TEST_F(TroupeLifespanTimerTest, LifespansFollowGameTimeAndTakeAttachedChildren)
{
	const FTroupeInstanceHandle Parent = Create();
	const FTroupeInstanceHandle Child = Create();
	const FTroupeInstanceHandle Other = Create();
	ASSERT_TRUE(Troupe->AttachChild(Parent, Child, "", FTransform::Identity));
	Troupe->SetLifespan(Parent, 1.0f);
	Troupe->SetLifespan(Child, 5.0f);
	Troupe->SetLifespan(Other, 1.0f);
	Troupe->SetLifespan({12345, 1}, 1.0f);
	EXPECT_EQ(Troupe->LifeSpanMap.size(), 3u) << "an invalid handle gets no entry";

	Test.World->SetPaused(true);
	Frame(0.5f, 4);
	EXPECT_TRUE(Troupe->IsValidHandle(Parent)) << "game time stands still while paused";
	Test.World->SetPaused(false);
	Test.World->SetTimeDilation(4.0f);
	Frame(0.25f);
	EXPECT_FALSE(Troupe->IsValidHandle(Parent)) << "a dilated quarter second is a second of game time";
	EXPECT_FALSE(Troupe->IsValidHandle(Child)) << "destroyed with its parent";
	EXPECT_FALSE(Troupe->IsValidHandle(Other));
	Frame(0.25f);
	EXPECT_TRUE(Troupe->LifeSpanMap.empty()) << "the child's own entry went without effect";
}

TEST_F(TroupeLifespanTimerTest, TimerClockTable)
{
	// A looping 1-second timer on each clock, over 0.25 s frames with the world paused, dilated or normal.
	struct FCase
	{
		const char* Name;
		bool bGameTime;
		bool bPaused;
		float Dilation;
		int32 Frames;
		int32 ExpectedCalls;
	};
	const std::vector<FCase> Cases = {
		{"game time", true, false, 1.0f, 12, 3},
		{"game time while paused", true, true, 1.0f, 12, 0},
		{"real time while paused", false, true, 1.0f, 12, 3},
		{"game time dilated twice", true, false, 2.0f, 12, 6},
		{"real time ignores dilation", false, false, 2.0f, 12, 3},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Receiver->Calls.clear();
		Test.World->SetPaused(false);
		Test.World->SetTimeDilation(1.0f);
		const FTroupeInstanceHandle Handle = Create();
		StartTimer(Handle, 1.0f, true, Case.bGameTime);
		Test.World->SetPaused(Case.bPaused);
		Test.World->SetTimeDilation(Case.Dilation);
		Frame(0.25f, Case.Frames);
		EXPECT_EQ(CallsFor(Handle), Case.ExpectedCalls);
		Troupe->DestroyInstance(Handle);
	}
}

TEST_F(TroupeLifespanTimerTest, ALoopingTimerThatFellBehindKeepsItsPhase)
{
	const FTroupeInstanceHandle Handle = Create();
	StartTimer(Handle, 1.0f, true, true);
	FTroupeInstanceTimerData& Timer = Troupe->TimerMap.at(Handle);
	// Next fire at 10.0, serviced at 12.5: one call now, next fire 11.0, so one more in each following frame.
	Timer.NextFireTime = 10.0;
	Frame(12.5f);
	EXPECT_EQ(CallsFor(Handle), 1);
	EXPECT_DOUBLE_EQ(Troupe->TimerMap.at(Handle).NextFireTime, 11.0);
	Frame(0.01f);
	EXPECT_EQ(CallsFor(Handle), 2);
	EXPECT_DOUBLE_EQ(Troupe->TimerMap.at(Handle).NextFireTime, 12.0);
	Frame(0.01f);
	EXPECT_EQ(CallsFor(Handle), 3);
	Frame(0.01f);
	EXPECT_EQ(CallsFor(Handle), 3) << "caught up: 13.0 is still ahead of 12.53";
}

TEST_F(TroupeLifespanTimerTest, OneShotTimersPayloadAndClearing)
{
	const FTroupeInstanceHandle Handle = Create();
	UObject* Payload = NewObject<UTroupeTimerReceiver>(Outer.Get());
	StartTimer(Handle, 0.5f, false, true, "Wave");
	Troupe->TimerMap.at(Handle).Data.PayloadObject.Reset(Payload);
	Frame(0.25f, 4);
	ASSERT_EQ(Receiver->Calls.size(), 1u);
	EXPECT_EQ(Receiver->Calls[0].Handle, Handle);
	EXPECT_EQ(Receiver->Calls[0].Tag, "Wave");
	EXPECT_EQ(Receiver->Calls[0].Payload, Payload);
	EXPECT_TRUE(Troupe->TimerMap.empty());
	EXPECT_FALSE(Troupe->ClearTimer(Handle)) << "nothing left to clear";

	// Intervals that are not above 0 clear an existing timer and set none.
	for (const float Interval : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
	{
		StartTimer(Handle, 1.0f, true, true);
		EXPECT_EQ(Troupe->SetTimer(Handle, Interval, true, true), nullptr) << Interval;
		EXPECT_TRUE(Troupe->TimerMap.empty()) << Interval;
	}
	// An unbound callback is skipped; a destroyed receiver too, while its looping timer keeps running.
	Troupe->SetTimer(Handle, 0.25f, true, true);
	StartTimer(Create(), 0.25f, true, true);
	Receiver->ConditionalBeginDestroy();
	Frame(0.25f, 2);
	EXPECT_EQ(Troupe->TimerMap.size(), 2u);
}

TEST_F(TroupeLifespanTimerTest, CallbacksMayChangeTimersAndInstances)
{
	const FTroupeInstanceHandle Self = Create();
	const FTroupeInstanceHandle Victim = Create();
	const FTroupeInstanceHandle Doomed = Create();
	StartTimer(Self, 0.25f, true, true);
	StartTimer(Victim, 0.25f, true, true);
	StartTimer(Doomed, 2.0f, true, true);
	// Whichever of Self and Victim fires first destroys the other; the pending call of the destroyed one, queued
	// in the same pass, must not run with its stale handle. Self also moves its own timer to 1 s.
	Receiver->OnCall = [&](FTroupeInstanceHandle Handle) {
		if (Handle == Self)
		{
			Troupe->DestroyInstance(Victim);
			StartTimer(Self, 1.0f, true, true);
		}
		else if (Handle == Victim)
		{
			Troupe->DestroyInstance(Self);
		}
	};
	Troupe->DestroyInstance(Doomed);
	Frame(0.25f);
	ASSERT_EQ(Receiver->Calls.size(), 1u) << "one of the two ran, the other was skipped";
	const FTroupeInstanceHandle Survivor = Receiver->Calls[0].Handle;
	EXPECT_TRUE(Troupe->IsValidHandle(Survivor));
	Receiver->OnCall = nullptr;
	Frame(0.25f, 8);
	EXPECT_EQ(CallsFor(Doomed), 0) << "a timer on a destroyed instance never calls back";
	if (Survivor == Self)
	{
		EXPECT_EQ(CallsFor(Self), 3) << "after the first call: once a second, never again in the same frame";
	}
	EXPECT_EQ(Troupe->TimerMap.count(Doomed), 0u);
}

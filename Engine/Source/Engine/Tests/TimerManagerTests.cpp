// The world's timers: rates, loops, first delays, replacement, clearing, pausing, time dilation, objects that
// go away, and calls made inside callbacks. Frames are 1/8 s so every time is exact in binary.
#include "EngineTestHelpers.h"

namespace
{
// Counts its own calls, so a test can tell whether a timer bound to an object still reaches that
// object.
class UTimerTarget : public UObject
{
	GENERATED_CLASS(UTimerTarget, UObject)
public:
	void Fire() { ++Calls; }
	int32 Calls = 0;
};

constexpr float Frame = 0.125f;
} // namespace

IMPLEMENT_CLASS(UTimerTarget);

class TimerManagerTest : public ::testing::Test
{
protected:
	FTestWorld Test;
	// GoogleTest builds a new fixture for each test, so timers and clocks do not carry over from
	// one test to the next.
	FTimerManager& Timers() { return Test.World->GetTimerManager(); }
};

TEST_F(TimerManagerTest, CallCountsForRateLoopAndFirstDelay)
{
	struct FCase
	{
		const char* Name;
		float Rate;
		bool bLoop;
		// A negative first delay means none was given: the first call then comes after one full
		// rate.
		float FirstDelay;
		int32 Frames;
		int32 ExpectedCalls;
	};
	// Frames times 1/8 s gives the time covered. With a first delay of 1 s, 16 frames are 2 s and
	// the calls fall at 1, 1.25, 1.5, 1.75 and 2 s, which makes 5. With a zero first delay, 8
	// frames are 1 s and the calls belong to 0, 0.5 and 1 s, which makes 3.
	const FCase Cases[] = {
		{"one-shot fires once", 0.25f, false, -1.0f, 16, 1},
		{"one-shot not yet due", 0.5f, false, -1.0f, 3, 0},
		{"one-shot due exactly at the frame", 0.5f, false, -1.0f, 4, 1},
		{"loop every quarter second for 2 s", 0.25f, true, -1.0f, 16, 8},
		{"loop with first delay 1 s", 0.25f, true, 1.0f, 16, 5},
		{"loop with zero first delay", 0.5f, true, 0.0f, 8, 3},
		// Rate below the frame time: catches up, four calls per 1/8 s frame.
		{"loop faster than the frame", 1.0f / 32.0f, true, -1.0f, 2, 8},
		{"zero rate sets nothing", 0.0f, true, -1.0f, 8, 0},
		{"negative rate sets nothing", -1.0f, false, -1.0f, 8, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		int32 Calls = 0;
		FTimerHandle Handle;
		Timers().SetTimer(
			Handle, [&Calls]() { ++Calls; }, Case.Rate, Case.bLoop, Case.FirstDelay);
		// A rate of zero or less must leave the handle unset, not just keep the callback from
		// running.
		EXPECT_EQ(Handle.IsValid(), Case.Rate > 0.0f);
		Test.Tick(Frame, Case.Frames);
		EXPECT_EQ(Calls, Case.ExpectedCalls);
		// The looping cases are still live here and their lambda refers to this iteration's Calls,
		// so they must go before the next case ticks the same world.
		Timers().ClearTimer(Handle);
		// The handle is reset even when its one-shot has already fired or no timer was set.
		EXPECT_FALSE(Handle.IsValid());
	}
}

TEST_F(TimerManagerTest, MaxOncePerFrameKeepsThePhase)
{
	int32 Calls = 0;
	FTimerHandle Handle;
	FTimerManagerTimerParameters Params;
	Params.bLoop = true;
	Params.bMaxOncePerFrame = true;
	Timers().SetTimer(
		Handle, [&Calls]() { ++Calls; }, 1.0f / 32.0f, Params);
	Test.Tick(Frame, 4);
	// Each 1/8 s frame spans four periods of 1/32 s, yet only one call per frame is made: 4 in all
	// instead of 16.
	EXPECT_EQ(Calls, 4);
	// The skipped calls still use up their periods. Half a second is exactly 16 periods, so the
	// next one is a whole 1/32 s away.
	EXPECT_FLOAT_EQ(Timers().GetTimerRemaining(Handle), 1.0f / 32.0f);
}

TEST_F(TimerManagerTest, SettingAnActiveHandleReplacesItsTimer)
{
	int32 First = 0;
	int32 Second = 0;
	FTimerHandle Handle;
	Timers().SetTimer(
		Handle, [&First]() { ++First; }, 0.25f, true);
	// Kept because SetTimer overwrites Handle, and the old value is needed to show that it no
	// longer finds a timer.
	const FTimerHandle Old = Handle;
	Test.Tick(Frame, 2);
	Timers().SetTimer(
		Handle, [&Second]() { ++Second; }, 0.5f, false);
	EXPECT_NE(Handle, Old);
	EXPECT_FALSE(Timers().IsTimerActive(Old));
	EXPECT_FLOAT_EQ(Timers().GetTimerRemaining(Handle), 0.5f);
	Test.Tick(Frame, 8);
	// The first timer ran once, at 0.25 s, before it was replaced. The 1 s ticked afterwards would
	// have given it four more calls.
	EXPECT_EQ(First, 1);
	EXPECT_EQ(Second, 1);
	EXPECT_EQ(Timers().GetNumTimers(), 0);
	// The stale handle names nothing.
	EXPECT_EQ(Timers().GetTimerRemaining(Old), -1.0f);
	EXPECT_EQ(Timers().GetTimerRate(Old), -1.0f);
}

TEST_F(TimerManagerTest, ClearAndQueries)
{
	int32 Calls = 0;
	FTimerHandle Handle;
	Timers().SetTimer(
		Handle, [&Calls]() { ++Calls; }, 1.0f, true);
	EXPECT_TRUE(Timers().IsTimerActive(Handle));
	EXPECT_FLOAT_EQ(Timers().GetTimerRate(Handle), 1.0f);
	Test.Tick(Frame, 2);
	EXPECT_FLOAT_EQ(Timers().GetTimerRemaining(Handle), 0.75f);
	EXPECT_FLOAT_EQ(Timers().GetTimerElapsed(Handle), 0.25f);
	Timers().PauseTimer(Handle);
	EXPECT_FALSE(Timers().IsTimerActive(Handle));
	EXPECT_TRUE(Timers().IsTimerPaused(Handle));
	Test.Tick(Frame, 16);
	EXPECT_EQ(Calls, 0);
	Timers().UnPauseTimer(Handle);
	// Six frames are the 0.75 s that remained when the timer was paused; the 2 s spent paused do
	// not count.
	Test.Tick(Frame, 6);
	EXPECT_EQ(Calls, 1);
	// ClearTimer resets only the handle it is given, so a copy is needed to ask whether the timer
	// itself is gone.
	FTimerHandle Copy = Handle;
	Timers().ClearTimer(Handle);
	EXPECT_FALSE(Handle.IsValid());
	EXPECT_FALSE(Timers().TimerExists(Copy));
	Test.Tick(Frame, 16);
	EXPECT_EQ(Calls, 1);
	FTimerHandle Invalid;
	// Clearing a handle that was never set is allowed and does nothing.
	Timers().ClearTimer(Invalid);
	EXPECT_FALSE(Timers().IsTimerActive(Invalid));
}

TEST_F(TimerManagerTest, PausedWorldStopsTimersAndDilationScalesThem)
{
	int32 Calls = 0;
	FTimerHandle Handle;
	Timers().SetTimer(
		Handle, [&Calls]() { ++Calls; }, 0.5f, true);
	Test.World->SetPaused(true);
	Test.Tick(Frame, 16);
	EXPECT_EQ(Calls, 0);
	Test.World->SetPaused(false);
	UGameplayStatics::SetGlobalTimeDilation(Test.World, 0.5f);
	EXPECT_FLOAT_EQ(UGameplayStatics::GetGlobalTimeDilation(Test.World), 0.5f);
	// 16 frames of 1/8 s at half speed are 1 s of game time.
	Test.Tick(Frame, 16);
	EXPECT_EQ(Calls, 2);
	EXPECT_DOUBLE_EQ(Test.World->GetTimeSeconds(), 1.0);
	// Real time ignores both pause and dilation: 32 frames of 1/8 s are 4 s.
	EXPECT_DOUBLE_EQ(Test.World->GetRealTimeSeconds(), 4.0);
	UGameplayStatics::SetGlobalTimeDilation(Test.World, 2.0f);
	Test.Tick(Frame, 4);
	// Four frames at double speed are another 1 s of game time, so the 0.5 s loop adds two calls
	// to the earlier two.
	EXPECT_EQ(Calls, 4);
}

TEST_F(TimerManagerTest, TimerOfAnObjectThatIsGoneIsDropped)
{
	UTimerTarget* Target = NewObject<UTimerTarget>();
	UTimerTarget* Other = NewObject<UTimerTarget>();
	FTimerHandle Member;
	FTimerHandle Delegate;
	FTimerHandle Lambda;
	// Three ways to tie a timer to an object: a member function, a delegate bound to the object,
	// and a lambda with an owner given beside it.
	Timers().SetTimer(Member, Target, &UTimerTarget::Fire, 0.25f, true);
	Timers().SetTimer(Delegate, FTimerDelegate::CreateUObject(Other, &UTimerTarget::Fire), 0.25f, true);
	int32 LambdaCalls = 0;
	Timers().SetTimer(
		Lambda, Target, [&LambdaCalls]() { ++LambdaCalls; }, 0.25f, true);
	Test.Tick(Frame, 2);
	EXPECT_EQ(Target->Calls, 1);
	EXPECT_EQ(Other->Calls, 1);
	EXPECT_EQ(LambdaCalls, 1);

	// Two ways for an object to go: Target is only marked as garbage and can still be read below,
	// while Other starts its destruction.
	Target->MarkAsGarbage();
	Other->ConditionalBeginDestroy();
	Test.Tick(Frame, 4);
	EXPECT_EQ(Target->Calls, 1);
	EXPECT_EQ(LambdaCalls, 1);
	// The timers must have left the manager, not merely fallen silent.
	EXPECT_FALSE(Timers().TimerExists(Member));
	EXPECT_FALSE(Timers().TimerExists(Delegate));
	EXPECT_FALSE(Timers().TimerExists(Lambda));
	Target->ConditionalBeginDestroy();
}

TEST_F(TimerManagerTest, ClearAllTimersForObject)
{
	UTimerTarget* Target = NewObject<UTimerTarget>();
	FTimerHandle A;
	FTimerHandle B;
	FTimerHandle Unrelated;
	int32 UnrelatedCalls = 0;
	Timers().SetTimer(A, Target, &UTimerTarget::Fire, 0.25f, true);
	Timers().SetTimer(B, Target, &UTimerTarget::Fire, 0.5f, true);
	Timers().SetTimer(
		Unrelated, [&UnrelatedCalls]() { ++UnrelatedCalls; }, 0.25f, true);
	Timers().ClearAllTimersForObject(Target);
	Test.Tick(Frame, 4);
	EXPECT_EQ(Target->Calls, 0);
	// The lambda has no owner, so clearing by object leaves it alone: 0.5 s at a rate of 0.25 s
	// gives two calls.
	EXPECT_EQ(UnrelatedCalls, 2);
	Target->ConditionalBeginDestroy();
}

TEST_F(TimerManagerTest, CallbacksThatSetTimersWaitForALaterFrame)
{
	std::vector<std::string> Calls;
	FTimerHandle Handle;
	FTimerHandle Inner;
	Timers().SetTimer(
		Handle,
		[&]() {
			Calls.push_back("outer");
			// Re-set its own handle from inside: replaces it; the new one runs from a later frame.
			Timers().SetTimer(
				Handle, [&]() { Calls.push_back("again"); }, 1.0f / 64.0f, false);
			Timers().SetTimerForNextTick([&]() { Calls.push_back("next"); });
			// The first delay of 0 overrides the 1 s rate, which is why this call comes in the
			// next frame.
			Timers().SetTimer(
				Inner, [&]() { Calls.push_back("zero-delay"); }, 1.0f, false, 0.0f);
		},
		Frame, false);
	Test.Tick(Frame);
	EXPECT_EQ(Calls, (std::vector<std::string>{"outer"}));
	Test.Tick(Frame);
	// Expiry order: the next-tick and zero-delay timers were due at the end of the first frame.
	EXPECT_EQ(Calls, (std::vector<std::string>{"outer", "next", "zero-delay", "again"}));
	// Another second passes without a new call, so the 1 s rate of the zero-delay timer does not
	// make it repeat.
	Test.Tick(Frame, 8);
	EXPECT_EQ(Calls.size(), 4u);
}

TEST_F(TimerManagerTest, LoopThatClearsItselfStopsItsCatchUp)
{
	int32 Calls = 0;
	FTimerHandle Handle;
	Timers().SetTimer(
		Handle,
		[&]() {
			if (++Calls == 2)
			{
				Timers().ClearTimer(Handle);
			}
		},
		1.0f / 64.0f, true);
	Test.Tick(Frame);
	// One frame of 1/8 s holds eight periods of 1/64 s. The clear inside the second call must drop
	// the six that are still due.
	EXPECT_EQ(Calls, 2);
	EXPECT_FALSE(Handle.IsValid());
}

TEST_F(TimerManagerTest, DueTimersFireInExpiryOrder)
{
	std::vector<int32> Order;
	FTimerHandle A;
	FTimerHandle B;
	FTimerHandle C;
	Timers().SetTimer(
		A, [&]() { Order.push_back(3); }, 0.75f, false);
	Timers().SetTimer(
		B, [&]() { Order.push_back(1); }, 0.25f, false);
	Timers().SetTimer(
		C, [&]() { Order.push_back(2); }, 0.5f, false);
	// One long tick makes all three due together, so only their expiry times can put them in
	// order; they were set as 3, 1, 2.
	Test.Tick(1.0f);
	EXPECT_EQ(Order, (std::vector<int32>{1, 2, 3}));
}

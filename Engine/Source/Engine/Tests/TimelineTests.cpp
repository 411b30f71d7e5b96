// Float curves and timelines: curve reading between and outside keys, play, reverse and finish rules, looping,
// length modes, and the callbacks a door-like owner relies on.
#include "EngineTestHelpers.h"

#include "Components/TimelineComponent.h"
#include "Curves/CurveFloat.h"

namespace
{
class UTimelineListener : public UObject
{
	GENERATED_CLASS(UTimelineListener, UObject)
public:
	void OnValue(float Value) { Values.push_back(Value); }
	void OnFinished() { ++Finished; }
	std::vector<float> Values;
	int32 Finished = 0;
};

UCurveFloat* MakeRamp(float EndTime = 1.0f)
{
	UCurveFloat* Curve = NewObject<UCurveFloat>();
	Curve->FloatCurve.AddKey(0.0f, 0.0f);
	Curve->FloatCurve.AddKey(EndTime, 1.0f);
	return Curve;
}

struct FTimelineFixture
{
	FTimelineFixture(float Length = 2.0f)
	{
		Listener = NewObject<UTimelineListener>();
		Curve = MakeRamp(Length);
		Timeline.AddInterpFloat(Curve, FOnTimelineFloat::CreateDynamic(Listener, &UTimelineListener::OnValue));
		Timeline.SetTimelineFinishedFunc(FOnTimelineEvent::CreateDynamic(Listener, &UTimelineListener::OnFinished));
		Timeline.SetTimelineLength(Length);
	}
	UTimelineListener* Listener = nullptr;
	UCurveFloat* Curve = nullptr;
	FTimeline Timeline;
};
} // namespace

IMPLEMENT_CLASS(UTimelineListener);

TEST(CurveFloat, ReadsBetweenAndOutsideItsKeys)
{
	UCurveFloat* Curve = NewObject<UCurveFloat>();
	EXPECT_EQ(Curve->GetFloatValue(3.0f), 0.0f);
	Curve->FloatCurve.AddKey(2.0f, 10.0f);
	Curve->FloatCurve.AddKey(0.0f, 0.0f);
	Curve->FloatCurve.AddKey(3.0f, 4.0f, ERichCurveInterpMode::RCIM_Constant);
	Curve->FloatCurve.AddKey(4.0f, 8.0f);
	// Same time again replaces the value.
	Curve->FloatCurve.AddKey(4.0f, 6.0f);
	const struct
	{
		float Time;
		float Value;
	} Cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 2.5f}, {2.0f, 10.0f}, {2.5f, 7.0f}, {3.5f, 4.0f}, {4.0f, 6.0f}, {9.0f, 6.0f}};
	for (const auto& Case : Cases)
	{
		EXPECT_FLOAT_EQ(Curve->GetFloatValue(Case.Time), Case.Value) << "at " << Case.Time;
	}
	float Min = -1.0f;
	float Max = -1.0f;
	Curve->GetTimeRange(Min, Max);
	EXPECT_EQ(Min, 0.0f);
	EXPECT_EQ(Max, 4.0f);
	EXPECT_EQ(Curve->FloatCurve.GetNumKeys(), 4);
}

TEST(Timeline, PlaysToItsEndFiresFinishedOnceAndStops)
{
	FTimelineFixture F;
	F.Timeline.TickTimeline(1.0f);
	EXPECT_TRUE(F.Listener->Values.empty()) << "nothing moves before Play";
	F.Timeline.PlayFromStart();
	EXPECT_TRUE(F.Timeline.IsPlaying());
	F.Timeline.TickTimeline(0.5f);
	F.Timeline.TickTimeline(1.0f);
	F.Timeline.TickTimeline(1.0f);
	F.Timeline.TickTimeline(1.0f);
	EXPECT_EQ(F.Listener->Values, (std::vector<float>{0.25f, 0.75f, 1.0f}));
	EXPECT_EQ(F.Listener->Finished, 1);
	EXPECT_FALSE(F.Timeline.IsPlaying());
	EXPECT_FLOAT_EQ(F.Timeline.GetPlaybackPosition(), 2.0f);

	// Reverse from the end runs back to 0 and finishes again; a reverse from the middle starts where it is.
	F.Listener->Values.clear();
	F.Timeline.Reverse();
	EXPECT_TRUE(F.Timeline.IsReversing());
	F.Timeline.TickTimeline(1.5f);
	F.Timeline.TickTimeline(1.5f);
	EXPECT_EQ(F.Listener->Values, (std::vector<float>{0.25f, 0.0f}));
	EXPECT_EQ(F.Listener->Finished, 2);

	F.Listener->Values.clear();
	F.Timeline.PlayFromStart();
	F.Timeline.TickTimeline(1.0f);
	F.Timeline.Reverse();
	F.Timeline.TickTimeline(0.5f);
	EXPECT_EQ(F.Listener->Values, (std::vector<float>{0.5f, 0.25f}));
	// Playing again from the start restarts the opening.
	F.Timeline.PlayFromStart();
	F.Timeline.TickTimeline(0.2f);
	EXPECT_FLOAT_EQ(F.Listener->Values.back(), 0.1f);
}

TEST(Timeline, LoopingRateLengthModesAndDegenerateLengths)
{
	{
		FTimelineFixture F;
		F.Timeline.SetLooping(true);
		F.Timeline.SetPlayRate(2.0f);
		F.Timeline.PlayFromStart();
		F.Timeline.TickTimeline(1.25f);
		EXPECT_FLOAT_EQ(F.Timeline.GetPlaybackPosition(), 0.5f);
		EXPECT_TRUE(F.Timeline.IsPlaying());
		EXPECT_EQ(F.Listener->Finished, 0);
	}
	{
		// The last key decides the length in TL_LastKeyFrame mode; the engine default length is 5 s.
		FTimelineFixture F(3.0f);
		FTimeline Fresh;
		EXPECT_FLOAT_EQ(Fresh.GetTimelineLength(), 5.0f);
		F.Timeline.SetTimelineLength(10.0f);
		F.Timeline.SetTimelineLengthMode(TL_LastKeyFrame);
		EXPECT_FLOAT_EQ(F.Timeline.GetTimelineLength(), 3.0f);
		F.Timeline.SetPlaybackPosition(99.0f, true);
		EXPECT_FLOAT_EQ(F.Timeline.GetPlaybackPosition(), 3.0f);
		EXPECT_EQ(F.Listener->Values, (std::vector<float>{1.0f}));
	}
	{
		// Zero length (no keys, last-key mode) finishes at the first tick instead of dividing or looping forever.
		FTimeline Empty;
		UTimelineListener* Listener = NewObject<UTimelineListener>();
		Empty.SetTimelineFinishedFunc(FOnTimelineEvent::CreateDynamic(Listener, &UTimelineListener::OnFinished));
		Empty.SetTimelineLengthMode(TL_LastKeyFrame);
		Empty.SetLooping(true);
		Empty.PlayFromStart();
		Empty.TickTimeline(0.1f);
		EXPECT_EQ(Listener->Finished, 1);
		EXPECT_FALSE(Empty.IsPlaying());
	}
}

/*
 * Keeps curve keys in time order and interpolates between them. AddKey overwrites a key with an
 * equal time, and Eval depends on the sorted order for its end clamps and binary search.
 */
#include "Curves/CurveFloat.h"

#include <algorithm>

IMPLEMENT_CLASS(UCurveFloat);

void FRichCurve::AddKey(float InTime, float InValue, ERichCurveInterpMode InterpMode)
{
	auto It = std::lower_bound(Keys.begin(), Keys.end(), InTime, [](const FRichCurveKey& Key, float Time) { return Key.Time < Time; });
	if (It != Keys.end() && It->Time == InTime)
	{
		It->Value = InValue;
		It->InterpMode = InterpMode;
		return;
	}
	Keys.insert(It, FRichCurveKey{InTime, InValue, InterpMode});
}

float FRichCurve::Eval(float InTime) const
{
	if (Keys.empty())
	{
		return 0.0f;
	}
	// The negated comparison also catches a NaN time, which returns the first value.
	if (!(InTime > Keys.front().Time))
	{
		return Keys.front().Value;
	}
	if (InTime >= Keys.back().Time)
	{
		return Keys.back().Value;
	}
	auto Next = std::upper_bound(Keys.begin(), Keys.end(), InTime, [](float Time, const FRichCurveKey& Key) { return Time < Key.Time; });
	const FRichCurveKey& B = *Next;
	const FRichCurveKey& A = *(Next - 1);
	if (A.InterpMode == ERichCurveInterpMode::RCIM_Constant || B.Time <= A.Time)
	{
		return A.Value;
	}
	// With keys (0, 10) and (4, 20), time 1 gives Alpha 0.25 and the result 12.5.
	const float Alpha = (InTime - A.Time) / (B.Time - A.Time);
	return A.Value + (B.Value - A.Value) * Alpha;
}

void FRichCurve::GetTimeRange(float& MinTime, float& MaxTime) const
{
	MinTime = Keys.empty() ? 0.0f : Keys.front().Time;
	MaxTime = Keys.empty() ? 0.0f : Keys.back().Time;
}

// A float curve asset: keys of (time, value) with linear or constant interpolation between them, read at any
// time (held at the first and last key outside them). Door timelines and content animations read it; game
// thread, or any thread once built.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <vector>

enum class ERichCurveInterpMode : uint8
{
	RCIM_Linear,
	RCIM_Constant,
};

struct FRichCurveKey
{
	float Time = 0.0f;
	float Value = 0.0f;
	ERichCurveInterpMode InterpMode = ERichCurveInterpMode::RCIM_Linear;
};

// Keys kept sorted by time; adding a key at an existing time replaces its value.
struct FRichCurve
{
	void AddKey(float InTime, float InValue, ERichCurveInterpMode InterpMode = ERichCurveInterpMode::RCIM_Linear);
	// 0 without keys.
	float Eval(float InTime) const;
	// (0, 0) without keys.
	void GetTimeRange(float& MinTime, float& MaxTime) const;
	int32 GetNumKeys() const { return static_cast<int32>(Keys.size()); }
	const std::vector<FRichCurveKey>& GetConstRefOfKeys() const { return Keys; }
	void Reset() { Keys.clear(); }

private:
	std::vector<FRichCurveKey> Keys;
};

class UCurveFloat : public UObject
{
	GENERATED_CLASS(UCurveFloat, UObject)

public:
	FRichCurve FloatCurve;

	float GetFloatValue(float InTime) const { return FloatCurve.Eval(InTime); }
	void GetTimeRange(float& MinTime, float& MaxTime) const { FloatCurve.GetTimeRange(MinTime, MaxTime); }
};

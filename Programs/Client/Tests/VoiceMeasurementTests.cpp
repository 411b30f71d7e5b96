#include "Voice/VoiceMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Noise bursts of varying loudness, like syllables and pauses.
std::vector<float> Speechlike(int32 Seconds, uint32 Seed)
{
	std::mt19937 Random(Seed);
	std::uniform_real_distribution<float> Noise(-1.0f, 1.0f);
	std::uniform_real_distribution<float> Level(0.0f, 0.5f);
	std::vector<float> Samples;
	while (static_cast<int32>(Samples.size()) < Seconds * 48000)
	{
		const float Loudness = Random() % 3 == 0 ? 0.0f : Level(Random);
		const size_t Length = 2400 + Random() % 9600;
		for (size_t Index = 0; Index < Length; ++Index)
		{
			Samples.push_back(Loudness * Noise(Random));
		}
	}
	Samples.resize(static_cast<size_t>(Seconds) * 48000);
	return Samples;
}

constexpr int64 Second = 1000000000;

// The recording plays the reference delayed by a known latency, with a jump in the middle (a missed frame).
TEST(VoiceMeasurement, FindsTheLatencyAndItsDriftAndCorrelatesTheEnvelopes)
{
	FVoiceTrack Reference{Speechlike(10, 3), 100 * Second};
	FVoiceTrack Recording;
	Recording.StartUnixNanoseconds = Reference.StartUnixNanoseconds + Second / 2;
	// Recording sample i holds reference sample i + 24000 - 7200 (150 ms latency) for its first five seconds, then
	// 20 ms more.
	for (int64 Index = 0; Index < 8 * 48000; ++Index)
	{
		const int64 Delay = Index < 5 * 48000 ? 7200 : 8160;
		const int64 Source = Index + 24000 - Delay;
		Recording.Samples.push_back(Source >= 0 ? 0.5f * Reference.Samples[Source] : 0.0f);
	}
	const FVoiceMeasurement Result = VoiceMeasurement::MeasureSegments(Reference, Recording, Recording.StartUnixNanoseconds + Second,
		Recording.StartUnixNanoseconds + 7 * Second);
	ASSERT_TRUE(Result.bValid) << Result.Error;
	EXPECT_GT(Result.EnvelopeCorrelation, 0.95);
	EXPECT_NEAR(Result.LatencyMs, 150.0, 1.0);
	EXPECT_NEAR(Result.LatencyDriftMs, 20.0, 1.0);
	EXPECT_EQ(Result.Segments, 6);
	EXPECT_GT(Result.SnrDb, 20.0);
}

TEST(VoiceMeasurement, UnrelatedAudioDoesNotCorrelateAndSilenceIsRefused)
{
	FVoiceTrack Reference{Speechlike(6, 5), 10 * Second};
	FVoiceTrack Other{Speechlike(6, 9), 10 * Second};
	const FVoiceMeasurement Unrelated = VoiceMeasurement::MeasureSegments(Reference, Other, 11 * Second, 15 * Second);
	ASSERT_TRUE(Unrelated.bValid);
	// Each second aligned on its own finds some likeness in anything; it stays well below the 0.8 the step asks for.
	EXPECT_LT(Unrelated.EnvelopeCorrelation, 0.7);
	FVoiceTrack Short{std::vector<float>(1000, 0.1f), 10 * Second};
	EXPECT_FALSE(VoiceMeasurement::MeasureSegments(Reference, Short, 10 * Second, 15 * Second).bValid);
	// Tracks a minute apart never overlap within the latencies tried.
	FVoiceTrack Late{Reference.Samples, 70 * Second};
	EXPECT_FALSE(VoiceMeasurement::MeasureSegments(Reference, Late, 71 * Second, 75 * Second).bValid);
}
} // namespace

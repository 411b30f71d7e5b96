/*
 * Pins down the ring buffer's rules: how its capacity is derived, that a write overwrites the
 * oldest samples, and that a read hands out the full count or nothing. Fixed cases cover the
 * edges, and a long random run compares each step with a plain deque.
 */
#include "Audio/VoiceChat/AudioSampleRingBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace
{
TEST(AudioSampleRingBuffer, CapacityIsRateTimesChannelsTimesSecondsTruncated)
{
	struct FCase
	{
		float Rate;
		int32 Channels;
		float Seconds;
		int32 Capacity;
	};
	// 1000 Hz for 0.0015 s is 1.5 samples, truncated to 1. No channels, a negative rate and a NaN
	// duration each give a capacity of 0.
	const FCase Cases[] = {
		{96000.0f, 1, 2.0f, 192000},
		{48000.0f, 1, 2.0f, 96000},
		{44100.0f, 2, 0.5f, 44100},
		{1000.0f, 1, 0.0015f, 1},
		{48000.0f, 0, 2.0f, 0},
		{-48000.0f, 1, 2.0f, 0},
		{48000.0f, 1, std::numeric_limits<float>::quiet_NaN(), 0},
	};
	for (const FCase& Case : Cases)
	{
		FAudioSampleRingBuffer Buffer(Case.Rate, Case.Channels, Case.Seconds);
		EXPECT_EQ(Buffer.GetCapacity(), Case.Capacity) << Case.Rate << " " << Case.Channels << " " << Case.Seconds;
	}
	FAudioSampleRingBuffer Empty(0.0f, 1, 1.0f);
	const float Sample = 1.0f;
	EXPECT_FALSE(Empty.Write(&Sample, 1));
}

// Random writes and reads against a deque with the same rules: oldest samples overwritten, reads all or nothing.
TEST(AudioSampleRingBuffer, BehavesLikeABoundedDeque)
{
	constexpr int32 Capacity = 1000;
	FAudioSampleRingBuffer Buffer(1000.0f, 1, 1.0f);
	std::deque<float> Model;
	// A fixed seed, so a failing step number can be reproduced.
	std::mt19937 Random(7);
	// Counts up so that each sample is unique and a misplaced one shows. At most 5000 x 1500 = 7.5
	// million are written, below the 2^24 up to which a float holds every integer.
	float Next = 0.0f;
	for (int32 Step = 0; Step < 5000; ++Step)
	{
		if (Random() % 2 == 0)
		{
			// 1 to 1500 samples against a capacity of 1000, so some single writes are larger than
			// the whole buffer.
			const int32 Count = static_cast<int32>(Random() % 1500) + 1;
			std::vector<float> Samples(Count);
			for (float& Sample : Samples)
			{
				Sample = Next++;
			}
			ASSERT_TRUE(Buffer.Write(Samples.data(), Count));
			for (float Sample : Samples)
			{
				Model.push_back(Sample);
				if (static_cast<int32>(Model.size()) > Capacity)
				{
					Model.pop_front();
				}
			}
		}
		else
		{
			const int32 Count = static_cast<int32>(Random() % 1200);
			// A marker value: a refused read has to leave Out as it was.
			std::vector<float> Out = {-1.0f};
			const bool bExpected = Count >= 1 && static_cast<int32>(Model.size()) >= Count;
			ASSERT_EQ(Buffer.Read(Out, Count), bExpected) << "step " << Step;
			if (bExpected)
			{
				ASSERT_EQ(static_cast<int32>(Out.size()), Count);
				for (int32 Index = 0; Index < Count; ++Index)
				{
					ASSERT_EQ(Out[Index], Model.front());
					Model.pop_front();
				}
			}
			else
			{
				ASSERT_EQ(Out, std::vector<float>{-1.0f});
			}
		}
		ASSERT_EQ(Buffer.Num(), static_cast<int32>(Model.size()));
		ASSERT_EQ(Buffer.IsFull(), static_cast<int32>(Model.size()) == Capacity);
	}
}

TEST(AudioSampleRingBuffer, OversizedWriteKeepsTheNewestSamples)
{
	FAudioSampleRingBuffer Buffer(96000.0f, 1, 2.0f);
	std::vector<float> Samples(200000);
	for (size_t Index = 0; Index < Samples.size(); ++Index)
	{
		Samples[Index] = static_cast<float>(Index);
	}
	ASSERT_TRUE(Buffer.Write(Samples.data(), static_cast<int32>(Samples.size())));
	EXPECT_TRUE(Buffer.IsFull());
	EXPECT_EQ(Buffer.Num(), 192000);
	std::vector<float> Out;
	ASSERT_TRUE(Buffer.Read(Out, 192000));
	// 200000 written less 192000 kept means samples 0 to 7999 were lost.
	EXPECT_EQ(Out.front(), 8000.0f);
	EXPECT_EQ(Out.back(), 199999.0f);
	EXPECT_TRUE(Buffer.IsEmpty());
}

TEST(AudioSampleRingBuffer, RefusesBadArgumentsAndResets)
{
	FAudioSampleRingBuffer Buffer(100.0f, 1, 1.0f);
	const float Samples[3] = {1.0f, 2.0f, 3.0f};
	EXPECT_FALSE(Buffer.Write(nullptr, 3));
	EXPECT_FALSE(Buffer.Write(Samples, 0));
	ASSERT_TRUE(Buffer.Write(Samples, 3));
	std::vector<float> Out;
	// One more than is stored: refused without consuming the three that are there.
	EXPECT_FALSE(Buffer.Read(Out, 4));
	EXPECT_FALSE(Buffer.Read(Out, 0));
	EXPECT_EQ(Buffer.Num(), 3);
	Buffer.Reset();
	EXPECT_EQ(Buffer.Num(), 0);
	EXPECT_TRUE(Buffer.IsEmpty());
	EXPECT_FALSE(Buffer.Read(Out, 1));
}
} // namespace

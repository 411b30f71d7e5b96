#include "AudioCapture.h"
#include "AudioComponent.h"
#include "AudioDevice.h"
#include "AudioBackends.h"
#include "HAL/PlatformTime.h"
#include "Network/Services/Communication/VoicePayload.h"
#include "SoundWaveProcedural.h"
#include "Tasks/TaskTestHelpers.h"
#include "VoiceTestWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using VoiceTest::FVoiceTestWorld;

namespace
{
// A capture stream that never runs a thread: the test hands its blocks to the subsystem itself.
class FManualCaptureSource final : public IAudioCaptureSource
{
public:
	FManualCaptureSource(int32 Rate, int32 Channels) : Format{Rate, Channels} {}
	bool Open() override { return true; }
	FAudioStreamFormat GetFormat() const override { return Format; }
	bool Start(FAudioSampleCallback Callback) override
	{
		bRunning = true;
		return true;
	}
	void Stop() override { bRunning = false; }
	bool IsRunning() const override { return bRunning; }
	std::string Describe() const override { return "manual"; }

private:
	FAudioStreamFormat Format;
	bool bRunning = false;
};

void StartManualCapture(FVoiceTestWorld& Test, int32 Rate, int32 Channels)
{
	Test.Voice->SetCaptureSourceFactory([Rate, Channels]() { return std::make_unique<FManualCaptureSource>(Rate, Channels); });
	Test.Voice->StartVoiceChat();
	ASSERT_TRUE(Test.Voice->IsCapturing());
}

void Pump()
{
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(2.0);
}

TEST(VoiceCapture, CallbackMixesDownConvertsAndBypasses)
{
	struct FCase
	{
		const char* Name;
		int32 Rate;
		int32 Channels;
		int32 BlockFrames;
		int32 Blocks;
		double ExpectedPerInputFrame;
	};
	const FCase Cases[] = {
		{"stereo 44.1 kHz", 44100, 2, 441, 100, 48000.0 / 44100.0},
		{"mono 48 kHz bypass", 48000, 1, 480, 20, 1.0},
		{"mono 22.05 kHz", 22050, 1, 220, 100, 48000.0 / 22050.0},
		{"mono 16 kHz", 16000, 1, 160, 100, 3.0},
	};
	for (const FCase& Case : Cases)
	{
		FVoiceTestWorld Test;
		int32 ChunksTaken = 0;
		Test.Voice->OnAudioDataGenerated.AddLambda([&ChunksTaken](const std::vector<float>&, int32, int32) { ++ChunksTaken; });
		StartManualCapture(Test, Case.Rate, Case.Channels);
		int64 Frames = 0;
		for (int32 Block = 0; Block < Case.Blocks; ++Block)
		{
			const std::vector<float> Samples = VoiceTest::Tone(1000.0f, Case.Rate, Case.Channels, Case.BlockFrames, 0.5f, Frames);
			Test.Voice->OnAudioCaptured(Samples.data(), static_cast<int32>(Samples.size()));
			Frames += Case.BlockFrames;
		}
		const double Expected = Frames * Case.ExpectedPerInputFrame;
		// The send loop runs meanwhile and takes whole chunks out; they count too.
		Test.Voice->StopVoiceChat();
		Pump();
		const int32 Buffered = Test.Voice->GetCaptureBuffer()->Num() + ChunksTaken * 960;
		// The converter holds back its filter's delay (a few hundred frames at best quality), never more.
		EXPECT_LE(Buffered, Expected + 1) << Case.Name;
		EXPECT_GE(Buffered, Expected - 600) << Case.Name;
		if (Case.Rate == 48000)
		{
			EXPECT_EQ(Buffered, Frames) << Case.Name;
		}
	}
}

TEST(VoiceCapture, ARateChangeRecreatesTheConverterAndBadInputIsHarmless)
{
	FVoiceTestWorld Test;
	StartManualCapture(Test, 44100, 1);
	std::vector<float> Block = VoiceTest::Tone(1000.0f, 44100, 1, 4410);
	Test.Voice->OnAudioCaptured(Block.data(), static_cast<int32>(Block.size()));
	const int32 After44 = Test.Voice->GetCaptureBuffer()->Num();
	EXPECT_GT(After44, 4000);
	// The device comes back at 16 kHz: a converter made for 44.1 kHz would give 4800 frames for 100 ms, not 4800
	// for 1600 input frames x 3.
	Test.Voice->StopVoiceChat();
	StartManualCapture(Test, 16000, 1);
	Block = VoiceTest::Tone(1000.0f, 16000, 1, 1600);
	Test.Voice->OnAudioCaptured(Block.data(), static_cast<int32>(Block.size()));
	const int32 After16 = Test.Voice->GetCaptureBuffer()->Num();
	EXPECT_GT(After16, 4000);
	EXPECT_LE(After16, 4801);

	// Not-a-number samples become silence before the converter, which would otherwise turn every later sample
	// into NaN as well.
	std::vector<float> Poisoned = VoiceTest::Tone(1000.0f, 16000, 1, 1600);
	Poisoned[100] = std::numeric_limits<float>::quiet_NaN();
	Poisoned[101] = std::numeric_limits<float>::infinity();
	Test.Voice->OnAudioCaptured(Poisoned.data(), static_cast<int32>(Poisoned.size()));
	Test.Voice->OnAudioCaptured(Block.data(), static_cast<int32>(Block.size()));
	std::vector<float> All;
	ASSERT_TRUE(Test.Voice->GetCaptureBuffer()->Read(All, Test.Voice->GetCaptureBuffer()->Num()));
	for (float Sample : All)
	{
		ASSERT_TRUE(std::isfinite(Sample));
	}
	// Fewer samples than channels, or a null block: nothing happens.
	Test.Voice->OnAudioCaptured(nullptr, 10);
	Test.Voice->OnAudioCaptured(Block.data(), 0);
	EXPECT_EQ(Test.Voice->GetCaptureBuffer()->Num(), 0);
}

TEST(VoiceCapture, AZeroFormatStreamIsDroppedWithoutDividing)
{
	FVoiceTestWorld Test;
	for (const FAudioStreamFormat Format : {FAudioStreamFormat{0, 1}, FAudioStreamFormat{48000, 0}})
	{
		StartManualCapture(Test, Format.SampleRate, Format.NumChannels);
		const std::vector<float> Block(480, 0.25f);
		Test.Voice->OnAudioCaptured(Block.data(), static_cast<int32>(Block.size()));
		EXPECT_EQ(Test.Voice->GetCaptureBuffer()->Num(), 0);
		Test.Voice->StopVoiceChat();
	}
	EXPECT_EQ(Test.Voice->GetStats().CaptureBlocksDropped, 2);
}

TEST(VoiceCapture, SendLoopHandsOverOnlyWholeChunks)
{
	FVoiceTestWorld Test;
	std::vector<int32> Chunks;
	Test.Voice->OnAudioDataGenerated.AddLambda([&Chunks](const std::vector<float>& Samples, int32 Rate, int32 Channels) {
		EXPECT_EQ(Rate, 48000);
		EXPECT_EQ(Channels, 1);
		Chunks.push_back(static_cast<int32>(Samples.size()));
	});
	StartManualCapture(Test, 48000, 1);
	ASSERT_TRUE(Test.Voice->IsSendLoopRunning());
	const std::vector<float> Block(959, 0.1f);
	Test.Voice->OnAudioCaptured(Block.data(), 959);
	UE::Tasks::Testing::PumpGameThreadUntil([] { return false; }, 0.1);
	EXPECT_TRUE(Chunks.empty());
	const float One = 0.1f;
	Test.Voice->OnAudioCaptured(&One, 1);
	EXPECT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return Chunks.size() == 1; }, 2.0));
	EXPECT_EQ(Chunks, std::vector<int32>{960});
	EXPECT_EQ(Test.Voice->GetCaptureBuffer()->Num(), 0);
}

TEST(VoiceCapture, StartTwiceKeepsOneMicrophoneAndStopAlwaysStops)
{
	FVoiceTestWorld Test;
	StartManualCapture(Test, 48000, 1);
	UAudioCapture* First = Test.Voice->GetAudioCaptureDevice();
	Test.Voice->StartVoiceChat();
	EXPECT_EQ(Test.Voice->GetAudioCaptureDevice(), First);
	EXPECT_TRUE(First->IsCapturingAudio());
	Test.Voice->StopVoiceChat();
	EXPECT_FALSE(Test.Voice->IsCapturing());
	EXPECT_FALSE(Test.Voice->IsSendLoopRunning());
	EXPECT_EQ(Test.Voice->GetAudioCaptureDevice(), nullptr);
	// Stop then start many times: one loop at a time, each joined before the next starts.
	for (int32 Round = 0; Round < 5; ++Round)
	{
		Test.Voice->StartVoiceChat();
		EXPECT_TRUE(Test.Voice->IsSendLoopRunning());
		Test.Voice->StopVoiceChat();
	}
	EXPECT_FALSE(Test.Voice->IsVoiceChatRunning());
	// Stopping while nothing captures only clears the flag.
	Test.Voice->StopVoiceChat();
	EXPECT_FALSE(Test.Voice->IsVoiceChatRunning());
}

// ---- playback ------------------------------------------------------------------------------------------------

constexpr const char* Sender = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

void Receive(FVoiceTestWorld& Test, const std::vector<float>& Samples, const std::string& Id = Sender)
{
	Test.Voice->OnAudioDataReceived.Broadcast(Samples, 48000, 1, Id);
}

// How long the waits below allow for other threads on a loaded machine; they return as soon as their condition
// holds, and a wait that expires fails the test rather than letting it go on in a state it did not mean.
constexpr double SettleSeconds = 30.0;

// Waits until the BackgroundHigh task of every received frame has run (without running game-thread tasks, so a
// stream asked for meanwhile is not made yet).
void WaitForEnqueued(FVoiceTestWorld& Test)
{
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(SettleSeconds);
	while (std::chrono::steady_clock::now() < Deadline)
	{
		const FVoiceChatWorldStats Stats = Test.Voice->GetStats();
		if (Stats.FramesEnqueued == Stats.FramesReceived)
		{
			return;
		}
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	FAIL() << "received frames were not handled";
}

// ... and the game thread made the streams they asked for.
void Settle(FVoiceTestWorld& Test, int32 ExpectedStreams)
{
	ASSERT_NO_FATAL_FAILURE(WaitForEnqueued(Test));
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test.Voice->GetNumStreams() == ExpectedStreams; }, SettleSeconds));
	Pump();
}

TEST(VoicePlayback, OneStreamPerSenderHoweverManyPacketsComeFirst)
{
	FFakeClock Clock;
	FVoiceTestWorld Test;
	Test.Voice->PlayVoiceChat();
	for (int32 Packet = 0; Packet < 50; ++Packet)
	{
		Receive(Test, std::vector<float>(960, 0.1f));
		Receive(Test, std::vector<float>(960, 0.1f), std::string(Sender).replace(0, 1, "a"));
	}
	ASSERT_NO_FATAL_FAILURE(Settle(Test, 1));
	EXPECT_EQ(Test.Voice->GetNumStreams(), 1);
	EXPECT_EQ(Test.Voice->GetStats().StreamsCreated, 1);
	// The packets before the stream existed were dropped; the next one is buffered.
	EXPECT_EQ(Test.Voice->GetStreamBufferedSamples(Sender), 0);
	Receive(Test, std::vector<float>(960, 0.1f));
	ASSERT_NO_FATAL_FAILURE(WaitForEnqueued(Test));
	Pump();
	EXPECT_EQ(Test.Voice->GetStreamBufferedSamples(Sender), 960);
	Test.Voice->MuteVoiceChat();
}

TEST(VoicePlayback, FeedingTakesWhatIsBufferedUpToOneFrame)
{
	FFakeClock Clock;
	struct FCase
	{
		int32 Buffered;
		int32 Fed;
	};
	// Past 0.2 s behind (9600 samples at 48 kHz) a stream gets two frames a step, so late packets do not stay in
	// the delay for good.
	for (const FCase Case : {FCase{511, 0}, FCase{700, 700}, FCase{5000, 960}, FCase{9600, 960}, FCase{9601, 1920}})
	{
		FVoiceTestWorld Test;
		Test.Voice->PlayVoiceChat();
		Receive(Test, std::vector<float>(10, 0.0f));
		Settle(Test, 1);
		Receive(Test, std::vector<float>(Case.Buffered, 0.5f));
		WaitForEnqueued(Test);
		Test.Voice->ProcessAudioStreams();
		EXPECT_EQ(Test.Voice->GetStats().SamplesFed, Case.Fed) << Case.Buffered;
		EXPECT_EQ(Test.Voice->GetStreamBufferedSamples(Sender), Case.Buffered - Case.Fed) << Case.Buffered;
		Pump();
		UAudioComponent* Component = Test.Voice->GetStreamComponent(Sender);
		ASSERT_NE(Component, nullptr);
		EXPECT_EQ(Component->IsPlaying(), Case.Fed > 0) << Case.Buffered;
		Test.Voice->MuteVoiceChat();
	}
}

TEST(VoicePlayback, SamplesBecomeSixteenBitTruncatedAndClamped)
{
	struct FCase
	{
		float In;
		int16 Out;
	};
	const FCase Cases[] = {{1.5f, 32767}, {-2.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0},
		{std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 32767},
		{-std::numeric_limits<float>::infinity(), -32767}};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(UVoiceChatWorldSubsystem::ToPcm16(Case.In), Case.Out) << Case.In;
		uint8 Bytes[2] = {};
		UVoiceChatWorldSubsystem::ToPcm16Bytes(&Case.In, 1, Bytes);
		EXPECT_EQ(static_cast<int16>(Bytes[0] | Bytes[1] << 8), Case.Out) << Case.In;
	}
}

TEST(VoicePlayback, ASilentStreamTimesOutAfterTheThresholdOnce)
{
	FFakeClock Clock;
	FVoiceTestWorld Test;
	std::vector<std::string> TimedOut;
	Test.Voice->OnStreamTimeout.AddLambda([&TimedOut](const std::string& Id) { TimedOut.push_back(Id); });
	Test.Voice->PlayVoiceChat();
	// The loop reads the clock when its thread starts; once it has taken a step it follows the fake clock.
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil(
		[&] {
			Clock.Advance(0.001);
			return Test.Voice->GetStats().PlaybackSteps > 0;
		},
		SettleSeconds));
	Receive(Test, std::vector<float>(960, 0.1f));
	ASSERT_NO_FATAL_FAILURE(Settle(Test, 1));
	Clock.Advance(2.0);
	Test.Voice->RemoveTimedOutStreams();
	Pump();
	EXPECT_EQ(Test.Voice->GetNumStreams(), 1);
	Clock.Advance(0.05);
	// The playback loop itself notices: it runs on the fake clock too.
	ASSERT_TRUE(UE::Tasks::Testing::PumpGameThreadUntil([&] { return TimedOut.size() == 1; }, SettleSeconds));
	Clock.Advance(5.0);
	// Two more steps of the loop: the second surely read the clock after the advance (each step reads it when it
	// looks for silent streams), and what it queued for the game thread has run.
	const int64 StepsBefore = Test.Voice->GetStats().PlaybackSteps;
	ASSERT_TRUE(
		UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test.Voice->GetStats().PlaybackSteps >= StepsBefore + 2; }, SettleSeconds));
	Pump();
	EXPECT_EQ(TimedOut, std::vector<std::string>{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"});
	EXPECT_EQ(Test.Voice->GetNumStreams(), 0);
	EXPECT_EQ(Test.Voice->GetStats().StreamTimeouts, 1);
	Test.Voice->MuteVoiceChat();
}

TEST(VoicePlayback, MuteUnbindsAndPlayRebindsOnlyWhenNothingElseListens)
{
	FVoiceTestWorld Test;
	Test.Voice->PlayVoiceChat();
	EXPECT_TRUE(Test.Voice->OnAudioDataReceived.IsBound());
	Test.Voice->MuteVoiceChat();
	EXPECT_FALSE(Test.Voice->OnAudioDataReceived.IsBound());
	EXPECT_EQ(Test.Voice->bPlaybackRunning.load(), 0);
	Test.Voice->PlayVoiceChat();
	EXPECT_EQ(Test.Voice->bPlaybackRunning.load(), 1);
	Receive(Test, std::vector<float>(960, 0.1f));
	Settle(Test, 1);
	EXPECT_EQ(Test.Voice->GetNumStreams(), 1);
	Test.Voice->MuteVoiceChat();

	FVoiceTestWorld Other;
	int32 Heard = 0;
	Other.Voice->OnAudioDataReceived.AddLambda([&Heard](const std::vector<float>&, int32, int32, const std::string&) { ++Heard; });
	Other.Voice->PlayVoiceChat();
	Receive(Other, std::vector<float>(960, 0.1f));
	UE::Tasks::Testing::PumpGameThreadUntil([] { return false; }, 0.05);
	Pump();
	EXPECT_EQ(Heard, 1);
	EXPECT_EQ(Other.Voice->GetNumStreams(), 0);
	Other.Voice->MuteVoiceChat();
}

// A 1 kHz tone from a 44.1 kHz stereo device through capture, conversion, Opus, a relayed message, decoding, a
// playback stream and the audio device's mix: the tone arrives, other frequencies stay low.
TEST(VoicePipeline, AToneSurvivesCaptureOpusAndPlayback)
{
	// The playback loop stands still on this clock; the test takes its steps.
	FFakeClock Clock;
	FAudioDevice& Device = FAudioDevice::Get();
	Device.Shutdown();
	ASSERT_TRUE(Device.StartWithSink(AudioBackends::CreateNullSink(), 1, false));
	FVoiceTestWorld Test;
	Test.Voice->PlayVoiceChat();
	StartManualCapture(Test, 44100, 2);

	std::vector<float> Mixed;
	int64 CapturedFrames = 0;
	for (int32 Step = 0; Step < 150; ++Step)
	{
		// 20 ms of the device's audio, the chunks it completes, and what the relay sends back under another id.
		const std::vector<float> Block = VoiceTest::Tone(1000.0f, 44100, 2, 882, 0.5f, CapturedFrames);
		CapturedFrames += 882;
		Test.Voice->OnAudioCaptured(Block.data(), static_cast<int32>(Block.size()));
		std::vector<float> Chunk;
		while (Test.Voice->GetCaptureBuffer()->Read(Chunk, 960))
		{
			Test.Service->CompressAudioData(Chunk, 48000, 1);
		}
		for (std::vector<uint8> Payload : Test.TakeSent())
		{
			std::copy(Sender, Sender + 32, Payload.begin());
			Test.Service->HandleAudioNotification(Payload);
		}
		Pump();
		WaitForEnqueued(Test);
		Test.Voice->ProcessAudioStreams();
		Pump();
		std::vector<float> Out(960);
		Device.Mix(Out.data(), 960);
		Mixed.insert(Mixed.end(), Out.begin(), Out.end());
	}
	Test.Voice->StopVoiceChat();
	Test.Voice->MuteVoiceChat();
	Device.Shutdown();

	// The last second, well after the stream started.
	ASSERT_EQ(Test.Voice->GetStats().StreamsCreated, 1);
	EXPECT_GT(Test.Voice->GetStats().SamplesFed, 100000);
	const std::vector<float> Tail(Mixed.end() - 48000, Mixed.end());
	const double Tone = VoiceTest::Goertzel(Tail, 1000.0f, 48000);
	const double Off = VoiceTest::Goertzel(Tail, 1700.0f, 48000);
	// A 0.5 sine has a normalised Goertzel power of 0.0625.
	EXPECT_GT(Tone, 0.02);
	EXPECT_LT(Off, Tone / 1000.0);
}
} // namespace

namespace
{
// A world torn down while a real capture thread delivers, the send loop hands chunks over and the playback loop
// feeds a stream: every loop is stopped and joined before the buffers they use are freed.
TEST(VoiceLifecycle, DeinitializeStopsAndJoinsEveryLoopFirst)
{
	for (int32 Round = 0; Round < 3; ++Round)
	{
		auto Test = std::make_unique<FVoiceTestWorld>();
		Test->Voice->SetCaptureSourceFactory([]() { return AudioBackends::CreateSignalCaptureSource(1000.0f, 44100, 2); });
		Test->Voice->StartVoiceChat();
		Test->Voice->PlayVoiceChat();
		ASSERT_TRUE(Test->Voice->IsCapturing());
		for (int32 Packet = 0; Packet < 20; ++Packet)
		{
			Test->Voice->OnAudioDataReceived.Broadcast(std::vector<float>(960, 0.2f), 48000, 1, Sender);
		}
		UE::Tasks::Testing::PumpGameThreadUntil([&] { return Test->Voice->GetStats().ChunksGenerated > 2; }, 2.0);
		EXPECT_GT(Test->Voice->GetStats().CaptureBlocks, 0);
		if (Round == 1)
		{
			// The device goes away while its thread delivers: the capture object is stopped before it is dropped.
			Test->Voice->HandleAudioDeviceDisconnection("mic");
			EXPECT_EQ(Test->Voice->GetAudioCaptureDevice(), nullptr);
			const int64 Blocks = Test->Voice->GetStats().CaptureBlocks;
			std::this_thread::sleep_for(std::chrono::milliseconds(30));
			EXPECT_EQ(Test->Voice->GetStats().CaptureBlocks, Blocks);
		}
		Test.reset();
	}
}
} // namespace

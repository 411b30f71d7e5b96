// Voice per 20 ms frame: conversion 44.1 -> 48 kHz in the capture callback, Opus encoding in CompressAudioData,
// decoding in HandleAudioNotification, a ring buffer write and read, and the int16 conversion of a fed stream, each
// beside the bare library call (or plain copy) doing the same work, so the ratio is our overhead. And the process
// CPU while the capture send loop and the playback loop run idle.
#include "Async/TaskGraphInterfaces.h"
#include "Audio/VoiceChat/AudioSampleRingBuffer.h"
#include "Audio/VoiceChat/VoiceChatWorldSubsystem.h"
#include "AudioCaptureSource.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "IdleCpu.h"
#include "Network/Services/Communication/VoiceChatServiceSubsystem.h"
#include "Network/Services/Communication/VoicePayload.h"

#include <benchmark/benchmark.h>
#include <opus.h>
#include <samplerate.h>

#include <cmath>
#include <numbers>

namespace
{
// First is the absolute index of the first sample, so blocks made with increasing First join
// without a phase jump. A 20 ms block holds 440 * 0.02 = 8.8 periods; starting each at zero would
// put a click at every boundary and change what the converter and encoder work on. The amplitude
// of 0.4 stays well inside -1..1.
std::vector<float> Tone(int32 Rate, int32 Frames, int64 First = 0)
{
	std::vector<float> Samples(static_cast<size_t>(Frames));
	for (int32 Index = 0; Index < Frames; ++Index)
	{
		Samples[Index] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * (First + Index) / Rate));
	}
	return Samples;
}

// Successive blocks of the tone as a capture stream delivers them. Next makes the next block with the timing paused,
// so an iteration measures only the work on it.
class FToneBlocks
{
public:
	FToneBlocks(int32 InRate, int32 InFrames) : Rate(InRate), Frames(InFrames) {}

	// The pause covers the sine computation and the allocation of the block. The returned vector
	// is freed at the end of the caller's iteration, inside the timed part, which the baselines
	// and the measured calls share alike.
	std::vector<float> Next(benchmark::State& State)
	{
		State.PauseTiming();
		std::vector<float> Block = Tone(Rate, Frames, First);
		First += Frames;
		State.ResumeTiming();
		return Block;
	}

private:
	const int32 Rate;
	const int32 Frames;
	int64 First = 0;
};

// A capture stream without a thread: the benchmark hands blocks to the subsystem itself.
class FManualSource final : public IAudioCaptureSource
{
public:
	explicit FManualSource(int32 InRate) : Rate(InRate) {}
	bool Open() override { return true; }
	FAudioStreamFormat GetFormat() const override { return FAudioStreamFormat{Rate, 1}; }
	// The callback is dropped, so no audio arrives by itself and the benchmark alone decides when
	// a block is processed. The assignment also yields the true that reports success.
	bool Start(FAudioSampleCallback) override { return bRunning = true; }
	void Stop() override { bRunning = false; }
	bool IsRunning() const override { return bRunning; }
	std::string Describe() const override { return "manual"; }

private:
	int32 Rate;
	bool bRunning = false;
};

// Smallest world for the voice code: one game instance subsystem and one world subsystem. The
// instance comes first because the world is created with it, and both subsystem pointers are
// fetched only after BeginPlay. They are borrowed and must not be used once the destructor has
// run.
struct FVoiceBenchWorld
{
	FVoiceBenchWorld()
	{
		GameInstance = NewObject<UGameInstance>();
		GameInstance->InitWithSubsystemClasses({UVoiceChatServiceSubsystem::StaticClass()});
		World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "VoiceBenchWorld",
			std::vector<UClass*>{UVoiceChatWorldSubsystem::StaticClass()});
		World->BeginPlay();
		Voice = World->GetSubsystem<UVoiceChatWorldSubsystem>();
		Service = GameInstance->GetSubsystem<UVoiceChatServiceSubsystem>();
		Service->SetLocalPlayerIdForTesting("0123456789abcdef0123456789abcdef");
		// Reports every message as sent and discards it, so the service's send path ends here and
		// no connection is needed.
		Service->SetSendFunctionForTesting([](EMessageType, const std::vector<uint8>&) { return true; });
	}
	~FVoiceBenchWorld()
	{
		World->DestroyWorld();
		GameInstance->Shutdown();
		// Tasks still queued at this point are dropped instead of run, since the world has been
		// destroyed and the instance shut down. The next benchmark in the process then starts
		// without them.
		FTaskGraphInterface::Get().DiscardPendingGameThreadTasks();
		GameInstance->ConditionalBeginDestroy();
	}
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	UVoiceChatWorldSubsystem* Voice = nullptr;
	UVoiceChatServiceSubsystem* Service = nullptr;
};
} // namespace

// ---- conversion 44.1 -> 48 kHz, 882 input frames ----

static void BM_Baseline_SrcProcess(benchmark::State& State)
{
	int Error = 0;
	SRC_STATE* Converter = src_new(SRC_SINC_BEST_QUALITY, 1, &Error);
	// 882 * 48000 / 44100 = 960 frames on average. The 32 spare frames leave room because the
	// converter may return somewhat more or less for a single block.
	std::vector<float> Out(992);
	FToneBlocks Blocks(44100, 882);
	for (auto _ : State)
	{
		const std::vector<float> In = Blocks.Next(State);
		// Zeroing leaves end_of_input at 0, so the converter treats each block as part of one
		// continuing stream and keeps its filter history between iterations.
		SRC_DATA Data{};
		Data.data_in = In.data();
		Data.input_frames = 882;
		Data.data_out = Out.data();
		Data.output_frames = 992;
		Data.src_ratio = 48000.0 / 44100.0;
		src_process(Converter, &Data);
		benchmark::DoNotOptimize(Data.output_frames_gen);
	}
	src_delete(Converter);
}
BENCHMARK(BM_Baseline_SrcProcess)->Unit(benchmark::kMicrosecond);

static void BM_CaptureCallback_44100Mono(benchmark::State& State)
{
	FVoiceBenchWorld Bench;
	// The factory has to be in place before StartVoiceChat, so that capture starts on the manual
	// source and not on a real device.
	Bench.Voice->SetCaptureSourceFactory([]() { return std::make_unique<FManualSource>(44100); });
	Bench.Voice->StartVoiceChat();
	FToneBlocks Blocks(44100, 882);
	for (auto _ : State)
	{
		const std::vector<float> In = Blocks.Next(State);
		Bench.Voice->OnAudioCaptured(In.data(), 882);
	}
	Bench.Voice->StopVoiceChat();
}
BENCHMARK(BM_CaptureCallback_44100Mono)->Unit(benchmark::kMicrosecond);

// ---- Opus encoding of one 960-sample frame ----

static void BM_Baseline_OpusEncode(benchmark::State& State)
{
	int Error = 0;
	OpusEncoder* Encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &Error);
	// 64000 bit/s over 20 ms is about 160 bytes per packet, far below the 3840 bytes of room in
	// Packet.
	opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(64000));
	opus_encoder_ctl(Encoder, OPUS_SET_COMPLEXITY(10));
	opus_encoder_ctl(Encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
	std::vector<uint8> Packet(3840);
	FToneBlocks Blocks(48000, 960);
	for (auto _ : State)
	{
		const std::vector<float> In = Blocks.Next(State);
		benchmark::DoNotOptimize(opus_encode_float(Encoder, In.data(), 960, Packet.data(), 3840));
	}
	opus_encoder_destroy(Encoder);
}
BENCHMARK(BM_Baseline_OpusEncode)->Unit(benchmark::kMicrosecond);

static void BM_CompressAudioData(benchmark::State& State)
{
	FVoiceBenchWorld Bench;
	FToneBlocks Blocks(48000, 960);
	for (auto _ : State)
	{
		const std::vector<float> In = Blocks.Next(State);
		Bench.Service->CompressAudioData(In, 48000, 1);
	}
}
BENCHMARK(BM_CompressAudioData)->Unit(benchmark::kMicrosecond);

// ---- Opus decoding of one packet ----

namespace
{
// One encoder makes all packets from one continuous tone, so they must be decoded in this order to
// match the decoder's state. Used with 250 packets they span 240000 samples, or 5 s, which is
// exactly 2200 periods of 440 Hz. The tone therefore stays in phase when a benchmark wraps from
// packet 249 to packet 0.
std::vector<std::vector<uint8>> EncodedPackets(int32 Count)
{
	int Error = 0;
	OpusEncoder* Encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &Error);
	opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(64000));
	std::vector<std::vector<uint8>> Packets;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const std::vector<float> In = Tone(48000, 960, Index * 960);
		std::vector<uint8> Packet(3840);
		// The encoder returns the packet's length in bytes, and the resize cuts the buffer to it,
		// so size() is later the length to decode.
		Packet.resize(static_cast<size_t>(opus_encode_float(Encoder, In.data(), 960, Packet.data(), 3840)));
		Packets.push_back(std::move(Packet));
	}
	opus_encoder_destroy(Encoder);
	return Packets;
}
} // namespace

static void BM_Baseline_OpusDecode(benchmark::State& State)
{
	const std::vector<std::vector<uint8>> Packets = EncodedPackets(250);
	int Error = 0;
	OpusDecoder* Decoder = opus_decoder_create(48000, 1, &Error);
	std::vector<float> Out(960);
	size_t Index = 0;
	for (auto _ : State)
	{
		const std::vector<uint8>& Packet = Packets[Index++ % Packets.size()];
		benchmark::DoNotOptimize(opus_decode_float(Decoder, Packet.data(), static_cast<int32>(Packet.size()), Out.data(), 960, 0));
	}
	opus_decoder_destroy(Decoder);
}
BENCHMARK(BM_Baseline_OpusDecode)->Unit(benchmark::kMicrosecond);

static void BM_HandleAudioNotification_OnePacket(benchmark::State& State)
{
	FVoiceBenchWorld Bench;
	std::vector<std::vector<uint8>> Payloads;
	for (const std::vector<uint8>& Packet : EncodedPackets(250))
	{
		std::vector<uint8> Payload;
		// This id differs from the local player id set in FVoiceBenchWorld, so the packets arrive
		// as another speaker's. Payloads are built before the loop to keep their cost out of the
		// timing.
		VoicePayload::WriteHeader(Payload, "fedcba9876543210fedcba9876543210", 48000, 1);
		VoicePayload::AppendPacket(Payload, Packet.data(), static_cast<int32>(Packet.size()));
		VoicePayload::SetPacketCount(Payload, 1);
		Payloads.push_back(std::move(Payload));
	}
	size_t Index = 0;
	for (auto _ : State)
	{
		Bench.Service->HandleAudioNotification(Payloads[Index++ % Payloads.size()]);
		// Index is already advanced, so the first drain follows the 64th packet. This bounds the
		// queue without paying for a timer pause in every iteration.
		if (Index % 64 == 0)
		{
			State.PauseTiming();
			// The decoded frames' game-thread broadcasts (nothing listens).
			FTaskGraphInterface::Get().ProcessGameThreadTasks();
			State.ResumeTiming();
		}
	}
	// Runs the remainder of fewer than 64 packets while Bench still exists.
	FTaskGraphInterface::Get().ProcessGameThreadTasks();
}
BENCHMARK(BM_HandleAudioNotification_OnePacket)->Unit(benchmark::kMicrosecond);

// ---- ring buffer: one 960-sample write and read ----

static void BM_Baseline_CopyTwice(benchmark::State& State)
{
	const std::vector<float> In = Tone(48000, 960);
	std::vector<float> Middle(1920);
	std::vector<float> Out(960);
	size_t Offset = 0;
	for (auto _ : State)
	{
		std::copy(In.begin(), In.end(), Middle.begin() + Offset);
		std::copy(Middle.begin() + Offset, Middle.begin() + Offset + 960, Out.begin());
		// Alternates between 0 and 960, so the copies use both halves of Middle in turn instead of
		// one block that stays hot in the cache.
		Offset = 960 - Offset;
		benchmark::DoNotOptimize(Out.data());
	}
}
BENCHMARK(BM_Baseline_CopyTwice)->Unit(benchmark::kMicrosecond);

static void BM_RingBufferWriteRead(benchmark::State& State)
{
	FAudioSampleRingBuffer Buffer(48000.0f, 1, 2.0f);
	const std::vector<float> In = Tone(48000, 960);
	std::vector<float> Out;
	for (auto _ : State)
	{
		// Each pass reads as many samples as it writes, so the fill level does not grow however
		// many iterations run.
		Buffer.Write(In.data(), 960);
		Buffer.Read(Out, 960);
		benchmark::DoNotOptimize(Out.data());
	}
}
BENCHMARK(BM_RingBufferWriteRead)->Unit(benchmark::kMicrosecond);

// ---- int16 conversion of 960 samples ----

static void BM_Baseline_PlainCast(benchmark::State& State)
{
	const std::vector<float> In = Tone(48000, 960);
	std::vector<int16> Out(960);
	for (auto _ : State)
	{
		for (size_t Index = 0; Index < 960; ++Index)
		{
			// The tone peaks at 0.4, giving at most 13106 after truncation, so this cast needs no
			// clamp. Input beyond -1..1 could leave the int16 range, where the conversion is
			// undefined.
			Out[Index] = static_cast<int16>(In[Index] * 32767.0f);
		}
		benchmark::DoNotOptimize(Out.data());
	}
}
BENCHMARK(BM_Baseline_PlainCast)->Unit(benchmark::kMicrosecond);

// What FeedAudioStream runs: clamped, NaN-safe, as little-endian bytes.
static void BM_ToPcm16Bytes(benchmark::State& State)
{
	const std::vector<float> In = Tone(48000, 960);
	// Two bytes for each of the 960 samples.
	std::vector<uint8> Out(1920);
	for (auto _ : State)
	{
		UVoiceChatWorldSubsystem::ToPcm16Bytes(In.data(), 960, Out.data());
		benchmark::DoNotOptimize(Out.data());
	}
}
BENCHMARK(BM_ToPcm16Bytes)->Unit(benchmark::kMicrosecond);

// ---- idle loops ----

// Process CPU per wall second: Arg 0 with no loop running (the floor), 1 with the send loop and the playback loop
// running and nothing to move.
static void BM_IdleVoiceLoopsCpu(benchmark::State& State)
{
	FVoiceBenchWorld Bench;
	if (State.range(0) != 0)
	{
		Bench.Voice->SetCaptureSourceFactory([]() { return std::make_unique<FManualSource>(48000); });
		Bench.Voice->StartVoiceChat();
		Bench.Voice->PlayVoiceChat();
	}
	// Measure takes State itself, so there is no loop here. The stop calls come after it, keeping
	// the loops alive for the whole measurement, and they also run for Arg 0, where nothing was
	// started.
	IdleCpu::Measure(State);
	Bench.Voice->StopVoiceChat();
	Bench.Voice->MuteVoiceChat();
}
// A single fixed iteration keeps the library from repeating the measurement to reach its minimum
// time.
BENCHMARK(BM_IdleVoiceLoopsCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

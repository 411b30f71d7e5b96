/*
 * Mixes the queued audio of all voices into one stream and writes it to an output sink. Start
 * picks a sink, StartWithSink opens it and launches the mix thread, and that thread calls
 * MixAndWrite until Shutdown. Voices can come and go on other threads while mixing runs:
 * VoicesMutex guards their list, LifecycleMutex guards starting and stopping, and the counters are
 * atomic. A voice is averaged to mono, converted to the mix rate if needed, and added to each
 * output channel.
 */
#include "AudioDevice.h"

#include "AudioBackends.h"
#include "HAL/PlatformTime.h"
#include "Logging/LogMacros.h"
#include "SoundWaveProcedural.h"

#include <samplerate.h>

#include <algorithm>
#include <chrono>

DEFINE_LOG_CATEGORY_STATIC(LogAudioDevice, Log, All);

struct FAudioVoice
{
	std::shared_ptr<FProceduralAudioQueue> Queue;
	int32 SampleRate = FAudioDevice::MixSampleRate;
	int32 NumChannels = 1;
	SRC_STATE* Converter = nullptr; // when SampleRate differs from the mix rate
	bool bSounding = false; // primed and playing; false again after running dry
	bool bConverterDry = false; // the last converter pull found the queue short
	bool bOneShot = false; // starts without priming, leaves when dry, counts no underrun
	float Volume = 1.0f;
	std::vector<float> Interleaved;

	~FAudioVoice()
	{
		if (Converter != nullptr)
		{
			src_delete(Converter);
		}
	}

	// A 40 ms cushion before a voice starts: at 48000 Hz mono 48000 / 25 = 1920 samples, at 44100
	// Hz stereo 1764 * 2 = 3528. One-shots start with whatever is there.
	int32 PrimeSamples() const { return bOneShot ? 1 : SampleRate / 25 * NumChannels; }

	// Mono frames straight from the queue (channels averaged). Returns how many frames were there.
	int32 TakeMono(float* Out, int32 NumFrames)
	{
		if (NumChannels == 1)
		{
			return Queue->Take(Out, NumFrames);
		}
		Interleaved.resize(static_cast<size_t>(NumFrames) * NumChannels);
		const int32 Frames = Queue->Take(Interleaved.data(), NumFrames * NumChannels) / NumChannels;
		for (int32 Frame = 0; Frame < Frames; ++Frame)
		{
			float Sum = 0.0f;
			for (int32 Channel = 0; Channel < NumChannels; ++Channel)
			{
				Sum += Interleaved[Frame * NumChannels + Channel];
			}
			// Averaging instead of summing keeps the result within the range of the input
			// channels.
			Out[Frame] = Sum / NumChannels;
		}
		return Frames;
	}

	// libsamplerate calls this from src_callback_read whenever it needs more input, so one mix
	// block may call it several times or not at all.
	static long ConverterInput(void* UserData, float** Data)
	{
		auto* Voice = static_cast<FAudioVoice*>(UserData);
		static thread_local std::vector<float> Input;
		Input.resize(256);
		const int32 Frames = Voice->TakeMono(Input.data(), 256);
		if (Frames < 256)
		{
			Voice->bConverterDry = true;
			std::fill(Input.begin() + Frames, Input.end(), 0.0f);
		}
		*Data = Input.data();
		// Silence is fed on when dry so the converter keeps its pace; the voice counts the shortfall.
		return 256;
	}
};

FAudioDevice& FAudioDevice::Get()
{
	static FAudioDevice Device;
	return Device;
}

FAudioDevice::~FAudioDevice()
{
	Shutdown();
}

bool FAudioDevice::Start(std::string* OutError)
{
	if (bStarted.load())
	{
		return true;
	}
	std::string Error;
	std::unique_ptr<IAudioOutputSink> NewSink = AudioBackends::CreateOutputSink(&Error);
	if (!NewSink)
	{
		UE_LOG(LogAudioDevice, Error, "No audio output: %s", Error);
		if (OutError != nullptr)
		{
			*OutError = Error;
		}
		return false;
	}
	// A recording keeps the voice's one channel; a sound card gets it in both.
	const bool bSoundCard = NewSink->PacesItself();
	// PacesItself had to be asked before this line, since the sink is moved away here.
	if (!StartWithSink(std::move(NewSink), bSoundCard ? 2 : 1))
	{
		if (OutError != nullptr)
		{
			*OutError = "the audio output could not be opened";
		}
		return false;
	}
	return true;
}

// With bRunThread false no thread is started, and audio flows only when MixAndWrite is called from
// elsewhere.
bool FAudioDevice::StartWithSink(std::unique_ptr<IAudioOutputSink> NewSink, int32 InNumChannels, bool bRunThread)
{
	std::lock_guard Lock(LifecycleMutex);
	if (bStarted.load() || !NewSink || InNumChannels < 1 || InNumChannels > 2)
	{
		return false;
	}
	if (!NewSink->Open(FAudioStreamFormat{MixSampleRate, InNumChannels}))
	{
		UE_LOG(LogAudioDevice, Error, "The audio output '%s' could not be opened", NewSink->Describe());
		return false;
	}
	// Copied so that DescribeSink can still answer after Shutdown has released the sink.
	SinkName = NewSink->Describe();
	Sink = std::move(NewSink);
	NumChannels.store(InNumChannels);
	FramesMixed.store(0);
	Underruns.store(0);
	StartUnixNanoseconds.store(0);
	bStopRequested.store(false);
	bStarted.store(true);
	if (bRunThread)
	{
		// Started last: the thread uses Sink and the counters without LifecycleMutex, so they must
		// be set before it runs.
		MixThread = std::thread([this]() { RunMixThread(); });
	}
	return true;
}

void FAudioDevice::Shutdown()
{
	// The order matters: the thread has to be joined before the sink is closed, or it could still
	// be inside Write. A second call finds nothing to join or close. Voices stay in the list and
	// sound again after a new start.
	std::lock_guard Lock(LifecycleMutex);
	bStopRequested.store(true);
	if (MixThread.joinable())
	{
		MixThread.join();
	}
	if (Sink)
	{
		Sink->Close();
		Sink.reset();
	}
	bStarted.store(false);
}

std::shared_ptr<FAudioVoice> FAudioDevice::AddVoice(std::shared_ptr<FProceduralAudioQueue> Queue, int32 SampleRate, int32 InNumChannels)
{
	return AddVoiceWith(std::move(Queue), SampleRate, InNumChannels, false, 1.0f);
}

std::shared_ptr<FAudioVoice> FAudioDevice::AddVoiceWith(std::shared_ptr<FProceduralAudioQueue> Queue, int32 SampleRate, int32 InNumChannels,
	bool bOneShot, float Volume)
{
	if (!Queue || SampleRate < 1000 || SampleRate > 384000 || InNumChannels < 1 || InNumChannels > 8)
	{
		return nullptr;
	}
	auto Voice = std::make_shared<FAudioVoice>();
	Voice->Queue = std::move(Queue);
	Voice->SampleRate = SampleRate;
	Voice->NumChannels = InNumChannels;
	Voice->bOneShot = bOneShot;
	Voice->Volume = Volume;
	if (SampleRate != MixSampleRate)
	{
		int Error = 0;
		// The converter keeps a raw pointer to the voice, which stays valid because the voice owns
		// the converter and deletes it in its destructor. It has one channel, as TakeMono has
		// already averaged the others.
		Voice->Converter = src_callback_new(&FAudioVoice::ConverterInput, SRC_SINC_FASTEST, 1, &Error, Voice.get());
		if (Voice->Converter == nullptr)
		{
			UE_LOG(LogAudioDevice, Error, "No converter for a %d Hz voice: %s", SampleRate, src_strerror(Error));
			return nullptr;
		}
	}
	// The voice is complete before it enters the list, so the mix thread never meets one without
	// its converter.
	std::lock_guard Lock(VoicesMutex);
	Voices.push_back(Voice);
	return Voice;
}

std::shared_ptr<FAudioVoice> FAudioDevice::AddOneShot(std::shared_ptr<FProceduralAudioQueue> Queue, int32 SampleRate, int32 InNumChannels,
	float Volume)
{
	return AddVoiceWith(std::move(Queue), SampleRate, InNumChannels, true, Volume);
}

// A block being mixed works on its own copy of the list, so a removed voice may still be heard to
// the end of that block.
void FAudioDevice::RemoveVoice(const std::shared_ptr<FAudioVoice>& Voice)
{
	std::lock_guard Lock(VoicesMutex);
	std::erase(Voices, Voice);
}

void FAudioDevice::Mix(float* Out, int32 NumFrames)
{
	const int32 Channels = NumChannels.load();
	std::fill(Out, Out + static_cast<size_t>(NumFrames) * Channels, 0.0f);
	std::vector<std::shared_ptr<FAudioVoice>> Playing;
	{
		// The copy keeps voices alive for the block and frees the lock, so RemoveVoice can be
		// called inside the loop below without deadlock or upsetting the iteration.
		std::lock_guard Lock(VoicesMutex);
		Playing = Voices;
	}
	VoiceBuffer.resize(static_cast<size_t>(NumFrames));
	for (const std::shared_ptr<FAudioVoice>& Voice : Playing)
	{
		if (!Voice->bSounding)
		{
			if (Voice->Queue->GetNumSamples() < Voice->PrimeSamples())
			{
				continue;
			}
			Voice->bSounding = true;
		}
		int32 Frames = 0;
		if (Voice->Converter != nullptr)
		{
			Voice->bConverterDry = false;
			// Output rate over input rate, as libsamplerate expects: a voice at half the mix rate
			// gives 2.
			const double Ratio = static_cast<double>(MixSampleRate) / Voice->SampleRate;
			Frames = static_cast<int32>(src_callback_read(Voice->Converter, Ratio, NumFrames, VoiceBuffer.data()));
			if (Voice->bConverterDry)
			{
				// The converter was fed silence and usually returns a full block even when the
				// queue ran out. Taking one frame off makes the checks below see the shortage.
				Frames = std::min(Frames, NumFrames - 1);
			}
		}
		else
		{
			Frames = Voice->TakeMono(VoiceBuffer.data(), NumFrames);
		}
		if (Frames < NumFrames && Voice->bOneShot)
		{
			RemoveVoice(Voice);
			Frames = std::max(Frames, 0);
			std::fill(VoiceBuffer.begin() + Frames, VoiceBuffer.end(), 0.0f);
		}
		else if (Frames < NumFrames)
		{
			// The voice has to fill its cushion again before it sounds, which gives one gap
			// instead of a stutter in each block. The underrun is counted once per gap.
			Voice->bSounding = false;
			Underruns.fetch_add(1);
			// Converted output already fades into the silence that was fed in, so only the direct
			// path needs its tail cleared.
			if (Voice->Converter == nullptr)
			{
				std::fill(VoiceBuffer.begin() + std::max(Frames, 0), VoiceBuffer.end(), 0.0f);
			}
		}
		for (int32 Frame = 0; Frame < NumFrames; ++Frame)
		{
			for (int32 Channel = 0; Channel < Channels; ++Channel)
			{
				Out[Frame * Channels + Channel] += VoiceBuffer[Frame] * Voice->Volume;
			}
		}
	}
}

void FAudioDevice::MixAndWrite(int32 NumFrames)
{
	if (NumFrames <= 0 || !Sink)
	{
		return;
	}
	// Zero means that nothing has been mixed since the start, so this records the moment of the
	// first block only.
	if (StartUnixNanoseconds.load() == 0)
	{
		StartUnixNanoseconds.store(FPlatformTime::UtcUnixNanoseconds());
	}
	MixBuffer.resize(static_cast<size_t>(NumFrames) * NumChannels.load());
	Mix(MixBuffer.data(), NumFrames);
	Sink->Write(MixBuffer.data(), NumFrames);
	FramesMixed.fetch_add(NumFrames);
}

void FAudioDevice::RunMixThread()
{
	using FClock = std::chrono::steady_clock;
	// Such a sink sets the pace through Write, so the loop needs no sleep; for other sinks the
	// steady clock below decides how many frames are due.
	const bool bPacedBySink = Sink->PacesItself();
	const FClock::time_point StartTime = FClock::now();
	int64 Mixed = 0;
	while (!bStopRequested.load())
	{
		if (bPacedBySink)
		{
			MixAndWrite(MixBlockFrames);
			continue;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		const double Elapsed = std::chrono::duration<double>(FClock::now() - StartTime).count();
		// A thread that was held up writes the frames it owes at once, so frame n of a recording always stands
		// for n / rate seconds after the start.
		int64 Due = static_cast<int64>(Elapsed * MixSampleRate) - Mixed;
		// Due is measured from the start and not from the last wake-up, so uneven sleeps do not
		// add up to drift. At 48000 Hz a wake-up after 25 ms would owe 1200 frames, written in
		// pieces of at most MixBlockFrames.
		while (Due > 0)
		{
			const int32 Block = static_cast<int32>(std::min<int64>(Due, MixBlockFrames));
			MixAndWrite(Block);
			Mixed += Block;
			Due -= Block;
		}
	}
}

FAudioDeviceStats FAudioDevice::GetStats() const
{
	FAudioDeviceStats Stats;
	Stats.FramesMixed = FramesMixed.load();
	Stats.Underruns = Underruns.load();
	Stats.StartUnixNanoseconds = StartUnixNanoseconds.load();
	// Needed for the voice list only. The counters are read one by one, so they may come from
	// neighbouring blocks.
	std::lock_guard Lock(VoicesMutex);
	Stats.NumVoices = static_cast<int32>(Voices.size());
	return Stats;
}

FAudioStreamFormat FAudioDevice::GetFormat() const
{
	return FAudioStreamFormat{MixSampleRate, NumChannels.load()};
}

std::string FAudioDevice::DescribeSink() const
{
	std::lock_guard Lock(const_cast<std::mutex&>(LifecycleMutex));
	return SinkName;
}

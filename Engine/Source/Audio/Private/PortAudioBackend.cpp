// The PortAudio back end: whatever PortAudio finds (ALSA devices, or a sound server through its ALSA plug-in).
// The library is started on first use and kept for the life of the process, because starting it probes every
// device and takes long. Capture runs PortAudio's callback thread; output is written blocking from the mix thread.
#include "AudioBackends.h"

#include "Logging/LogMacros.h"

#include <portaudio.h>

#include <atomic>
#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogPortAudio, Log, All);

namespace
{
// Every entry point that needs the library calls this first. The outcome of the single attempt is
// kept, so after a failure later calls return false without trying again.
bool EnsurePortAudio()
{
	static std::once_flag Once;
	static bool bReady = false;
	std::call_once(Once, []() {
		const PaError Result = Pa_Initialize();
		bReady = Result == paNoError;
		if (!bReady)
		{
			UE_LOG(LogPortAudio, Warning, "PortAudio could not start: %s", Pa_GetErrorText(Result));
		}
	});
	return bReady;
}

// Builds an id such as "portaudio:ALSA:USB Mic" from names rather than the index, with "?" for a
// part that cannot be looked up. Callers append ":in" or ":out", because one PortAudio device can
// serve both directions.
std::string DeviceId(PaDeviceIndex Index)
{
	const PaDeviceInfo* Info = Pa_GetDeviceInfo(Index);
	const PaHostApiInfo* Host = Info != nullptr ? Pa_GetHostApiInfo(Info->hostApi) : nullptr;
	return std::string("portaudio:") + (Host != nullptr ? Host->name : "?") + ":" + (Info != nullptr ? Info->name : "?");
}

// The device named (by friendly name or id), or the default one for an empty name.
PaDeviceIndex FindDevice(const std::string& Name, bool bCapture)
{
	// The default can itself be paNoDevice when the system has none, so callers check the result
	// in either case.
	if (Name.empty())
	{
		return bCapture ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
	}
	// PortAudio reports an error here as a negative count; the loop then does not run and the
	// result is paNoDevice.
	const PaDeviceIndex Count = Pa_GetDeviceCount();
	for (PaDeviceIndex Index = 0; Index < Count; ++Index)
	{
		const PaDeviceInfo* Info = Pa_GetDeviceInfo(Index);
		if (Info == nullptr || (bCapture ? Info->maxInputChannels : Info->maxOutputChannels) < 1)
		{
			continue;
		}
		// The first match wins. For capture, "USB Mic" and "portaudio:ALSA:USB Mic:in" both match,
		// but the same id ending in ":out" does not.
		if (Name == Info->name || Name == DeviceId(Index) + (bCapture ? ":in" : ":out"))
		{
			return Index;
		}
	}
	return paNoDevice;
}

// Open must succeed before Start, since it creates the stream and settles the format. The stream
// survives Stop, so capture can be started again without another Open.
class FPortAudioCaptureSource final : public IAudioCaptureSource
{
public:
	explicit FPortAudioCaptureSource(std::string InDeviceName) : DeviceName(std::move(InDeviceName)) {}
	~FPortAudioCaptureSource() override
	{
		// The callback thread uses this object through its user data pointer, so it has to be
		// finished before the stream is closed and the members go.
		Stop();
		if (Stream != nullptr)
		{
			Pa_CloseStream(Stream);
		}
	}

	bool Open() override
	{
		if (Stream != nullptr)
		{
			return true;
		}
		if (!EnsurePortAudio())
		{
			return false;
		}
		const PaDeviceIndex Device = FindDevice(DeviceName, true);
		const PaDeviceInfo* Info = Device != paNoDevice ? Pa_GetDeviceInfo(Device) : nullptr;
		if (Info == nullptr || Info->maxInputChannels < 1)
		{
			UE_LOG(LogPortAudio, Warning, "No PortAudio input device '%s'", DeviceName.empty() ? "default" : DeviceName);
			return false;
		}
		PaStreamParameters Parameters{};
		Parameters.device = Device;
		// Takes at most two channels: a device with 8 inputs is opened with 2, a mono microphone
		// with 1.
		Parameters.channelCount = std::min(Info->maxInputChannels, 2);
		Parameters.sampleFormat = paFloat32;
		Parameters.suggestedLatency = Info->defaultHighInputLatency;
		// Uses the device's own default rate, or 48000 if it reports none; GetFormat then tells
		// the consumer which rate was chosen.
		const double Rate = Info->defaultSampleRate > 0 ? Info->defaultSampleRate : 48000.0;
		const PaError Result = Pa_OpenStream(&Stream, &Parameters, nullptr, Rate, paFramesPerBufferUnspecified, paNoFlag,
			&FPortAudioCaptureSource::StreamCallback, this);
		if (Result != paNoError)
		{
			UE_LOG(LogPortAudio, Warning, "Opening the PortAudio input failed: %s", Pa_GetErrorText(Result));
			// Null marks the source as not open, so Start refuses, the destructor closes nothing
			// and a later Open tries again.
			Stream = nullptr;
			return false;
		}
		Format = FAudioStreamFormat{static_cast<int32>(Rate), Parameters.channelCount};
		return true;
	}
	FAudioStreamFormat GetFormat() const override { return Format; }
	bool Start(FAudioSampleCallback InCallback) override
	{
		// Refusing an active stream keeps Callback from being replaced while the callback thread
		// is reading it.
		if (Stream == nullptr || !InCallback || Pa_IsStreamActive(Stream) == 1)
		{
			return false;
		}
		Callback = std::move(InCallback);
		return Pa_StartStream(Stream) == paNoError;
	}
	void Stop() override
	{
		// The query gives 1 for stopped, 0 for not stopped and a negative value for an error, so
		// only a stream known to be unstopped is stopped.
		if (Stream != nullptr && Pa_IsStreamStopped(Stream) == 0)
		{
			// Pa_StopStream returns after the last callback finished.
			Pa_StopStream(Stream);
		}
	}
	bool IsRunning() const override { return Stream != nullptr && Pa_IsStreamActive(Stream) == 1; }
	std::string Describe() const override { return "portaudio:" + (DeviceName.empty() ? std::string("default") : DeviceName); }

private:
	static int StreamCallback(const void* Input, void* Output, unsigned long FrameCount, const PaStreamCallbackTimeInfo* TimeInfo,
		PaStreamCallbackFlags StatusFlags, void* UserData)
	{
		auto* Self = static_cast<FPortAudioCaptureSource*>(UserData);
		if (Input != nullptr && Self->Callback)
		{
			// The callback takes a count of samples, not frames: 256 frames of 2 channels are
			// passed as 512.
			Self->Callback(static_cast<const float*>(Input), static_cast<int32>(FrameCount) * Self->Format.NumChannels);
		}
		return paContinue;
	}

	std::string DeviceName;
	PaStream* Stream = nullptr;
	FAudioStreamFormat Format;
	FAudioSampleCallback Callback; // set before the stream starts, read by the callback thread
};

// Open both opens and starts the stream, so Write can follow at once. Without an open stream,
// Write returns false.
class FPortAudioSink final : public IAudioOutputSink
{
public:
	explicit FPortAudioSink(std::string InDeviceName) : DeviceName(std::move(InDeviceName)) {}
	~FPortAudioSink() override { Close(); }

	bool Open(const FAudioStreamFormat& InFormat) override
	{
		if (!EnsurePortAudio())
		{
			return false;
		}
		const PaDeviceIndex Device = FindDevice(DeviceName, false);
		const PaDeviceInfo* Info = Device != paNoDevice ? Pa_GetDeviceInfo(Device) : nullptr;
		// The mix is not converted to fewer channels: a device with 2 outputs is refused for a
		// 6-channel format.
		if (Info == nullptr || Info->maxOutputChannels < InFormat.NumChannels)
		{
			UE_LOG(LogPortAudio, Warning, "No PortAudio output device '%s'", DeviceName.empty() ? "default" : DeviceName);
			return false;
		}
		PaStreamParameters Parameters{};
		Parameters.device = Device;
		Parameters.channelCount = InFormat.NumChannels;
		Parameters.sampleFormat = paFloat32;
		Parameters.suggestedLatency = Info->defaultHighOutputLatency;
		// The null callback selects PortAudio's blocking mode, which Pa_WriteStream in Write
		// depends on.
		PaError Result =
			Pa_OpenStream(&Stream, nullptr, &Parameters, InFormat.SampleRate, paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
		if (Result == paNoError)
		{
			Result = Pa_StartStream(Stream);
		}
		if (Result != paNoError)
		{
			UE_LOG(LogPortAudio, Warning, "Opening the PortAudio output failed: %s", Pa_GetErrorText(Result));
			// Covers the case where the stream opened but did not start, which would otherwise
			// leave it open.
			Close();
			return false;
		}
		return true;
	}
	bool Write(const float* Samples, int32 NumFrames) override
	{
		// An underflow of the device is reported but the samples are taken, so it is not a failure here.
		const PaError Result = Stream != nullptr ? Pa_WriteStream(Stream, Samples, NumFrames) : paNotInitialized;
		return Result == paNoError || Result == paOutputUnderflowed;
	}
	// Pa_WriteStream blocks until the device has room, so the device's clock sets the pace of the
	// mix thread.
	bool PacesItself() const override { return true; }
	void Close() override
	{
		if (Stream != nullptr)
		{
			Pa_StopStream(Stream);
			Pa_CloseStream(Stream);
			// Makes a second Close, such as the one from the destructor, do nothing.
			Stream = nullptr;
		}
	}
	std::string Describe() const override { return "portaudio:" + (DeviceName.empty() ? std::string("default") : DeviceName); }

private:
	std::string DeviceName;
	PaStream* Stream = nullptr;
};
} // namespace

namespace AudioBackends
{
std::unique_ptr<IAudioCaptureSource> CreatePortAudioCaptureSource(const std::string& DeviceName)
{
	return std::make_unique<FPortAudioCaptureSource>(DeviceName);
}

std::unique_ptr<IAudioOutputSink> CreatePortAudioSink(const std::string& DeviceName)
{
	return std::make_unique<FPortAudioSink>(DeviceName);
}

// A device with inputs and outputs gives two entries, one for each flow, and each is compared with
// the default of its own direction. If PortAudio could not start, the list is empty.
std::vector<FAudioDeviceInfo> ListPortAudioDevices()
{
	std::vector<FAudioDeviceInfo> Devices;
	if (!EnsurePortAudio())
	{
		return Devices;
	}
	const PaDeviceIndex DefaultInput = Pa_GetDefaultInputDevice();
	const PaDeviceIndex DefaultOutput = Pa_GetDefaultOutputDevice();
	const PaDeviceIndex Count = Pa_GetDeviceCount();
	for (PaDeviceIndex Index = 0; Index < Count; ++Index)
	{
		const PaDeviceInfo* Info = Pa_GetDeviceInfo(Index);
		if (Info == nullptr)
		{
			continue;
		}
		if (Info->maxInputChannels > 0)
		{
			// Uses the suffixes that FindDevice checks, so a listed id can be passed back as a
			// device name to open that device.
			Devices.push_back({DeviceId(Index) + ":in", Info->name, EAudioDeviceFlow::Capture, Index == DefaultInput});
		}
		if (Info->maxOutputChannels > 0)
		{
			Devices.push_back({DeviceId(Index) + ":out", Info->name, EAudioDeviceFlow::Render, Index == DefaultOutput});
		}
	}
	return Devices;
}
} // namespace AudioBackends

// Chooses and makes the audio back ends. The console variables pick them:
//   au.CaptureBackend  auto | portaudio | file | signal   (auto: a PortAudio input when one exists, else signal)
//   au.OutputBackend   auto | portaudio | recording | null (auto: a PortAudio output when one exists, else null)
//   au.CaptureFile     WAV played out in real time, looping, by the file source
//   au.RecordingFile   WAV the recording sink writes what would have been played to
//   au.SignalFrequency / au.SignalSampleRate / au.SignalChannels / au.SignalAmplitude  the generated tone
// A machine without a sound device runs every back end except portaudio. Game thread.
#pragma once

#include "AudioCaptureSource.h"
#include "AudioOutputSink.h"
#include "CoreTypes.h"

#include <memory>
#include <string>
#include <vector>

// Data flow and state values of the device list, as the device enumerator reports them.
enum class EAudioDeviceFlow : uint8
{
	Render = 0,
	Capture = 1,
};

struct FAudioDeviceInfo
{
	std::string Id;
	std::string FriendlyName;
	EAudioDeviceFlow Flow = EAudioDeviceFlow::Capture;
	bool bIsDefault = false;
};

namespace AudioBackends
{
// By au.CaptureBackend; DeviceName picks a PortAudio input by name (empty: the default one). Null with OutError
// when the chosen back end cannot be made (an unknown name, no file set, no such device).
std::unique_ptr<IAudioCaptureSource> CreateCaptureSource(const std::string& DeviceName, std::string* OutError = nullptr);
// By au.OutputBackend.
std::unique_ptr<IAudioOutputSink> CreateOutputSink(std::string* OutError = nullptr);

std::unique_ptr<IAudioCaptureSource> CreateFileCaptureSource(const std::string& Path);
std::unique_ptr<IAudioCaptureSource> CreateSignalCaptureSource(float FrequencyHz, int32 SampleRate, int32 NumChannels,
	float Amplitude = 0.5f);
std::unique_ptr<IAudioCaptureSource> CreatePortAudioCaptureSource(const std::string& DeviceName);
std::unique_ptr<IAudioOutputSink> CreateRecordingSink(const std::string& Path);
std::unique_ptr<IAudioOutputSink> CreateNullSink();
std::unique_ptr<IAudioOutputSink> CreatePortAudioSink(const std::string& DeviceName);

// The devices of the chosen back ends: PortAudio's when it is chosen (or auto finds some), otherwise the one
// virtual device each file back end stands for.
std::vector<FAudioDeviceInfo> ListDevices();
// PortAudio's own list (empty when it finds none or cannot start).
std::vector<FAudioDeviceInfo> ListPortAudioDevices();
} // namespace AudioBackends

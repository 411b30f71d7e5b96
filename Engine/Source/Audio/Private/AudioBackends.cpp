/*
 * Chooses the audio capture source and output sink from console variables and lists the devices
 * that go with that choice. Each create function reads its variable anew, turns "auto" into a
 * concrete name by looking for a default PortAudio device, and then picks the matching factory.
 * Unknown names and missing file paths give null and an error text. The settings are passed on at
 * creation, so a later change of a variable applies to the next source or sink created here.
 */
#include "AudioBackends.h"

#include "FileCaptureSource.h"
#include "HAL/IConsoleManager.h"
#include "CoreMinimal.h"

#include <cctype>
#include "SignalCaptureSource.h"

namespace
{
TAutoConsoleVariable<std::string> CVarCaptureBackend(TEXT("au.CaptureBackend"), "auto",
	"Capture back end: auto, portaudio, file or signal.");
TAutoConsoleVariable<std::string> CVarOutputBackend(TEXT("au.OutputBackend"), "auto",
	"Output back end: auto, portaudio, recording or null.");
TAutoConsoleVariable<std::string> CVarCaptureFile(TEXT("au.CaptureFile"), "",
	"WAV file the file capture back end plays out in real time, looping.");
TAutoConsoleVariable<std::string> CVarRecordingFile(TEXT("au.RecordingFile"), "",
	"WAV file the recording output back end writes what would have been played to.");
TAutoConsoleVariable<float> CVarSignalFrequency(TEXT("au.SignalFrequency"), 1000.0f, "Frequency of the generated capture signal in Hz.");
TAutoConsoleVariable<int32> CVarSignalSampleRate(TEXT("au.SignalSampleRate"), 48000, "Sample rate of the generated capture signal.");
TAutoConsoleVariable<int32> CVarSignalChannels(TEXT("au.SignalChannels"), 1, "Channels of the generated capture signal.");
TAutoConsoleVariable<float> CVarSignalAmplitude(TEXT("au.SignalAmplitude"), 0.5f, "Peak amplitude of the generated capture signal.");

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a signed char gives for bytes above 127.
std::string Lower(std::string Text)
{
	for (char& Character : Text)
	{
		Character = static_cast<char>(std::tolower(static_cast<unsigned char>(Character)));
	}
	return Text;
}

// A device counts only if it is the default for the given direction. Listed devices without a
// default still make "auto" fall back.
bool HasPortAudioDevice(EAudioDeviceFlow Flow)
{
	for (const FAudioDeviceInfo& Device : AudioBackends::ListPortAudioDevices())
	{
		if (Device.Flow == Flow && Device.bIsDefault)
		{
			return true;
		}
	}
	return false;
}

// Callers may pass null when they do not want the text.
void SetError(std::string* OutError, std::string Text)
{
	if (OutError != nullptr)
	{
		*OutError = std::move(Text);
	}
}
} // namespace

namespace AudioBackends
{
std::unique_ptr<IAudioCaptureSource> CreateCaptureSource(const std::string& DeviceName, std::string* OutError)
{
	std::string Backend = Lower(CVarCaptureBackend.GetValueOnAnyThread());
	if (Backend == "auto")
	{
		// "auto" is replaced by a real name and then goes through the same branches as an explicit
		// setting. Without a default capture device, the generated signal takes over, so callers
		// still get a source.
		Backend = HasPortAudioDevice(EAudioDeviceFlow::Capture) ? "portaudio" : "signal";
	}
	// DeviceName matters to this back end alone; the file and signal sources take their settings
	// from console variables.
	if (Backend == "portaudio")
	{
		return CreatePortAudioCaptureSource(DeviceName);
	}
	if (Backend == "file")
	{
		const std::string Path = CVarCaptureFile.GetValueOnAnyThread();
		if (Path.empty())
		{
			SetError(OutError, "the file capture back end needs au.CaptureFile");
			return nullptr;
		}
		return CreateFileCaptureSource(Path);
	}
	if (Backend == "signal")
	{
		return CreateSignalCaptureSource(CVarSignalFrequency.GetValueOnAnyThread(), CVarSignalSampleRate.GetValueOnAnyThread(),
			CVarSignalChannels.GetValueOnAnyThread(), CVarSignalAmplitude.GetValueOnAnyThread());
	}
	SetError(OutError, "unknown capture back end '" + Backend + "'");
	return nullptr;
}

std::unique_ptr<IAudioOutputSink> CreateOutputSink(std::string* OutError)
{
	std::string Backend = Lower(CVarOutputBackend.GetValueOnAnyThread());
	if (Backend == "auto")
	{
		// Without a default render device the null sink is used, so the mixer can run on a machine
		// without a sound card.
		Backend = HasPortAudioDevice(EAudioDeviceFlow::Render) ? "portaudio" : "null";
	}
	if (Backend == "portaudio")
	{
		return CreatePortAudioSink("");
	}
	if (Backend == "recording")
	{
		const std::string Path = CVarRecordingFile.GetValueOnAnyThread();
		if (Path.empty())
		{
			SetError(OutError, "the recording output back end needs au.RecordingFile");
			return nullptr;
		}
		return CreateRecordingSink(Path);
	}
	if (Backend == "null")
	{
		return CreateNullSink();
	}
	SetError(OutError, "unknown output back end '" + Backend + "'");
	return nullptr;
}

std::unique_ptr<IAudioCaptureSource> CreateFileCaptureSource(const std::string& Path)
{
	return std::make_unique<FFileCaptureSource>(Path);
}

std::unique_ptr<IAudioCaptureSource> CreateSignalCaptureSource(float FrequencyHz, int32 SampleRate, int32 NumChannels, float Amplitude)
{
	return std::make_unique<FSignalCaptureSource>(FrequencyHz, SampleRate, NumChannels, Amplitude);
}

// Follows the two back end settings separately, so PortAudio devices can stand beside a file or
// signal entry: capture "file" with output "portaudio" lists the sound cards and the WAV input.
std::vector<FAudioDeviceInfo> ListDevices()
{
	const std::string Capture = Lower(CVarCaptureBackend.GetValueOnAnyThread());
	const std::string Output = Lower(CVarOutputBackend.GetValueOnAnyThread());
	std::vector<FAudioDeviceInfo> Devices;
	// Naming PortAudio for either direction is enough. Under "auto" it counts only when it reports
	// at least one device, and the || order avoids that query when a setting already names it.
	const bool bPortAudio =
		Capture == "portaudio" || Output == "portaudio" || ((Capture == "auto" || Output == "auto") && !ListPortAudioDevices().empty());
	if (bPortAudio)
	{
		Devices = ListPortAudioDevices();
	}
	if (Capture == "file")
	{
		// The last field marks the entry as the default of its direction, the flag
		// HasPortAudioDevice looks for in PortAudio's own list.
		Devices.push_back({"file:" + CVarCaptureFile.GetValueOnAnyThread(), "WAV file input", EAudioDeviceFlow::Capture, true});
	}
	else if (Capture == "signal" || (Capture == "auto" && !bPortAudio))
	{
		Devices.push_back({"signal", "Generated signal", EAudioDeviceFlow::Capture, true});
	}
	if (Output == "recording")
	{
		Devices.push_back({"recording:" + CVarRecordingFile.GetValueOnAnyThread(), "WAV file recording", EAudioDeviceFlow::Render, true});
	}
	else if (Output == "null" || (Output == "auto" && !bPortAudio))
	{
		Devices.push_back({"null", "No output", EAudioDeviceFlow::Render, true});
	}
	return Devices;
}
} // namespace AudioBackends

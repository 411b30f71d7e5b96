/*
 * Captures audio from a source and passes each block to registered functions. A stream is opened
 * first, then started; the source then calls OnGeneratedAudio, which calls the delegates in the
 * order they were added. DelegatesMutex guards their list, because registration and audio delivery
 * can happen on different threads.
 */
#include "AudioCapture.h"

#include "AudioBackends.h"
#include "Logging/LogMacros.h"

DEFINE_LOG_CATEGORY_STATIC(LogAudioCapture, Log, All);

IMPLEMENT_CLASS(UAudioGenerator);
IMPLEMENT_CLASS(UAudioCapture);

// An empty function is not registered and gives back a default handle. Ids count upwards, so the
// handle of a removed delegate is not handed out to a later one.
FAudioGeneratorHandle UAudioGenerator::AddGeneratorDelegate(FOnAudioGenerate InFunction)
{
	if (!InFunction)
	{
		return FAudioGeneratorHandle{};
	}
	std::lock_guard Lock(DelegatesMutex);
	const int32 Id = NextId++;
	Delegates.emplace_back(Id, std::move(InFunction));
	return FAudioGeneratorHandle{Id};
}

void UAudioGenerator::RemoveGeneratorDelegate(FAudioGeneratorHandle InHandle)
{
	std::lock_guard Lock(DelegatesMutex);
	std::erase_if(Delegates, [&](const auto& Entry) { return Entry.first == InHandle.Id; });
}

void UAudioGenerator::OnGeneratedAudio(const float* AudioData, int32 NumSamples)
{
	// Held during the calls, so once RemoveGeneratorDelegate returns on another thread, the
	// removed function is neither running nor called again. A delegate must not add or remove
	// delegates itself, since that needs the same lock and changes the list being walked.
	std::lock_guard Lock(DelegatesMutex);
	for (const auto& Entry : Delegates)
	{
		Entry.second(AudioData, NumSamples);
	}
}

bool UAudioCapture::OpenDefaultAudioStream()
{
	return OpenAudioStream("");
}

bool UAudioCapture::OpenAudioStream(const std::string& DeviceName)
{
	// An open stream is kept and the name ignored; changing the device takes a CloseStream first.
	if (Source != nullptr)
	{
		return true;
	}
	std::string Error;
	std::unique_ptr<IAudioCaptureSource> NewSource = AudioBackends::CreateCaptureSource(DeviceName, &Error);
	if (!NewSource)
	{
		UE_LOG(LogAudioCapture, Error, "No audio capture: %s", Error);
		return false;
	}
	return OpenCustomAudioStream(std::move(NewSource));
}

bool UAudioCapture::OpenCustomAudioStream(std::unique_ptr<IAudioCaptureSource> NewSource)
{
	if (Source != nullptr || !NewSource)
	{
		// True when a stream was already open, in which case the new source is discarded; false
		// when none was given.
		return Source != nullptr;
	}
	if (!NewSource->Open())
	{
		UE_LOG(LogAudioCapture, Warning, "The capture stream '%s' could not be opened", NewSource->Describe());
		return false;
	}
	// Taken after Open has succeeded. Source is set last, so a failed open leaves the object
	// without a stream and it can be tried again.
	Format = NewSource->GetFormat();
	Source = std::move(NewSource);
	return true;
}

bool UAudioCapture::IsCapturingAudio() const
{
	return Source != nullptr && Source->IsRunning();
}

bool UAudioCapture::StartCapturingAudio()
{
	// Starting twice also returns false, so false does not mean that nothing is being captured.
	if (Source == nullptr || Source->IsRunning())
	{
		return false;
	}
	return Source->Start([this](const float* Samples, int32 NumSamples) { OnGeneratedAudio(Samples, NumSamples); });
}

void UAudioCapture::StopCapturingAudio()
{
	if (Source != nullptr)
	{
		Source->Stop();
	}
}

void UAudioCapture::CloseStream()
{
	StopCapturingAudio();
	Source.reset();
}

std::string UAudioCapture::DescribeStream() const
{
	return Source != nullptr ? Source->Describe() : std::string();
}

void UAudioCapture::BeginDestroy()
{
	// The capture thread calls back into this object: it must be gone before the object is.
	CloseStream();
	Super::BeginDestroy();
}

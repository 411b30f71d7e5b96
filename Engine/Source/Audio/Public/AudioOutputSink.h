// Where the mixed output goes: a sound card, a WAV recording of what would have been played, or nowhere. The audio
// device's mix thread owns one sink and is the only thread that writes to it.
#pragma once

#include "AudioCaptureSource.h"
#include "CoreTypes.h"

#include <string>

class IAudioOutputSink
{
public:
	virtual ~IAudioOutputSink() = default;

	virtual bool Open(const FAudioStreamFormat& Format) = 0;
	// Interleaved samples, NumFrames x channels of the opened format.
	virtual bool Write(const float* Samples, int32 NumFrames) = 0;
	// True when Write blocks until the hardware takes the samples (it then paces the mix thread); otherwise the
	// mix thread paces itself by the clock.
	virtual bool PacesItself() const = 0;
	virtual void Close() = 0;
	virtual std::string Describe() const = 0;
};

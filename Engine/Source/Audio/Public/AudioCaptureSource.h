// Where captured audio comes from: a device stream behind one small interface, so the capture object does not care
// whether samples come from a sound card, a WAV file played out in real time or a generated tone. Made by
// FAudioBackends (game thread); the sample callback runs on the source's own capture thread.
#pragma once

#include "CoreTypes.h"

#include <functional>
#include <memory>
#include <string>

struct FAudioStreamFormat
{
	int32 SampleRate = 0;
	int32 NumChannels = 0;
};

// Interleaved float samples and their count (frames x channels).
using FAudioSampleCallback = std::function<void(const float* Samples, int32 NumSamples)>;

class IAudioCaptureSource
{
public:
	virtual ~IAudioCaptureSource() = default;

	// Prepares the stream; false when the device or file cannot be opened. The format is known from then on.
	virtual bool Open() = 0;
	virtual FAudioStreamFormat GetFormat() const = 0;
	// Starts calling Callback from the capture thread until Stop. False when the stream cannot start.
	virtual bool Start(FAudioSampleCallback Callback) = 0;
	// Returns once the callback has run for the last time.
	virtual void Stop() = 0;
	virtual bool IsRunning() const = 0;
	// A name for logs ("file:speech.wav", "signal:1000Hz", "portaudio:default").
	virtual std::string Describe() const = 0;
};

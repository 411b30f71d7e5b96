#include "SignalCaptureSource.h"

#include <cmath>
#include <numbers>
#include <string>

std::string FSignalCaptureSource::Describe() const
{
	return "signal:" + std::to_string(static_cast<int32>(FrequencyHz)) + "Hz";
}

void FSignalCaptureSource::Produce(float* Out, int32 NumFrames)
{
	for (int32 Frame = 0; Frame < NumFrames; ++Frame, ++FrameIndex)
	{
		// The phase is taken modulo one period in double so the tone stays clean however long it runs.
		const double Cycles = std::fmod(static_cast<double>(FrameIndex) * FrequencyHz / Format.SampleRate, 1.0);
		const float Value = Amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * Cycles));
		for (int32 Channel = 0; Channel < Format.NumChannels; ++Channel)
		{
			*Out++ = Value;
		}
	}
}

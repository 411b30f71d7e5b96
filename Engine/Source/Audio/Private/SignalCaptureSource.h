// Capture of a generated sine tone in every channel, for machines and tests without a microphone. Capture thread.
#pragma once

#include "PacedCaptureSource.h"

class FSignalCaptureSource final : public FPacedCaptureSource
{
public:
	FSignalCaptureSource(float InFrequencyHz, int32 SampleRate, int32 NumChannels, float InAmplitude)
		: FrequencyHz(InFrequencyHz), Amplitude(InAmplitude), Format{SampleRate, NumChannels}
	{
	}
	~FSignalCaptureSource() override { StopThread(); }

	bool Open() override { return Format.SampleRate >= 1000 && Format.NumChannels >= 1 && Format.NumChannels <= 8; }
	FAudioStreamFormat GetFormat() const override { return Format; }
	std::string Describe() const override;

protected:
	void Produce(float* Out, int32 NumFrames) override;

private:
	float FrequencyHz;
	float Amplitude;
	FAudioStreamFormat Format;
	int64 FrameIndex = 0; // capture thread
};

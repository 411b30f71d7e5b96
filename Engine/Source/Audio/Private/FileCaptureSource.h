// Capture from a WAV file: the whole file is read at Open and played out in real time, looping, in the file's own
// rate and channel count (so a 22050 Hz speech file exercises the capture's resampler). Capture thread.
#pragma once

#include "PacedCaptureSource.h"

#include <string>
#include <vector>

class FFileCaptureSource final : public FPacedCaptureSource
{
public:
	explicit FFileCaptureSource(std::string InPath) : Path(std::move(InPath)) {}
	~FFileCaptureSource() override { StopThread(); }

	bool Open() override;
	FAudioStreamFormat GetFormat() const override { return Format; }
	std::string Describe() const override { return "file:" + Path; }
	const std::string& GetError() const { return Error; }

protected:
	void Produce(float* Out, int32 NumFrames) override;

private:
	std::string Path;
	std::string Error;
	FAudioStreamFormat Format;
	std::vector<float> Samples; // written by Open before the thread starts, then only read
	size_t Position = 0; // capture thread
};

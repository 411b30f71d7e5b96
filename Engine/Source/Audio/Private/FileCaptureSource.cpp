/*
 * Loads and rewinds a WAV file on Open unless capture is running, and rejects an empty one, so the
 * modulo in Produce never divides by zero.
 */
#include "FileCaptureSource.h"

#include "WavFile.h"

bool FFileCaptureSource::Open()
{
	if (IsRunning())
	{
		return true;
	}
	Position = 0;
	if (!WavFile::Read(Path, Samples, Format, &Error))
	{
		return false;
	}
	if (Samples.empty())
	{
		Error = "'" + Path + "' holds no samples";
		return false;
	}
	return true;
}

void FFileCaptureSource::Produce(float* Out, int32 NumFrames)
{
	const size_t Wanted = static_cast<size_t>(NumFrames) * Format.NumChannels;
	for (size_t Index = 0; Index < Wanted; ++Index)
	{
		Out[Index] = Samples[Position];
		// Position counts samples, not frames: with 6 samples, 5 wraps to 0.
		Position = (Position + 1) % Samples.size();
	}
}

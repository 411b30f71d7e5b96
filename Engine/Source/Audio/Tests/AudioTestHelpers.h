// Small helpers of the audio tests: tones, a Goertzel filter and a temporary folder. Test thread.
#pragma once

#include "CoreTypes.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace AudioTest
{
inline std::vector<float> Tone(float FrequencyHz, int32 SampleRate, int32 NumFrames, float Amplitude = 0.5f)
{
	std::vector<float> Samples(static_cast<size_t>(NumFrames));
	for (int32 Frame = 0; Frame < NumFrames; ++Frame)
	{
		// The phase comes from the frame index in double precision, so rounding does not build up.
		// At 48000 Hz, a 1000 Hz tone repeats every 48 frames.
		Samples[Frame] = Amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * FrequencyHz * Frame / SampleRate));
	}
	return Samples;
}

// Normalised power of one frequency (a full-scale-0.5 sine gives 0.0625).
inline double Goertzel(const float* Samples, size_t Count, float FrequencyHz, int32 SampleRate)
{
	const double Coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * FrequencyHz / SampleRate);
	double Previous = 0.0;
	double BeforePrevious = 0.0;
	for (size_t Index = 0; Index < Count; ++Index)
	{
		// The recurrence needs only its last two values, so one pass over the samples is enough
		// and nothing is buffered.
		const double Current = Samples[Index] + Coefficient * Previous - BeforePrevious;
		BeforePrevious = Previous;
		Previous = Current;
	}
	// Dividing by Count squared makes results of different lengths comparable. Count must be above
	// zero.
	return (Previous * Previous + BeforePrevious * BeforePrevious - Coefficient * Previous * BeforePrevious) /
		(static_cast<double>(Count) * Count);
}

inline std::filesystem::path TempDir(const std::string& Name)
{
	// The process id keeps test processes that run at once apart; the same Name within one process
	// gives the same folder.
	const std::filesystem::path Dir = std::filesystem::temp_directory_path() / (Name + "-" + std::to_string(::getpid()));
	std::filesystem::create_directories(Dir);
	return Dir;
}
} // namespace AudioTest

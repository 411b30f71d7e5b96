// How well the second player's voice came through: its 48 kHz capture (the reference) against what this client
// played (the recording), both with the wall time of their first sample. The 20 ms loudness envelopes are aligned
// by cross-correlation over the plausible latencies, which does not care what Opus does to the waveform; the
// waveform itself then gives the SNR at that alignment. The latency is not constant: every 20 ms the playback
// stream misses (a packet late by more than its cushion) stays as added delay, since a stream is fed at most one
// frame per step. So the listening window is cut into segments of a second, each aligned on its own, and the
// figures combine them. Plain functions; the voice step calls them once.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <vector>

struct FVoiceTrack
{
	std::vector<float> Samples; // mono, 48 kHz
	int64 StartUnixNanoseconds = 0;
};

struct FVoiceMeasurement
{
	bool bValid = false;
	std::string Error;
	double EnvelopeCorrelation = 0.0;
	double SnrDb = 0.0;
	// Median over the segments, and the spread between the smallest and the largest.
	double LatencyMs = 0.0;
	double LatencyDriftMs = 0.0;
	int32 Segments = 0;
	// Seconds of audio both tracks cover at the chosen alignment.
	double OverlapSeconds = 0.0;
	// Spread (standard deviation) of the reference's envelope there: how much was said. Segments are weighted by
	// it, so a pause, whose envelope correlates with nothing, does not count as a mismatch.
	double Activity = 0.0;
};

namespace VoiceMeasurement
{
constexpr int32 SampleRate = 48000;
// Loudness (RMS) over 20 ms windows every 5 ms.
std::vector<double> Envelope(const std::vector<float>& Samples, int32 WindowSamples = 960, int32 HopSamples = 240);
double Pearson(const std::vector<double>& A, const std::vector<double>& B);
// Only recording time in [WindowStartUnixNs, WindowEndUnixNs] is compared (the part this client listened to);
// latencies from MinLatencyMs to MaxLatencyMs are tried.
FVoiceMeasurement Measure(const FVoiceTrack& Reference, const FVoiceTrack& Recording, int64 WindowStartUnixNs, int64 WindowEndUnixNs,
	double MinLatencyMs = 0.0, double MaxLatencyMs = 1500.0);
// The window in segments of SegmentSeconds (a last piece shorter than half a segment joins the one before).
FVoiceMeasurement MeasureSegments(const FVoiceTrack& Reference, const FVoiceTrack& Recording, int64 WindowStartUnixNs,
	int64 WindowEndUnixNs, double SegmentSeconds = 1.0);
} // namespace VoiceMeasurement

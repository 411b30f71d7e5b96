#include "Voice/VoiceMeasurement.h"

#include <algorithm>
#include <cmath>

namespace VoiceMeasurement
{
std::vector<double> Envelope(const std::vector<float>& Samples, int32 WindowSamples, int32 HopSamples)
{
	std::vector<double> Result;
	if (static_cast<int32>(Samples.size()) < WindowSamples)
	{
		return Result;
	}
	for (size_t Start = 0; Start + WindowSamples <= Samples.size(); Start += HopSamples)
	{
		double Sum = 0.0;
		for (int32 Index = 0; Index < WindowSamples; ++Index)
		{
			const double Value = Samples[Start + Index];
			Sum += Value * Value;
		}
		Result.push_back(std::sqrt(Sum / WindowSamples));
	}
	return Result;
}

double Pearson(const std::vector<double>& A, const std::vector<double>& B)
{
	const size_t Count = std::min(A.size(), B.size());
	if (Count < 2)
	{
		return 0.0;
	}
	double MeanA = 0.0;
	double MeanB = 0.0;
	for (size_t Index = 0; Index < Count; ++Index)
	{
		MeanA += A[Index];
		MeanB += B[Index];
	}
	MeanA /= Count;
	MeanB /= Count;
	double Covariance = 0.0;
	double VarianceA = 0.0;
	double VarianceB = 0.0;
	for (size_t Index = 0; Index < Count; ++Index)
	{
		const double DA = A[Index] - MeanA;
		const double DB = B[Index] - MeanB;
		Covariance += DA * DB;
		VarianceA += DA * DA;
		VarianceB += DB * DB;
	}
	if (VarianceA <= 0.0 || VarianceB <= 0.0)
	{
		return 0.0;
	}
	return Covariance / std::sqrt(VarianceA * VarianceB);
}

namespace
{
// SNR of Recording against Reference (the same length), with the least-squares gain applied to the reference.
double SnrDb(const float* Reference, const float* Recording, size_t Count)
{
	double Cross = 0.0;
	double Energy = 0.0;
	for (size_t Index = 0; Index < Count; ++Index)
	{
		Cross += static_cast<double>(Reference[Index]) * Recording[Index];
		Energy += static_cast<double>(Reference[Index]) * Reference[Index];
	}
	if (Energy <= 0.0)
	{
		return 0.0;
	}
	const double Gain = Cross / Energy;
	double Signal = 0.0;
	double Noise = 0.0;
	for (size_t Index = 0; Index < Count; ++Index)
	{
		const double Expected = Gain * Reference[Index];
		const double Error = Recording[Index] - Expected;
		Signal += Expected * Expected;
		Noise += Error * Error;
	}
	if (Noise <= 0.0)
	{
		return 120.0;
	}
	return Signal > 0.0 ? 10.0 * std::log10(Signal / Noise) : -120.0;
}
} // namespace

FVoiceMeasurement Measure(const FVoiceTrack& Reference, const FVoiceTrack& Recording, int64 WindowStartUnixNs, int64 WindowEndUnixNs,
	double MinLatencyMs, double MaxLatencyMs)
{
	FVoiceMeasurement Result;
	constexpr int32 Hop = 240;
	const double HopNs = 1e9 * Hop / SampleRate;
	const std::vector<double> ReferenceEnvelope = Envelope(Reference.Samples, 960, Hop);
	const std::vector<double> RecordingEnvelope = Envelope(Recording.Samples, 960, Hop);
	if (ReferenceEnvelope.size() < 100 || RecordingEnvelope.size() < 100)
	{
		Result.Error = "a track holds less than half a second of audio";
		return Result;
	}
	// Envelope frame r of the recording is heard at RecordingStart + r x hop; at latency L it carries reference
	// frame c with ReferenceStart + c x hop + L = that time.
	const int64 FirstFrame = std::max<int64>(0, static_cast<int64>((WindowStartUnixNs - Recording.StartUnixNanoseconds) / HopNs));
	const int64 LastFrame = std::min<int64>(static_cast<int64>(RecordingEnvelope.size()) - 1,
		static_cast<int64>((WindowEndUnixNs - Recording.StartUnixNanoseconds) / HopNs));
	double BestCorrelation = -2.0;
	int64 BestShift = 0;
	size_t BestOverlap = 0;
	double BestActivity = 0.0;
	const double BaseShift = (Recording.StartUnixNanoseconds - Reference.StartUnixNanoseconds) / HopNs;
	for (double LatencyMs = MinLatencyMs; LatencyMs <= MaxLatencyMs; LatencyMs += 5.0)
	{
		// Reference frame = recording frame + Shift.
		const int64 Shift = static_cast<int64>(std::llround(BaseShift - LatencyMs * 1e6 / HopNs));
		std::vector<double> A;
		std::vector<double> B;
		for (int64 Frame = FirstFrame; Frame <= LastFrame; ++Frame)
		{
			const int64 ReferenceFrame = Frame + Shift;
			if (ReferenceFrame >= 0 && ReferenceFrame < static_cast<int64>(ReferenceEnvelope.size()))
			{
				A.push_back(ReferenceEnvelope[ReferenceFrame]);
				B.push_back(RecordingEnvelope[Frame]);
			}
		}
		if (A.size() < 100)
		{
			continue;
		}
		const double Correlation = Pearson(A, B);
		if (Correlation > BestCorrelation)
		{
			BestCorrelation = Correlation;
			BestShift = Shift;
			BestOverlap = A.size();
			double Mean = 0.0;
			for (double Value : A)
			{
				Mean += Value;
			}
			Mean /= static_cast<double>(A.size());
			double Variance = 0.0;
			for (double Value : A)
			{
				Variance += (Value - Mean) * (Value - Mean);
			}
			BestActivity = std::sqrt(Variance / static_cast<double>(A.size()));
		}
	}
	if (BestOverlap == 0)
	{
		Result.Error = "the recording and the reference do not overlap in time";
		return Result;
	}
	// Refine to the sample by the waveform's own cross-correlation within one hop either side.
	const int64 CoarseOffset = BestShift * Hop; // reference sample = recording sample + offset
	const int64 RecordingFirst = FirstFrame * Hop;
	const int64 Length = static_cast<int64>(BestOverlap) * Hop;
	int64 BestOffset = CoarseOffset;
	double BestDot = -1e300;
	for (int64 Offset = CoarseOffset - Hop; Offset <= CoarseOffset + Hop; ++Offset)
	{
		double Dot = 0.0;
		for (int64 Index = RecordingFirst; Index < RecordingFirst + Length; Index += 4)
		{
			const int64 ReferenceIndex = Index + Offset;
			if (Index < static_cast<int64>(Recording.Samples.size()) && ReferenceIndex >= 0 &&
				ReferenceIndex < static_cast<int64>(Reference.Samples.size()))
			{
				Dot += static_cast<double>(Recording.Samples[Index]) * Reference.Samples[ReferenceIndex];
			}
		}
		if (Dot > BestDot)
		{
			BestDot = Dot;
			BestOffset = Offset;
		}
	}
	const int64 Start = std::max<int64>(RecordingFirst, -BestOffset);
	const int64 End = std::min<int64>(
		{RecordingFirst + Length, static_cast<int64>(Recording.Samples.size()), static_cast<int64>(Reference.Samples.size()) - BestOffset});
	Result.bValid = true;
	Result.EnvelopeCorrelation = BestCorrelation;
	Result.SnrDb = End > Start
		? SnrDb(Reference.Samples.data() + Start + BestOffset, Recording.Samples.data() + Start, static_cast<size_t>(End - Start))
		: 0.0;
	// Recording sample i is heard at RecordingStart + i / rate and holds reference sample i + offset, captured at
	// ReferenceStart + (i + offset) / rate.
	Result.LatencyMs =
		(Recording.StartUnixNanoseconds - Reference.StartUnixNanoseconds) / 1e6 - static_cast<double>(BestOffset) * 1000.0 / SampleRate;
	Result.OverlapSeconds = static_cast<double>(BestOverlap) * Hop / SampleRate;
	Result.Activity = BestActivity;
	Result.Segments = 1;
	return Result;
}

FVoiceMeasurement MeasureSegments(const FVoiceTrack& Reference, const FVoiceTrack& Recording, int64 WindowStartUnixNs,
	int64 WindowEndUnixNs, double SegmentSeconds)
{
	const int64 SegmentNs = static_cast<int64>(SegmentSeconds * 1e9);
	std::vector<FVoiceMeasurement> Parts;
	std::string LastError = "the window is shorter than a segment";
	for (int64 Start = WindowStartUnixNs; Start + SegmentNs <= WindowEndUnixNs; Start += SegmentNs)
	{
		const int64 End = WindowEndUnixNs - (Start + SegmentNs) < SegmentNs / 2 ? WindowEndUnixNs : Start + SegmentNs;
		FVoiceMeasurement Part = Measure(Reference, Recording, Start, End);
		if (Part.bValid)
		{
			Parts.push_back(Part);
		}
		else
		{
			LastError = Part.Error;
		}
		if (End == WindowEndUnixNs)
		{
			break;
		}
	}
	FVoiceMeasurement Result;
	if (Parts.empty())
	{
		Result.Error = LastError;
		return Result;
	}
	double Weighted = 0.0;
	double SignalToNoise = 0.0;
	double TotalWeight = 0.0;
	std::vector<double> Latencies;
	for (const FVoiceMeasurement& Part : Parts)
	{
		const double Weight = Part.OverlapSeconds * Part.Activity;
		Weighted += Part.EnvelopeCorrelation * Weight;
		SignalToNoise += Part.SnrDb * Weight;
		TotalWeight += Weight;
		Result.OverlapSeconds += Part.OverlapSeconds;
		Latencies.push_back(Part.LatencyMs);
	}
	if (TotalWeight <= 0.0)
	{
		Result.Error = "the reference is silent over the whole window";
		return Result;
	}
	std::sort(Latencies.begin(), Latencies.end());
	Result.bValid = true;
	Result.EnvelopeCorrelation = Weighted / TotalWeight;
	Result.SnrDb = SignalToNoise / TotalWeight;
	Result.LatencyMs = Latencies[Latencies.size() / 2];
	Result.LatencyDriftMs = Latencies.back() - Latencies.front();
	Result.Segments = static_cast<int32>(Parts.size());
	return Result;
}
} // namespace VoiceMeasurement

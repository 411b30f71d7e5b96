/*
 * Holds a fixed-size circular store of float samples that threads share under one lock. A write
 * keeps the newest samples and pushes out the oldest when room runs short, while a read is all or
 * nothing. Count tells full from empty, since the read and write indices coincide in both states.
 */
#include "Audio/VoiceChat/AudioSampleRingBuffer.h"

#include <cmath>

namespace
{
int32 ComputeCapacity(float SampleRate, int32 NumChannels, float Seconds)
{
	// One channel at 48000 Hz for 2 seconds gives 96000 samples. A refused product yields capacity
	// 0, which makes Write return false before it reaches the modulo by Capacity.
	const float Product = SampleRate * static_cast<float>(NumChannels) * Seconds;
	// Ten minutes of 8-channel 48 kHz audio is far beyond any voice buffer; larger products are refused.
	if (!std::isfinite(Product) || Product < 1.0f || Product > 48000.0f * 8.0f * 600.0f)
	{
		return 0;
	}
	return static_cast<int32>(Product);
}
} // namespace

FAudioSampleRingBuffer::FAudioSampleRingBuffer(float SampleRate, int32 NumChannels, float Seconds)
	: Capacity(ComputeCapacity(SampleRate, NumChannels, Seconds))
{
	Data.assign(static_cast<size_t>(Capacity), 0.0f);
}

bool FAudioSampleRingBuffer::Write(const float* Samples, int32 NumSamples)
{
	if (Samples == nullptr || NumSamples < 1 || Capacity < 1)
	{
		return false;
	}
	FScopeLock ScopeLock(&Lock);
	// Of a block larger than the whole buffer only the tail can survive, so the pointer skips the
	// rest.
	if (NumSamples > Capacity)
	{
		Samples += NumSamples - Capacity;
		NumSamples = Capacity;
	}
	// Two block copies instead of a per-sample loop: this runs on the capture thread for every block.
	const int32 FirstPart = std::min(NumSamples, Capacity - WriteIndex);
	std::copy(Samples, Samples + FirstPart, Data.begin() + WriteIndex);
	std::copy(Samples + FirstPart, Samples + NumSamples, Data.begin());
	WriteIndex = (WriteIndex + NumSamples) % Capacity;
	// With capacity 10 and 8 samples held, writing 5 overwrites 3: Count stays at 10 and ReadIndex
	// moves on by 3 to the oldest survivor.
	const int32 Overwritten = std::max(0, Count + NumSamples - Capacity);
	Count = std::min(Capacity, Count + NumSamples);
	ReadIndex = (ReadIndex + Overwritten) % Capacity;
	bIsFull = Count == Capacity;
	bIsEmpty = false;
	return true;
}

bool FAudioSampleRingBuffer::Read(std::vector<float>& Out, int32 NumSamples)
{
	FScopeLock ScopeLock(&Lock);
	// A short buffer is refused outright, leaving Out and the stored samples untouched.
	if (bIsEmpty || NumSamples < 1 || Count < NumSamples)
	{
		return false;
	}
	Out.resize(static_cast<size_t>(NumSamples));
	const int32 FirstPart = std::min(NumSamples, Capacity - ReadIndex);
	std::copy(Data.begin() + ReadIndex, Data.begin() + ReadIndex + FirstPart, Out.begin());
	std::copy(Data.begin(), Data.begin() + (NumSamples - FirstPart), Out.begin() + FirstPart);
	ReadIndex = (ReadIndex + NumSamples) % Capacity;
	Count -= NumSamples;
	bIsFull = false;
	bIsEmpty = Count == 0;
	return true;
}

int32 FAudioSampleRingBuffer::Num() const
{
	FScopeLock ScopeLock(&Lock);
	return Count;
}

bool FAudioSampleRingBuffer::IsEmpty() const
{
	FScopeLock ScopeLock(&Lock);
	return bIsEmpty;
}

bool FAudioSampleRingBuffer::IsFull() const
{
	FScopeLock ScopeLock(&Lock);
	return bIsFull;
}

void FAudioSampleRingBuffer::Reset()
{
	FScopeLock ScopeLock(&Lock);
	WriteIndex = 0;
	ReadIndex = 0;
	Count = 0;
	bIsEmpty = true;
	bIsFull = false;
	std::fill(Data.begin(), Data.end(), 0.0f);
}

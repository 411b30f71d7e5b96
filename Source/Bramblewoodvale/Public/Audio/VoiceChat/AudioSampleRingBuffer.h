// A fixed-size float ring buffer of audio samples: writes overwrite the oldest samples once it is full, reads take
// exactly the number asked for or nothing. The capture buffer (capture thread writes, send loop reads) and every
// playback stream (decode tasks write, the playback loop reads) use one. Any thread; each call takes Lock.
#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"

#include <vector>

struct FAudioSampleRingBuffer
{
	// Capacity = trunc(SampleRate x NumChannels x Seconds), computed in single precision; a non-positive or
	// non-finite product gives an empty buffer that refuses every write.
	FAudioSampleRingBuffer(float SampleRate, int32 NumChannels, float Seconds);

	// False for a null pointer, Num < 1 or an empty buffer. Past Capacity only the last Capacity samples are kept.
	bool Write(const float* Samples, int32 NumSamples);
	// All-or-nothing: false (and Out untouched) unless at least NumSamples are buffered.
	bool Read(std::vector<float>& Out, int32 NumSamples);
	int32 Num() const;
	int32 GetCapacity() const { return Capacity; }
	bool IsEmpty() const;
	bool IsFull() const;
	void Reset();

private:
	mutable FCriticalSection Lock;
	std::vector<float> Data; // guarded by Lock
	int32 WriteIndex = 0; // guarded by Lock
	int32 ReadIndex = 0; // guarded by Lock
	int32 Count = 0; // guarded by Lock
	const int32 Capacity;
	bool bIsEmpty = true; // guarded by Lock
	bool bIsFull = false; // guarded by Lock
};

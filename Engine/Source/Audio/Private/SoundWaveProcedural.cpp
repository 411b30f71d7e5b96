/*
 * Holds 16-bit PCM in two forms: a complete sound kept inside a wave, and a locked first-in
 * first-out queue that a procedural wave shares through a shared_ptr. Bytes passed to QueueAudio
 * are paired into samples by Append and leave through Take as floats. Each queue method locks the
 * same mutex, so writer and reader may sit on different threads.
 */
#include "SoundWaveProcedural.h"

#include "WavFile.h"

#include <algorithm>

IMPLEMENT_CLASS(USoundBase);
IMPLEMENT_CLASS(USoundWave);
IMPLEMENT_CLASS(USoundWaveProcedural);

void USoundWave::SetPcmData(std::vector<int16> Samples, int32 InSampleRate, int32 InNumChannels)
{
	PcmData = std::move(Samples);
	SampleRate = InSampleRate;
	NumChannels = InNumChannels;
	// 720 mono samples at 48000 Hz give 0.015 s. A zero rate or channel count gives 0 instead of a
	// division by zero.
	Duration = InSampleRate > 0 && InNumChannels > 0 ? static_cast<float>(PcmData.size()) / static_cast<float>(InSampleRate * InNumChannels)
													 : 0.0f;
}

USoundWave* USoundWave::LoadFromWavFile(const std::string& Path, UObject* Outer)
{
	std::vector<float> Samples;
	FAudioStreamFormat Format;
	if (!WavFile::Read(Path, Samples, Format))
	{
		return nullptr;
	}
	std::vector<int16> Pcm(Samples.size());
	for (size_t Index = 0; Index < Samples.size(); ++Index)
	{
		// Clamping comes before the cast because converting an out-of-range float to int16 is
		// undefined; 1.0 becomes 32767 and -1.0 becomes -32767.
		Pcm[Index] = static_cast<int16>(std::clamp(Samples[Index], -1.0f, 1.0f) * 32767.0f);
	}
	USoundWave* Wave = NewObject<USoundWave>(Outer);
	Wave->SetPcmData(std::move(Pcm), Format.SampleRate, Format.NumChannels);
	return Wave;
}

void FProceduralAudioQueue::Append(const uint8* Bytes, int32 NumBytes)
{
	if (Bytes == nullptr || NumBytes <= 0)
	{
		return;
	}
	std::lock_guard Lock(Mutex);
	int32 Index = 0;
	if (bHasPendingByte)
	{
		// The byte kept from the previous call is the low half, so 0x00 followed by 0xC0 makes
		// 0xC000, which is -16384.
		Samples.push_back(static_cast<int16>(PendingByte | (Bytes[0] << 8)));
		bHasPendingByte = false;
		Index = 1;
	}
	for (; Index + 1 < NumBytes; Index += 2)
	{
		Samples.push_back(static_cast<int16>(Bytes[Index] | (Bytes[Index + 1] << 8)));
	}
	if (Index < NumBytes)
	{
		PendingByte = Bytes[Index];
		bHasPendingByte = true;
	}
}

int32 FProceduralAudioQueue::Take(float* Out, int32 MaxSamples)
{
	std::lock_guard Lock(Mutex);
	const int32 Count = std::min<int32>(MaxSamples, static_cast<int32>(Samples.size()));
	for (int32 Index = 0; Index < Count; ++Index)
	{
		// Dividing by 32768 maps -32768 to exactly -1.0 and keeps 32767 just below 1.0.
		Out[Index] = static_cast<float>(Samples.front()) / 32768.0f;
		Samples.pop_front();
	}
	return Count;
}

int32 FProceduralAudioQueue::GetNumSamples() const
{
	std::lock_guard Lock(Mutex);
	return static_cast<int32>(Samples.size());
}

void FProceduralAudioQueue::Reset()
{
	std::lock_guard Lock(Mutex);
	Samples.clear();
	// A leftover half sample must go too, or the next Append would pair its first byte with it and
	// shift every later sample by one byte.
	bHasPendingByte = false;
}

USoundWaveProcedural::USoundWaveProcedural() : Queue(std::make_shared<FProceduralAudioQueue>()) {}

void USoundWaveProcedural::QueueAudio(const uint8* AudioData, int32 BufferSize)
{
	Queue->Append(AudioData, BufferSize);
}

int32 USoundWaveProcedural::GetAvailableAudioByteCount() const
{
	// Two bytes per complete sample; a pending odd byte is not counted.
	return Queue->GetNumSamples() * 2;
}

void USoundWaveProcedural::ResetAudio()
{
	Queue->Reset();
}

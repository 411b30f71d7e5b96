// WAV files through libsndfile: a whole-file reader for sources, tests and measurements, and a writer that keeps
// the file readable while it grows (the header is brought up to date every flush). One thread per writer.
#pragma once

#include "AudioCaptureSource.h"
#include "CoreTypes.h"

#include <string>
#include <vector>

struct sf_private_tag;

namespace WavFile
{
// Interleaved float samples of the whole file. False with OutError when the file is missing or not audio.
bool Read(const std::string& Path, std::vector<float>& OutSamples, FAudioStreamFormat& OutFormat, std::string* OutError = nullptr);
// 16-bit PCM WAV of Samples in one go.
bool Write(const std::string& Path, const std::vector<float>& Samples, const FAudioStreamFormat& Format, std::string* OutError = nullptr);
} // namespace WavFile

class FWavFileWriter
{
public:
	FWavFileWriter() = default;
	~FWavFileWriter();
	FWavFileWriter(const FWavFileWriter&) = delete;
	FWavFileWriter& operator=(const FWavFileWriter&) = delete;

	// 16-bit PCM. Replaces an existing file. False with the reason in GetError.
	bool Open(const std::string& Path, const FAudioStreamFormat& Format);
	bool IsOpen() const { return File != nullptr; }
	bool Write(const float* Samples, int32 NumFrames);
	// Brings the header up to date so readers see every frame written so far.
	void Flush();
	void Close();
	int64 GetFramesWritten() const { return FramesWritten; }
	const std::string& GetError() const { return Error; }
	const std::string& GetPath() const { return Path; }

private:
	sf_private_tag* File = nullptr;
	FAudioStreamFormat Format;
	int64 FramesWritten = 0;
	std::string Path;
	std::string Error;
};

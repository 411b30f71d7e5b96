/*
 * Moves interleaved float samples to and from WAV files through libsndfile. Reading checks the
 * header, loads the whole file and closes it again; one-shot writing is a short run of the
 * streaming writer's Open, Write and Close. The writer owns its libsndfile handle, and a null
 * handle means closed, which Write, Flush and Close each test first.
 */
#include "WavFile.h"

#include <sndfile.h>

#include <cmath>

namespace WavFile
{
bool Read(const std::string& Path, std::vector<float>& OutSamples, FAudioStreamFormat& OutFormat, std::string* OutError)
{
	SF_INFO Info{};
	SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
	if (File == nullptr)
	{
		if (OutError != nullptr)
		{
			*OutError = std::string("cannot read '") + Path + "': " + sf_strerror(nullptr);
		}
		return false;
	}
	// A header can claim anything; refuse what no capture device would deliver before allocating for it.
	if (Info.channels < 1 || Info.channels > 8 || Info.samplerate < 1000 || Info.samplerate > 384000 || Info.frames < 0 ||
		Info.frames > int64(Info.samplerate) * 3600)
	{
		sf_close(File);
		if (OutError != nullptr)
		{
			*OutError = std::string("'") + Path + "' has an unusable format";
		}
		return false;
	}
	// Sized from the header's frame count, which may be more than the file really holds.
	OutSamples.assign(static_cast<size_t>(Info.frames) * Info.channels, 0.0f);
	const sf_count_t Read = sf_readf_float(File, OutSamples.data(), Info.frames);
	sf_close(File);
	// Cuts the buffer to the frames actually read, so a truncated file does not end in made-up
	// silence.
	OutSamples.resize(static_cast<size_t>(std::max<sf_count_t>(Read, 0)) * Info.channels);
	OutFormat = FAudioStreamFormat{Info.samplerate, Info.channels};
	return true;
}

bool Write(const std::string& Path, const std::vector<float>& Samples, const FAudioStreamFormat& Format, std::string* OutError)
{
	FWavFileWriter Writer;
	// Open refuses a channel count below 1, and the short circuit then keeps the division from
	// running with zero. The division rounds down: five stereo samples are written as two frames.
	if (!Writer.Open(Path, Format) || Format.NumChannels < 1 ||
		!Writer.Write(Samples.data(), static_cast<int32>(Samples.size() / Format.NumChannels)))
	{
		if (OutError != nullptr)
		{
			*OutError = Writer.GetError();
		}
		return false;
	}
	Writer.Close();
	return true;
}
} // namespace WavFile

FWavFileWriter::~FWavFileWriter()
{
	Close();
}

bool FWavFileWriter::Open(const std::string& InPath, const FAudioStreamFormat& InFormat)
{
	// Reopening a writer closes the earlier file first, so its handle is not leaked.
	Close();
	Path = InPath;
	Format = InFormat;
	FramesWritten = 0;
	if (Format.SampleRate < 1 || Format.NumChannels < 1)
	{
		Error = "a WAV file needs a sample rate and a channel count";
		return false;
	}
	SF_INFO Info{};
	Info.samplerate = Format.SampleRate;
	Info.channels = Format.NumChannels;
	Info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
	File = sf_open(Path.c_str(), SFM_WRITE, &Info);
	if (File == nullptr)
	{
		Error = std::string("cannot write '") + Path + "': " + sf_strerror(nullptr);
		return false;
	}
	// Floats beyond [-1, 1] are clipped instead of wrapping around in the 16-bit conversion.
	sf_command(File, SFC_SET_CLIPPING, nullptr, SF_TRUE);
	return true;
}

bool FWavFileWriter::Write(const float* Samples, int32 NumFrames)
{
	if (File == nullptr || Samples == nullptr || NumFrames < 0)
	{
		return false;
	}
	const sf_count_t Written = sf_writef_float(File, Samples, NumFrames);
	// Counted before the check, so the frames of a partly failed write are included.
	FramesWritten += Written;
	if (Written != NumFrames)
	{
		Error = std::string("writing '") + Path + "' failed: " + sf_strerror(File);
		return false;
	}
	return true;
}

void FWavFileWriter::Flush()
{
	if (File != nullptr)
	{
		sf_write_sync(File);
		sf_command(File, SFC_UPDATE_HEADER_NOW, nullptr, 0);
	}
}

void FWavFileWriter::Close()
{
	if (File != nullptr)
	{
		sf_close(File);
		// Clearing the handle makes a second Close harmless, such as the destructor's after an
		// explicit one. Path, error and frame count stay readable.
		File = nullptr;
	}
}

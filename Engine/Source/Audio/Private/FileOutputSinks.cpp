// The two sinks without hardware: the recording sink writes every mixed frame to a WAV file (flushed about once a
// second so the file can be read while it grows), the null sink drops them. Mix thread.
#include "AudioBackends.h"
#include "WavFile.h"

namespace
{
class FRecordingSink final : public IAudioOutputSink
{
public:
	explicit FRecordingSink(std::string InPath) : Path(std::move(InPath)) {}

	bool Open(const FAudioStreamFormat& Format) override
	{
		FlushEveryFrames = Format.SampleRate;
		return Writer.Open(Path, Format);
	}
	bool Write(const float* Samples, int32 NumFrames) override
	{
		const bool bWritten = Writer.Write(Samples, NumFrames);
		FramesSinceFlush += NumFrames;
		if (FramesSinceFlush >= FlushEveryFrames)
		{
			Writer.Flush();
			FramesSinceFlush = 0;
		}
		return bWritten;
	}
	bool PacesItself() const override { return false; }
	void Close() override { Writer.Close(); }
	std::string Describe() const override { return "recording:" + Path; }

private:
	std::string Path;
	FWavFileWriter Writer;
	int64 FlushEveryFrames = 48000;
	int64 FramesSinceFlush = 0;
};

class FNullSink final : public IAudioOutputSink
{
public:
	bool Open(const FAudioStreamFormat& Format) override { return true; }
	bool Write(const float* Samples, int32 NumFrames) override { return true; }
	bool PacesItself() const override { return false; }
	void Close() override {}
	std::string Describe() const override { return "null"; }
};
} // namespace

namespace AudioBackends
{
std::unique_ptr<IAudioOutputSink> CreateRecordingSink(const std::string& Path)
{
	return std::make_unique<FRecordingSink>(Path);
}

std::unique_ptr<IAudioOutputSink> CreateNullSink()
{
	return std::make_unique<FNullSink>();
}
} // namespace AudioBackends

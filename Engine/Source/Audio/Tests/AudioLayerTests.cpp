/*
 * Exercises the audio layer from WAV files and capture sources through the mix to endpoint
 * enumeration, without needing a sound card. The mix tests start the process-wide device with no
 * thread, so the output advances only when a test calls Mix or MixAndWrite, and sample positions
 * can be checked exactly. The capture tests do run real threads and therefore compare against
 * measured time with some slack. Tests that change the shared device or the back-end console
 * variable put it back, because later tests see the same state.
 */
#include "AudioBackends.h"
#include "AudioCapture.h"
#include "AudioDevice.h"
#include "AudioOneShot.h"
#include "AudioTestHelpers.h"
#include "MMDeviceApi.h"
#include "SoundWaveProcedural.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
// Packs floats as the little-endian bytes the procedural queue takes. 0.5 becomes 16383, stored as
// 0xFF 0x3F, and comes back as 16383 / 32768, about 0.49997, which is why the mix tests compare
// with a tolerance. Input must stay within [-1, 1], as nothing is clamped here.
std::vector<uint8> Pcm16(const std::vector<float>& Samples)
{
	std::vector<uint8> Bytes;
	for (float Sample : Samples)
	{
		// Goes through int16 first, because converting a negative float straight to an unsigned
		// type is undefined.
		const uint16 Value = static_cast<uint16>(static_cast<int16>(Sample * 32767.0f));
		Bytes.push_back(static_cast<uint8>(Value & 0xFF));
		Bytes.push_back(static_cast<uint8>(Value >> 8));
	}
	return Bytes;
}

TEST(WavFile, WritesAndReadsBackSixteenBitAudio)
{
	const std::filesystem::path File = AudioTest::TempDir("bw-audio-wav") / "tone.wav";
	std::vector<float> Stereo;
	for (float Sample : AudioTest::Tone(440.0f, 22050, 2205))
	{
		Stereo.push_back(Sample);
		// The right channel is the left one inverted, so swapped or merged channels would fail the
		// comparison.
		Stereo.push_back(-Sample);
	}
	ASSERT_TRUE(WavFile::Write(File.string(), Stereo, FAudioStreamFormat{22050, 2}));
	std::vector<float> Read;
	FAudioStreamFormat Format;
	ASSERT_TRUE(WavFile::Read(File.string(), Read, Format));
	EXPECT_EQ(Format.SampleRate, 22050);
	EXPECT_EQ(Format.NumChannels, 2);
	ASSERT_EQ(Read.size(), Stereo.size());
	for (size_t Index = 0; Index < Read.size(); ++Index)
	{
		// The tolerance is two 16-bit steps (2 / 32768), leaving room for rounding on the way out
		// and back.
		ASSERT_NEAR(Read[Index], Stereo[Index], 1.0f / 16384.0f);
	}
	std::string Error;
	EXPECT_FALSE(WavFile::Read((File.parent_path() / "missing.wav").string(), Read, Format, &Error));
	EXPECT_NE(Error.find("missing.wav"), std::string::npos);
	std::filesystem::remove_all(File.parent_path());
}

// The file source plays a file out at its own pace, looping, in its own format.
TEST(CaptureSources, FileAndSignalDeliverAtTheirRateFromTheirThread)
{
	const std::filesystem::path File = AudioTest::TempDir("bw-audio-source") / "ramp.wav";
	std::vector<float> Ramp(1000);
	for (size_t Index = 0; Index < Ramp.size(); ++Index)
	{
		// Each frame has its own value, so a sample reveals its position in the file. The 1000
		// frames last 62.5 ms at 16 kHz, and a 200 ms capture passes the end about three times.
		Ramp[Index] = static_cast<float>(Index) / 2000.0f;
	}
	ASSERT_TRUE(WavFile::Write(File.string(), Ramp, FAudioStreamFormat{16000, 1}));
	struct FCase
	{
		std::unique_ptr<IAudioCaptureSource> Source;
		int32 Rate;
		int32 Channels;
	};
	FCase Cases[2];
	Cases[0] = {AudioBackends::CreateFileCaptureSource(File.string()), 16000, 1};
	Cases[1] = {AudioBackends::CreateSignalCaptureSource(1000.0f, 44100, 2), 44100, 2};
	for (FCase& Case : Cases)
	{
		ASSERT_TRUE(Case.Source->Open()) << Case.Source->Describe();
		EXPECT_EQ(Case.Source->GetFormat().SampleRate, Case.Rate);
		EXPECT_EQ(Case.Source->GetFormat().NumChannels, Case.Channels);
		std::mutex Mutex;
		std::vector<float> Got;
		const std::thread::id TestThread = std::this_thread::get_id();
		std::atomic<bool> bOnOtherThread{true};
		const auto Start = std::chrono::steady_clock::now();
		ASSERT_TRUE(Case.Source->Start([&](const float* Samples, int32 Count) {
			// Starts true and is only ever combined with &&, so a single call on the test's thread
			// leaves it false for good.
			bOnOtherThread = bOnOtherThread && std::this_thread::get_id() != TestThread;
			std::lock_guard Lock(Mutex);
			Got.insert(Got.end(), Samples, Samples + Count);
		}));
		// A second Start on a running source must be refused; the empty callback would otherwise
		// replace the one that collects samples.
		EXPECT_FALSE(Case.Source->Start([](const float*, int32) {}));
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		Case.Source->Stop();
		// Taken after Stop has returned, so it covers the whole time in which blocks could arrive.
		const double Elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
		EXPECT_FALSE(Case.Source->IsRunning());
		EXPECT_TRUE(bOnOtherThread);
		std::lock_guard Lock(Mutex);
		const double Frames = static_cast<double>(Got.size()) / Case.Channels;
		// A source may not run ahead of real time: 200 ms at 16 kHz allows 3200 frames, plus one
		// for rounding.
		EXPECT_LE(Frames, Elapsed * Case.Rate + 1);
		// It may lag by at most 50 ms, so the same run needs at least 2400 frames.
		EXPECT_GE(Frames, (Elapsed - 0.05) * Case.Rate) << Case.Source->Describe();
		// Blocks have to hold whole frames, or the channels would drift apart.
		EXPECT_EQ(Got.size() % Case.Channels, 0u);
		if (Case.Rate == 16000)
		{
			// Past the file's 1000 samples it starts again.
			ASSERT_GT(Got.size(), 1001u);
			// Index 1000 is the first frame of the second pass and index 999 the last of the
			// first, so together they show that nothing is dropped or repeated at the seam.
			EXPECT_EQ(Got[1000], Got[0]);
			EXPECT_NEAR(Got[999], 999.0f / 2000.0f, 1e-4f);
		}
	}
	std::filesystem::remove_all(File.parent_path());
}

// Uses one capture object throughout, so each refused open must also leave it able to open a
// working back end afterwards.
TEST(AudioCapture, OpensTheChosenBackEndAndRefusesWhatIsMissing)
{
	IConsoleVariable* Backend = IConsoleManager::Get().FindConsoleVariable("au.CaptureBackend");
	IConsoleVariable* CaptureFile = IConsoleManager::Get().FindConsoleVariable("au.CaptureFile");
	ASSERT_NE(Backend, nullptr);
	Backend->Set("file", ECVF_SetByCode);
	CaptureFile->Set("", ECVF_SetByCode);
	UAudioCapture* Capture = NewObject<UAudioCapture>();
	EXPECT_FALSE(Capture->OpenDefaultAudioStream());
	CaptureFile->Set("/nonexistent/speech.wav", ECVF_SetByCode);
	EXPECT_FALSE(Capture->OpenDefaultAudioStream());
	Backend->Set("nonsense", ECVF_SetByCode);
	EXPECT_FALSE(Capture->OpenDefaultAudioStream());
	Backend->Set("signal", ECVF_SetByCode);
	ASSERT_TRUE(Capture->OpenDefaultAudioStream());
	// Nothing here sets au.SignalSampleRate, so this relies on its current value being 48000.
	EXPECT_EQ(Capture->GetSampleRate(), 48000);
	std::atomic<int32> Blocks{0};
	const FAudioGeneratorHandle Handle = Capture->AddGeneratorDelegate([&Blocks](const float*, int32) { ++Blocks; });
	ASSERT_TRUE(Capture->StartCapturingAudio());
	EXPECT_TRUE(Capture->IsCapturingAudio());
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	Capture->StopCapturingAudio();
	// Read after StopCapturingAudio has returned. The later comparison then proves that no block
	// arrives once it is back, with the 30 ms sleep giving a stray one time to show up.
	const int32 AfterStop = Blocks.load();
	EXPECT_GT(AfterStop, 0);
	Capture->RemoveGeneratorDelegate(Handle);
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_EQ(Blocks.load(), AfterStop);
	// Console variables are shared by the whole process, so the back end goes back to its
	// automatic choice for later tests.
	Backend->Set("auto", ECVF_SetByCode);
	Capture->ConditionalBeginDestroy();
}

// ---- the mix ----

class FAudioDeviceTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The device is a singleton, and an earlier test may have left it running with another
		// sink.
		FAudioDevice::Get().Shutdown();
		// Passing false starts no mix thread, so nothing drains the queues between the explicit
		// Mix calls.
		ASSERT_TRUE(FAudioDevice::Get().StartWithSink(AudioBackends::CreateNullSink(), 1, false));
	}
	void TearDown() override { FAudioDevice::Get().Shutdown(); }
};

TEST_F(FAudioDeviceTest, AVoiceSoundsOnceFortyMillisecondsAreQueuedAndCountsRunningDry)
{
	FAudioDevice& Device = FAudioDevice::Get();
	USoundWaveProcedural* Wave = NewObject<USoundWaveProcedural>();
	Wave->SetSampleRate(48000);
	const std::shared_ptr<FAudioVoice> Voice = Device.AddVoice(Wave->GetQueue(), 48000, 1);
	ASSERT_NE(Voice, nullptr);
	// 960 samples at 48 kHz are 20 ms, half of what a voice needs before it sounds.
	const std::vector<uint8> Block = Pcm16(std::vector<float>(960, 0.5f));
	Wave->QueueAudio(Block.data(), static_cast<int32>(Block.size()));
	std::vector<float> Out(480);
	Device.Mix(Out.data(), 480);
	EXPECT_EQ(Out[0], 0.0f) << "20 ms queued: still priming";
	Wave->QueueAudio(Block.data(), static_cast<int32>(Block.size()));
	// The priming pass took nothing, so both blocks are still queued: 1920 samples, exactly four
	// mixes of 480. Checking the last sample shows that each mix was filled to its end.
	for (int32 Pass = 0; Pass < 4; ++Pass)
	{
		Device.Mix(Out.data(), 480);
		EXPECT_NEAR(Out[479], 0.5f, 1e-3f) << Pass;
	}
	EXPECT_EQ(Device.GetStats().Underruns, 0);
	// The fifth mix finds the queue empty, which gives silence and counts one underrun.
	Device.Mix(Out.data(), 480);
	EXPECT_EQ(Out[0], 0.0f);
	EXPECT_EQ(Device.GetStats().Underruns, 1);
	// Dry again, it waits for 40 ms before it counts anything more.
	Device.Mix(Out.data(), 480);
	EXPECT_EQ(Device.GetStats().Underruns, 1);
	Device.RemoveVoice(Voice);
	EXPECT_EQ(Device.GetStats().NumVoices, 0);
	Wave->ConditionalBeginDestroy();
}

TEST_F(FAudioDeviceTest, VoicesOfOtherRatesAreConvertedAndSummed)
{
	FAudioDevice& Device = FAudioDevice::Get();
	auto Low = std::make_shared<FProceduralAudioQueue>();
	auto High = std::make_shared<FProceduralAudioQueue>();
	// Each queue gets one second of sound at its own rate while only half a second is mixed, so
	// neither voice runs dry.
	const std::vector<uint8> LowTone = Pcm16(AudioTest::Tone(500.0f, 24000, 24000, 0.25f));
	const std::vector<uint8> HighTone = Pcm16(AudioTest::Tone(3000.0f, 48000, 48000, 0.25f));
	Low->Append(LowTone.data(), static_cast<int32>(LowTone.size()));
	High->Append(HighTone.data(), static_cast<int32>(HighTone.size()));
	const auto LowVoice = Device.AddVoice(Low, 24000, 1);
	const auto HighVoice = Device.AddVoice(High, 48000, 1);
	std::vector<float> Out(24000);
	Device.Mix(Out.data(), 24000);
	// Half a second of both tones, the first 100 ms left out for the converter to settle.
	const float* Tail = Out.data() + 4800;
	const size_t Count = Out.size() - 4800;
	// The expected power for amplitude 0.25 is 0.25 * 0.25 / 4 = 0.015625, and finding it at both
	// frequencies shows that the voices were summed at full level.
	EXPECT_NEAR(AudioTest::Goertzel(Tail, Count, 500.0f, 48000), 0.25 * 0.25 / 4, 0.004);
	EXPECT_NEAR(AudioTest::Goertzel(Tail, Count, 3000.0f, 48000), 0.25 * 0.25 / 4, 0.004);
	// Playing the 24 kHz samples unconverted at 48 kHz would double 500 Hz to 1000 Hz, so this
	// frequency has to be nearly empty.
	EXPECT_LT(AudioTest::Goertzel(Tail, Count, 1000.0f, 48000), 1e-5);
	Device.RemoveVoice(LowVoice);
	Device.RemoveVoice(HighVoice);
}

TEST(AudioRecording, TheRecordingSinkKeepsWhatWasMixedReadableWhileItGrows)
{
	const std::filesystem::path File = AudioTest::TempDir("bw-audio-recording") / "out.wav";
	FAudioDevice& Device = FAudioDevice::Get();
	Device.Shutdown();
	ASSERT_TRUE(Device.StartWithSink(AudioBackends::CreateRecordingSink(File.string()), 1, false));
	auto Queue = std::make_shared<FProceduralAudioQueue>();
	const std::vector<uint8> Tone = Pcm16(AudioTest::Tone(1000.0f, 48000, 96000));
	Queue->Append(Tone.data(), static_cast<int32>(Tone.size()));
	const auto Voice = Device.AddVoice(Queue, 48000, 1);
	// 150 blocks of 480 frames are 72000 frames, or 1.5 s, and the queue holds 2 s, so the voice
	// sounds to the end.
	for (int32 Block = 0; Block < 150; ++Block)
	{
		Device.MixAndWrite(480);
	}
	std::vector<float> Read;
	FAudioStreamFormat Format;
	// Reads the file while the sink still has it open. Only flushed frames can be relied on, hence
	// at least 48000 here and the full 72000 after Shutdown.
	ASSERT_TRUE(WavFile::Read(File.string(), Read, Format));
	EXPECT_EQ(Format.SampleRate, 48000);
	EXPECT_GE(Read.size(), 48000u) << "flushed once a second";
	Device.RemoveVoice(Voice);
	Device.Shutdown();
	ASSERT_TRUE(WavFile::Read(File.string(), Read, Format));
	ASSERT_EQ(Read.size(), 72000u);
	EXPECT_GT(AudioTest::Goertzel(Read.data(), Read.size(), 1000.0f, 48000), 0.05);
	// Checked after Shutdown, so the start time has to outlive the running device.
	EXPECT_GT(Device.GetStats().StartUnixNanoseconds, 0);
	std::filesystem::remove_all(File.parent_path());
}

TEST(ProceduralAudioQueue, ASampleSplitAcrossTwoCallsIsKept)
{
	FProceduralAudioQueue Queue;
	// One and a half samples: 0x4000 is 16384, or 0.5, followed by a lone low byte. The second
	// call completes it to 0xC000, which is -16384, or -0.5.
	const uint8 First[3] = {0x00, 0x40, 0x00};
	const uint8 Second[1] = {0xC0};
	Queue.Append(First, 3);
	Queue.Append(Second, 1);
	float Out[2] = {};
	ASSERT_EQ(Queue.Take(Out, 2), 2);
	EXPECT_FLOAT_EQ(Out[0], 0.5f);
	EXPECT_FLOAT_EQ(Out[1], -0.5f);
}

// ---- endpoint enumeration ----

TEST(MMDeviceEnumerator, AnswersOnlyWhatItIsAndChecksItsArguments)
{
	void* Object = nullptr;
	// An unknown class id is reported differently from a known class asked for an interface it
	// lacks, which the next call checks.
	EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &Object), CLASS_E_CLASSNOTAVAILABLE);
	EXPECT_EQ(Object, nullptr);
	EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMNotificationClient, &Object), E_NOINTERFACE);
	ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &Object), S_OK);
	auto* Enumerator = static_cast<IMMDeviceEnumerator*>(Object);
	// A non-null dummy value, never dereferenced, so the null check below proves that the failed
	// call cleared the pointer itself.
	IMMDeviceCollection* Collection = reinterpret_cast<IMMDeviceCollection*>(1);
	EXPECT_EQ(Enumerator->EnumAudioEndpoints(eRender, 0, &Collection), E_INVALIDARG);
	EXPECT_EQ(Collection, nullptr);
	// 7 lies outside EDataFlow, so the direction has to be checked and not just passed on.
	EXPECT_EQ(Enumerator->EnumAudioEndpoints(static_cast<EDataFlow>(7), DEVICE_STATE_ACTIVE, &Collection), E_INVALIDARG);
	EXPECT_EQ(Enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, nullptr), E_POINTER);
	ASSERT_EQ(Enumerator->EnumAudioEndpoints(eAll, DEVICEMASK_ALL, &Collection), S_OK);
	// The number of endpoints depends on the machine, so the test asserts no particular count and
	// uses it only as the first invalid index.
	UINT Count = 0;
	ASSERT_EQ(Collection->GetCount(&Count), S_OK);
	IMMDevice* Device = reinterpret_cast<IMMDevice*>(1);
	EXPECT_EQ(Collection->Item(Count, &Device), E_INVALIDARG);
	EXPECT_EQ(Device, nullptr);
	Collection->Release();
	EXPECT_EQ(Enumerator->UnregisterEndpointNotificationCallback(nullptr), E_POINTER);
	// A result of zero shows that creation gave exactly one reference and that the released
	// collection left none behind on the enumerator.
	EXPECT_EQ(Enumerator->Release(), 0u);
}
} // namespace

namespace
{
TEST(AudioOneShot, PlaysAWaveOnceAtItsVolumeAndLeaves)
{
	FAudioDevice& Device = FAudioDevice::Get();
	Device.Shutdown();
	ASSERT_TRUE(Device.StartWithSink(AudioBackends::CreateNullSink(), 1, false));
	const std::filesystem::path File = AudioTest::TempDir("bw-audio-oneshot") / "click.wav";
	// 720 samples at 48 kHz last 15 ms, well under the 40 ms an ordinary voice waits for.
	ASSERT_TRUE(WavFile::Write(File.string(), std::vector<float>(720, 0.5f), FAudioStreamFormat{48000, 1}));
	USoundWave* Wave = USoundWave::LoadFromWavFile(File.string());
	ASSERT_NE(Wave, nullptr);
	EXPECT_NEAR(Wave->Duration, 0.015f, 1e-6f);
	EXPECT_FALSE(AudioOneShot::PlaySoundAtLocation(nullptr, nullptr, FVector(0, 0, 0)));
	ASSERT_TRUE(AudioOneShot::PlaySoundAtLocation(nullptr, Wave, FVector(100, 0, 0), 0.5f));
	// Shorter than any priming: it sounds at once, at half volume, then silence, and it is gone without an underrun.
	std::vector<float> Out(960);
	Device.Mix(Out.data(), 960);
	// The wave's 0.5 times the volume multiplier 0.5 gives 0.25; the distant location must not
	// change it.
	EXPECT_NEAR(Out[0], 0.25f, 1e-3f);
	EXPECT_NEAR(Out[719], 0.25f, 1e-3f);
	EXPECT_EQ(Out[720], 0.0f);
	// The voice has to leave within the same Mix call that drains it, as no further mix happens
	// here.
	EXPECT_EQ(Device.GetStats().NumVoices, 0);
	EXPECT_EQ(Device.GetStats().Underruns, 0);
	EXPECT_EQ(USoundWave::LoadFromWavFile((File.parent_path() / "none.wav").string()), nullptr);
	Device.Shutdown();
	Wave->ConditionalBeginDestroy();
	std::filesystem::remove_all(File.parent_path());
}
} // namespace

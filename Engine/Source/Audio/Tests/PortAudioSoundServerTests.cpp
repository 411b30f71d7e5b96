// The PortAudio back end against a real sound server without hardware: a PulseAudio server of this test's own with
// a null sink and a sine source, reached through ALSA's pulse plug-in. The capture hears the sine; the output is
// taken by the server at its own pace.
// PortAudio reads its device list once per process, so the measuring half runs in a child process of this test
// binary that sees the server from its start.
#include "AudioBackends.h"
#include "AudioDevice.h"
#include "AudioTestHelpers.h"
#include "SoundWaveProcedural.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace
{
constexpr const char* ChildMarker = "BW_PORTAUDIO_SERVER_CHILD";

std::string FindProgram(const std::string& Name)
{
	const char* Path = std::getenv("PATH");
	std::string Paths = Path != nullptr ? Path : "/usr/bin:/bin";
	size_t Start = 0;
	while (Start <= Paths.size())
	{
		const size_t End = std::min(Paths.find(':', Start), Paths.size());
		const std::filesystem::path Candidate = std::filesystem::path(Paths.substr(Start, End - Start)) / Name;
		if (::access(Candidate.c_str(), X_OK) == 0)
		{
			return Candidate.string();
		}
		Start = End + 1;
	}
	return {};
}

pid_t Spawn(const std::vector<std::string>& Args, const std::vector<std::string>& ExtraEnv)
{
	std::vector<char*> Argv;
	for (const std::string& Arg : Args)
	{
		Argv.push_back(const_cast<char*>(Arg.c_str()));
	}
	Argv.push_back(nullptr);
	std::vector<std::string> EnvStrings(ExtraEnv);
	for (char** Entry = environ; *Entry != nullptr; ++Entry)
	{
		EnvStrings.emplace_back(*Entry);
	}
	std::vector<char*> Envp;
	for (std::string& Entry : EnvStrings)
	{
		Envp.push_back(Entry.data());
	}
	Envp.push_back(nullptr);
	posix_spawn_file_actions_t Actions;
	posix_spawn_file_actions_init(&Actions);
	if (Args[0] != "/proc/self/exe")
	{
		posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
	}
	pid_t Pid = -1;
	const int Result = posix_spawn(&Pid, Args[0].c_str(), &Actions, nullptr, Argv.data(), Envp.data());
	posix_spawn_file_actions_destroy(&Actions);
	return Result == 0 ? Pid : -1;
}

void MeasureThroughTheServer()
{
	// Capture: the server's default source is a 1 kHz sine.
	std::unique_ptr<IAudioCaptureSource> Capture = AudioBackends::CreatePortAudioCaptureSource("");
	ASSERT_TRUE(Capture->Open()) << "no PortAudio input";
	const FAudioStreamFormat Format = Capture->GetFormat();
	std::mutex Mutex;
	std::vector<float> Mono;
	ASSERT_TRUE(Capture->Start([&](const float* Samples, int32 Count) {
		std::lock_guard Lock(Mutex);
		for (int32 Index = 0; Index + Format.NumChannels <= Count; Index += Format.NumChannels)
		{
			Mono.push_back(Samples[Index]);
		}
	}));
	EXPECT_TRUE(Capture->IsRunning());

	// Output at the same time: a tone into the default sink (the null sink), written blocking by the mix thread,
	// which the device paces.
	FAudioDevice& Device = FAudioDevice::Get();
	ASSERT_TRUE(Device.StartWithSink(AudioBackends::CreatePortAudioSink(""), 2)) << "no PortAudio output";
	auto Queue = std::make_shared<FProceduralAudioQueue>();
	std::vector<uint8> Bytes;
	for (float Sample : AudioTest::Tone(440.0f, 48000, 96000))
	{
		const uint16 Value = static_cast<uint16>(static_cast<int16>(Sample * 32767.0f));
		Bytes.push_back(static_cast<uint8>(Value & 0xFF));
		Bytes.push_back(static_cast<uint8>(Value >> 8));
	}
	Queue->Append(Bytes.data(), static_cast<int32>(Bytes.size()));
	const auto Voice = Device.AddVoice(Queue, 48000, 1);
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const int64 Early = Device.GetStats().FramesMixed;
	std::this_thread::sleep_for(std::chrono::milliseconds(1000));
	const FAudioDeviceStats Stats = Device.GetStats();
	Capture->Stop();
	Device.RemoveVoice(Voice);
	Device.Shutdown();

	// The server takes blocks, and no faster than real time plus what its buffer holds. How fast it drains is the
	// server's business: through ALSA's plug-in on this kind of machine it takes a few blocks and then stalls for
	// seconds, so only that it took some is checked.
	EXPECT_GT(Early, 0);
	EXPECT_LT(Stats.FramesMixed, static_cast<int64>(1.5 * 48000 + 48000));

	std::lock_guard Lock(Mutex);
	ASSERT_GT(Mono.size(), static_cast<size_t>(Format.SampleRate / 2));
	const size_t Half = static_cast<size_t>(Format.SampleRate / 2);
	const double Tone = AudioTest::Goertzel(Mono.data() + Mono.size() - Half, Half, 1000.0f, Format.SampleRate);
	const double Off = AudioTest::Goertzel(Mono.data() + Mono.size() - Half, Half, 2500.0f, Format.SampleRate);
	EXPECT_GT(Tone, 0.01) << "the server's sine did not arrive";
	EXPECT_LT(Off, Tone / 100.0);
}

TEST(PortAudioSoundServer, CapturesTheServersSourceAndPlaysIntoItsSink)
{
	if (std::getenv(ChildMarker) != nullptr)
	{
		MeasureThroughTheServer();
		return;
	}
	const std::string PulseAudio = FindProgram("pulseaudio");
	if (PulseAudio.empty())
	{
		if (std::getenv("CI") != nullptr)
		{
			FAIL() << "pulseaudio is not installed (scripts/packages.txt lists it)";
		}
		GTEST_SKIP() << "pulseaudio is not installed; the PortAudio path needs a sound server here";
	}
	const std::filesystem::path Dir = AudioTest::TempDir("bw-pulse");
	const std::string Socket = (Dir / "native").string();
	std::filesystem::remove(Socket);
	const std::vector<std::string> ServerEnv = {"HOME=" + Dir.string(), "XDG_RUNTIME_DIR=" + Dir.string(),
		"XDG_CONFIG_HOME=" + Dir.string()};
	const pid_t Server = Spawn({PulseAudio, "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--log-target=stderr",
								   "--log-level=0", "-L", "module-native-protocol-unix socket=" + Socket + " auth-anonymous=1", "-L",
								   "module-null-sink sink_name=bw_null rate=48000", "-L",
								   "module-sine-source source_name=bw_sine frequency=1000 rate=48000", "-L", "module-always-sink"},
		ServerEnv);
	ASSERT_GT(Server, 0);
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!std::filesystem::exists(Socket) && std::chrono::steady_clock::now() < Deadline)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	const bool bReady = std::filesystem::exists(Socket);
	pid_t Child = -1;
	int Status = -1;
	if (bReady)
	{
		Child = Spawn({"/proc/self/exe", "--gtest_filter=PortAudioSoundServer.*"},
			{std::string(ChildMarker) + "=1", "PULSE_SERVER=unix:" + Socket, "HOME=" + Dir.string()});
		if (Child > 0)
		{
			::waitpid(Child, &Status, 0);
		}
	}
	::kill(Server, SIGTERM);
	::waitpid(Server, nullptr, 0);
	std::filesystem::remove_all(Dir);
	ASSERT_TRUE(bReady) << "the PulseAudio server did not open its socket";
	ASSERT_GT(Child, 0);
	EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the measuring child failed (status " << Status << ")";
}
} // namespace

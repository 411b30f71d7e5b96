// Voice between the two players. The second player (--bot) speaks a sentence, looped, from --voice-input (a WAV
// file; by default the sentence made at build time) for --voice-seconds: capture, conversion to 48 kHz, Opus and
// the relay. It writes what it handed to the encoder, the 48 kHz reference, to --voice-reference (default beside
// its summary) and reports that file, its first sample's wall time and when each packet went out. The main client
// plays what arrives into a recording (--voice-output, default beside its summary) and, once the bot's summary
// appears, compares the two over the time it listened.
// Summary (main client): ok, packetsSent (by the bot while this client listened), packetsReceived, streams,
// timeouts, envelopeCorrelation, snrDb, latencyMs (capture to playback; median of one-second segments, with
// latencyDriftMs their spread), underruns, recording; ok only when at least
// 90 % of the packets arrived and the envelopes correlate by at least 0.8. Bot: packetsSent, chunks, reference.
#include "ClientStep.h"
#include "Peer/PeerSummary.h"
#include "Voice/VoiceMeasurement.h"

#include "Audio/VoiceChat/VoiceChatWorldSubsystem.h"
#include "AudioDevice.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HAL/IConsoleManager.h"
#include "HAL/PlatformTime.h"
#include "Network/Services/Communication/VoiceChatServiceSubsystem.h"
#include "WavFile.h"

#include <filesystem>

// Runs one end-to-end voice check as two roles of the same step class, chosen in Start by the bot
// flag and followed by Tick and Stop. The speaking role plays a file into the voice chat, keeps a
// copy of each generated chunk and logs how its packet count grows; its figures are the only thing
// the listening role learns from it. The listening role records its output, stamps each arrival
// and polls for those figures, then Evaluate scores loss and sound. Wall times from both processes
// are compared directly, so both need the same clock.
REGISTER_CLIENT_FLAG(VoiceInput, "voice-input", EClientFlagValue::String, "FILE",
	"WAV file the second player speaks (looped); default: the sentence made at build time")
REGISTER_CLIENT_FLAG(VoiceOutput, "voice-output", EClientFlagValue::String, "FILE",
	"WAV file the main client records what it plays to (default: voice-playback.wav beside the summary)")
REGISTER_CLIENT_FLAG(VoiceReference, "voice-reference", EClientFlagValue::String, "FILE",
	"WAV file the second player writes its 48 kHz capture to (default: voice-reference.wav beside its summary)")
REGISTER_CLIENT_FLAG(VoiceSeconds, "voice-seconds", EClientFlagValue::Seconds, "S", "how long the second player speaks (default 20)")

namespace
{
// Share of the packets sent inside the window that must arrive: 450 of 500 is 0.9 and passes, 449
// of 500 is 0.898 and fails.
constexpr double MinReceivedShare = 0.9;
constexpr double MinEnvelopeCorrelation = 0.8;
// Listening starts counting this long after the first packet, past the stream's creation and priming.
constexpr double SettleSeconds = 0.5;
// Packets arriving this long after the window still count for packets sent inside it (loopback and a frame).
constexpr double ArrivalSlackSeconds = 0.05;

// Unix time in seconds, the unit of the send log, the arrivals and the window. A double at this
// size still resolves less than a microsecond.
double UnixSeconds()
{
	return static_cast<double>(FPlatformTime::UtcUnixNanoseconds()) * 1e-9;
}

// Puts a default output file next to the summary: with a summary "out/s.json" the result is "out/"
// plus FileName. A summary without a folder gives the bare FileName, relative to the working
// directory, and no summary at all gives the temporary directory.
std::string BesideSummary(const FClientFlags& Flags, const std::string& FileName)
{
	const std::string Summary = Flags.GetString("summary");
	const std::filesystem::path Folder =
		Summary.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(Summary).parent_path();
	return (Folder.empty() ? std::filesystem::path(FileName) : Folder / FileName).string();
}

// True means the variable exists and was given the value; a missing one leaves its name in
// OutError, so callers can pass Context.Error straight in and just return Failed.
bool SetVariable(const char* Name, const std::string& Value, std::string& OutError)
{
	IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(Name);
	if (Variable == nullptr)
	{
		OutError = std::string("the console variable ") + Name + " is missing";
		return false;
	}
	Variable->Set(Value.c_str(), ECVF_SetByCode);
	return true;
}

class FVoiceStep final : public FClientStep
{
public:
	std::string GetName() const override { return "voice"; }
	// The bot takes part without any condition; the main client does so only when it knows a path
	// to the second player's summary, since without it there is nothing to compare with.
	bool RunsFor(const FClientFlags& Flags) const override { return PeerSummary::IsBot(Flags) || !PeerSummary::GetPath(Flags).empty(); }
	bool RunsInParallel() const override { return true; }
	bool HoldsSession() const override { return true; }
	double GetTimeoutSeconds() const override { return 180.0; }

	std::string DescribeWait(const FClientStepContext& Context) const override
	{
		if (bBot)
		{
			return "voice: speaking";
		}
		return "voice: " + std::to_string(Arrivals.size()) + " packets received; waiting for the second player's summary";
	}

	EClientStepStatus Start(FClientStepContext& Context) override
	{
		bBot = PeerSummary::IsBot(*Context.Flags);
		Voice = UWorld::GetSubsystem<UVoiceChatWorldSubsystem>(Context.World);
		Service = UGameInstance::GetSubsystem<UVoiceChatServiceSubsystem>(Context.GameInstance);
		if (Voice == nullptr || Service == nullptr)
		{
			Context.Error = "the voice subsystems are missing";
			return EClientStepStatus::Failed;
		}
		// Ties the service to this world's voice chat before either role starts capture or
		// playback.
		Service->SetVoiceChatManager(Voice);
		return bBot ? StartSpeaking(Context) : StartListening(Context);
	}

	EClientStepStatus Tick(FClientStepContext& Context, float DeltaSeconds) override
	{
		return bBot ? TickSpeaking(Context) : TickListening(Context);
	}

	// An early end is still a success for the bot if at least one packet went out. For the main
	// client it is a failure, because Evaluate, the only way to succeed, needs the bot's summary.
	EClientStepStatus Stop(FClientStepContext& Context) override
	{
		if (bBot)
		{
			FinishSpeaking(Context);
			return PacketsSent() > 0 ? EClientStepStatus::Succeeded : EClientStepStatus::Failed;
		}
		Voice->MuteVoiceChat();
		FAudioDevice::Get().Shutdown();
		Context.Error = "the session ended before the second player's summary appeared";
		return EClientStepStatus::Failed;
	}

private:
	// ---- the second player ----

	EClientStepStatus StartSpeaking(FClientStepContext& Context)
	{
		const FClientFlags& Flags = *Context.Flags;
		std::string Input = Flags.GetString("voice-input");
#ifdef BW_VOICE_SENTENCE
		// The built-in sentence only fills in for a missing flag; an explicit --voice-input wins.
		// Builds without the macro need the flag.
		if (Input.empty())
		{
			Input = BW_VOICE_SENTENCE;
		}
#endif
		if (Input.empty() || !std::filesystem::exists(Input))
		{
			Context.Error = Input.empty() ? "no speech to say: pass --voice-input FILE" : "--voice-input: no file '" + Input + "'";
			return EClientStepStatus::Failed;
		}
		SpeakSeconds = Flags.GetDouble("voice-seconds").value_or(20.0);
		ReferencePath = Flags.GetString("voice-reference", BesideSummary(Flags, "voice-reference.wav"));
		// Both variables are set before StartVoiceChat below, so that the capture it starts is the
		// file and not a microphone.
		if (!SetVariable("au.CaptureBackend", "file", Context.Error) || !SetVariable("au.CaptureFile", Input, Context.Error))
		{
			return EClientStepStatus::Failed;
		}
		// 48 kHz mono is also what Evaluate demands when it reads this file back, so the two must
		// change together.
		if (!Reference.Open(ReferencePath, FAudioStreamFormat{48000, 1}))
		{
			Context.Error = "--voice-reference: " + Reference.GetError();
			return EClientStepStatus::Failed;
		}
		// Bound before the capture starts so the first chunk is in the file too; a lost one would
		// shift everything after it against the start time. The lambda holds this object, so
		// FinishSpeaking removes the binding.
		ReferenceBinding = Voice->OnAudioDataGenerated.AddLambda([this](const std::vector<float>& Chunk, int32 Rate, int32 Channels) {
			Reference.Write(Chunk.data(), static_cast<int32>(Chunk.size()));
			++Chunks;
		});
		// Anchors the reference to wall time: sample n is taken to lie n / 48000 seconds after
		// this, so sample 96000 lies 2 seconds in.
		CaptureStartUnixNs = FPlatformTime::UtcUnixNanoseconds();
		Voice->StartVoiceChat();
		if (!Voice->IsCapturing())
		{
			Context.Error = "the capture of '" + Input + "' did not start";
			return EClientStepStatus::Failed;
		}
		Context.Figures->SetStringField("input", Input);
		Context.Figures->SetStringField("reference", ReferencePath);
		// As a double, nanoseconds since 1970 are rounded to steps of 256 ns, far below the
		// milliseconds in which latency is reported.
		Context.Figures->SetNumberField("referenceStartUnixNs", static_cast<double>(CaptureStartUnixNs));
		return EClientStepStatus::Running;
	}

	int64 PacketsSent() const { return Service != nullptr ? Service->GetStats().PacketsSent : 0; }

	EClientStepStatus TickSpeaking(FClientStepContext& Context)
	{
		// Sends happen on this thread (the encoder runs in the chunk broadcast), so a frame's time is theirs.
		const int64 Sent = PacketsSent();
		// One entry per frame in which the count moved, holding the running total rather than the
		// increase: two packets sent in one frame give a single entry that is higher by two.
		// CountSent relies on these totals and on their time order.
		if (Sent != LastLoggedSent)
		{
			LastLoggedSent = Sent;
			SendLog.push_back(std::make_shared<FJsonValueArray>(FJsonArray{std::make_shared<FJsonValueNumber>(UnixSeconds()),
				std::make_shared<FJsonValueNumber>(static_cast<double>(Sent))}));
		}
		if (Context.StepSeconds < SpeakSeconds)
		{
			return EClientStepStatus::Running;
		}
		FinishSpeaking(Context);
		return PacketsSent() > 0 ? EClientStepStatus::Succeeded : EClientStepStatus::Failed;
	}

	// Reached from the last TickSpeaking or from Stop. The teardown runs once, guarded by
	// bFinished, while the figures are written again on each call.
	void FinishSpeaking(FClientStepContext& Context)
	{
		if (!bFinished)
		{
			bFinished = true;
			// The capture stops first, then the binding goes, then the file closes, so a chunk
			// broadcast during the stop still finds an open writer.
			Voice->StopVoiceChat();
			Voice->OnAudioDataGenerated.Remove(ReferenceBinding);
			Reference.Close();
			SpeakEndUnix = UnixSeconds();
		}
		const FVoiceChatServiceStats Stats = Service->GetStats();
		Context.Figures->SetNumberField("packetsSent", static_cast<double>(Stats.PacketsSent));
		Context.Figures->SetNumberField("messagesSent", static_cast<double>(Stats.MessagesSent));
		Context.Figures->SetNumberField("chunks", static_cast<double>(Chunks));
		Context.Figures->SetNumberField("speakEndUnix", SpeakEndUnix);
		Context.Figures->SetArrayField("sendLog", SendLog);
		if (PacketsSent() == 0)
		{
			Context.Error = "no voice packet went out";
		}
	}

	// ---- the main client ----

	EClientStepStatus StartListening(FClientStepContext& Context)
	{
		const FClientFlags& Flags = *Context.Flags;
		RecordingPath = Flags.GetString("voice-output", BesideSummary(Flags, "voice-playback.wav"));
		// The output variables come first, then the device is shut down and started again, so that
		// a device already running gives way to one that records to the chosen file.
		if (!SetVariable("au.OutputBackend", "recording", Context.Error) || !SetVariable("au.RecordingFile", RecordingPath, Context.Error))
		{
			return EClientStepStatus::Failed;
		}
		std::string Error;
		FAudioDevice::Get().Shutdown();
		if (!FAudioDevice::Get().Start(&Error))
		{
			Context.Error = "--voice-output: " + Error;
			return EClientStepStatus::Failed;
		}
		Voice->PlayVoiceChat();
		// Added after PlayVoiceChat, which binds the playback only while nothing else listens.
		Voice->OnAudioDataReceived.AddLambda(
			[this](const std::vector<float>&, int32, int32, const std::string&) { Arrivals.push_back(UnixSeconds()); });
		// Lower bound of the compared window: packets the bot sent before this moment do not count
		// as lost.
		ListenStartUnix = UnixSeconds();
		Context.Figures->SetStringField("recording", RecordingPath);
		return EClientStepStatus::Running;
	}

	EClientStepStatus TickListening(FClientStepContext& Context)
	{
		Context.Figures->SetNumberField("packetsReceived", static_cast<double>(Arrivals.size()));
		// Looks for the summary at most every half second. LastPeerPoll begins at -1, so the first
		// tick already looks.
		if (Context.StepSeconds - LastPeerPoll < 0.5)
		{
			return EClientStepStatus::Running;
		}
		LastPeerPoll = Context.StepSeconds;
		const std::shared_ptr<FJsonObject> Peer = PeerSummary::ReadStep(*Context.Flags, "voice");
		if (!Peer)
		{
			return EClientStepStatus::Running;
		}
		return Evaluate(Context, *Peer);
	}

	// Final verdict, reached once the bot's figures can be read. Figures are written as they
	// become known, so a failed run still reports what was measured up to that point.
	EClientStepStatus Evaluate(FClientStepContext& Context, const FJsonObject& Peer)
	{
		// Each set of statistics is taken before the part it describes is muted or shut down. The
		// shutdown also comes before the recording is read below, so the file is no longer being
		// written.
		const FVoiceChatWorldStats WorldStats = Voice->GetStats();
		Voice->MuteVoiceChat();
		const FAudioDeviceStats DeviceStats = FAudioDevice::Get().GetStats();
		FAudioDevice::Get().Shutdown();
		Context.Figures->SetNumberField("streams", static_cast<double>(WorldStats.StreamsCreated));
		Context.Figures->SetNumberField("timeouts", static_cast<double>(WorldStats.StreamTimeouts));
		Context.Figures->SetNumberField("underruns", static_cast<double>(DeviceStats.Underruns));

		std::string ReferenceFile;
		double ReferenceStart = 0.0;
		double SpeakEnd = 0.0;
		const FJsonArray* Log = nullptr;
		// These names must match the ones StartSpeaking and FinishSpeaking write. The end time and
		// the log are set only when the bot finishes.
		if (!Peer.TryGetStringField("reference", ReferenceFile) || !Peer.TryGetNumberField("referenceStartUnixNs", ReferenceStart) ||
			!Peer.TryGetNumberField("speakEndUnix", SpeakEnd) || !Peer.TryGetArrayField("sendLog", Log))
		{
			Context.Error = "the second player's voice summary lacks its reference or send log";
			return EClientStepStatus::Failed;
		}
		// Must come before the window is computed, as front() needs at least one arrival. The sent
		// count is still reported, over the whole listening time.
		if (Arrivals.empty())
		{
			Context.Figures->SetNumberField("packetsSent", static_cast<double>(CountSent(*Log, ListenStartUnix, SpeakEnd)));
			Context.Error = "no voice packet arrived";
			return EClientStepStatus::Failed;
		}
		// With listening begun at 100.0, the first packet at 103.0 and the speech ending at 120.0,
		// the window is 103.5 to 119.9. Sends are counted in it, arrivals from 103.55 to 119.95:
		// the same length, moved by the slack at both ends.
		const double WindowStart = std::max(ListenStartUnix, Arrivals.front()) + SettleSeconds;
		const double WindowEnd = SpeakEnd - 0.1;
		const int64 Sent = CountSent(*Log, WindowStart, WindowEnd);
		const int64 Received = std::count_if(Arrivals.begin(), Arrivals.end(),
			[&](double Time) { return Time >= WindowStart + ArrivalSlackSeconds && Time <= WindowEnd + ArrivalSlackSeconds; });
		Context.Figures->SetNumberField("packetsSent", static_cast<double>(Sent));
		Context.Figures->SetNumberField("packetsReceived", static_cast<double>(Received));
		Context.Figures->SetNumberField("packetsReceivedTotal", static_cast<double>(Arrivals.size()));
		Context.Figures->SetNumberField("listenedSeconds", std::max(0.0, WindowEnd - WindowStart));

		FVoiceTrack ReferenceTrack;
		FVoiceTrack RecordingTrack;
		FAudioStreamFormat Format;
		std::string Error;
		// An empty Error here means the file was read but has the wrong format. The same test is
		// applied to the recording.
		if (!WavFile::Read(ReferenceFile, ReferenceTrack.Samples, Format, &Error) || Format.SampleRate != 48000 || Format.NumChannels != 1)
		{
			Context.Error = "the reference: " + (Error.empty() ? "not 48 kHz mono" : Error);
			return EClientStepStatus::Failed;
		}
		if (!WavFile::Read(RecordingPath, RecordingTrack.Samples, Format, &Error) || Format.SampleRate != 48000 || Format.NumChannels != 1)
		{
			Context.Error = "the recording: " + (Error.empty() ? "not 48 kHz mono" : Error);
			return EClientStepStatus::Failed;
		}
		ReferenceTrack.StartUnixNanoseconds = static_cast<int64>(ReferenceStart);
		// The device's own start time places the recording on the same clock as the reference,
		// which is what makes a capture-to-playback latency measurable.
		RecordingTrack.StartUnixNanoseconds = DeviceStats.StartUnixNanoseconds;
		const FVoiceMeasurement Measurement = VoiceMeasurement::MeasureSegments(ReferenceTrack, RecordingTrack,
			static_cast<int64>(WindowStart * 1e9), static_cast<int64>(WindowEnd * 1e9));
		if (!Measurement.bValid)
		{
			Context.Error = "voice measurement: " + Measurement.Error;
			return EClientStepStatus::Failed;
		}
		Context.Figures->SetNumberField("envelopeCorrelation", Measurement.EnvelopeCorrelation);
		Context.Figures->SetNumberField("snrDb", Measurement.SnrDb);
		Context.Figures->SetNumberField("latencyMs", Measurement.LatencyMs);
		Context.Figures->SetNumberField("latencyDriftMs", Measurement.LatencyDriftMs);
		Context.Figures->SetNumberField("segments", Measurement.Segments);
		Context.Figures->SetNumberField("comparedSeconds", Measurement.OverlapSeconds);
		const double Share = Sent > 0 ? static_cast<double>(Received) / static_cast<double>(Sent) : 0.0;
		// Tested after the measurement, so correlation and latency are in the summary even when
		// loss fails the run. Sent can be zero or negative for a window that is empty or inverted;
		// both fail here.
		if (Sent <= 0 || Share < MinReceivedShare)
		{
			Context.Error = "only " + std::to_string(Received) + " of " + std::to_string(Sent) + " voice packets arrived";
			return EClientStepStatus::Failed;
		}
		if (Measurement.EnvelopeCorrelation < MinEnvelopeCorrelation)
		{
			Context.Error = "the played voice does not follow the spoken one (envelope correlation " +
				std::to_string(Measurement.EnvelopeCorrelation) + ")";
			return EClientStepStatus::Failed;
		}
		return EClientStepStatus::Succeeded;
	}

	// Packets the bot sent between two wall times, from its log of [unix seconds, packets sent so far].
	static int64 CountSent(const FJsonArray& Log, double From, double To)
	{
		// Before is the total at the last entry ahead of From, Last the total at the last entry up
		// to To; -1 means no such entry. For entries (10.0, 5), (10.1, 7), (10.5, 15), (11.0, 25)
		// and the window 10.2 to 10.6 they end as 7 and 15, giving 8 packets.
		double Before = -1.0;
		double Last = -1.0;
		for (const std::shared_ptr<FJsonValue>& Entry : Log)
		{
			const FJsonArray* Pair = nullptr;
			if (!Entry || !Entry->TryGetArray(Pair) || Pair->size() != 2)
			{
				continue;
			}
			double Time = 0.0;
			double Count = 0.0;
			if (!(*Pair)[0]->TryGetNumber(Time) || !(*Pair)[1]->TryGetNumber(Count))
			{
				continue;
			}
			if (Time < From)
			{
				Before = Count;
			}
			if (Time <= To)
			{
				Last = Count;
			}
		}
		if (Last < 0.0)
		{
			return 0;
		}
		// With no entry ahead of From, counting starts at zero, so Last is the whole answer.
		return static_cast<int64>(Last - std::max(Before, 0.0));
	}

	bool bBot = false;
	UVoiceChatWorldSubsystem* Voice = nullptr;
	UVoiceChatServiceSubsystem* Service = nullptr;
	// Bot.
	double SpeakSeconds = 20.0;
	std::string ReferencePath;
	FWavFileWriter Reference;
	FDelegateHandle ReferenceBinding;
	int64 Chunks = 0;
	int64 CaptureStartUnixNs = 0;
	int64 LastLoggedSent = 0;
	FJsonArray SendLog;
	bool bFinished = false;
	double SpeakEndUnix = 0.0;
	// Main client.
	std::string RecordingPath;
	// Wall time of each received-audio broadcast, in order of arrival.
	std::vector<double> Arrivals;
	double ListenStartUnix = 0.0;
	double LastPeerPoll = -1.0;
};
} // namespace

REGISTER_CLIENT_STEP(FVoiceStep, 150)

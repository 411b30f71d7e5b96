/*
 * Follows an audio device change from the registry to the voice subsystem. A state set on another
 * thread becomes work for the game thread, so the tests report a change, pump, and only then read
 * the broadcasts. The later tests mostly call the subsystem's reactions directly and move its
 * half-second restart delay with Tick; the last one joins both halves. The registry is reached
 * through a global Get, so the tests that report to it use device ids of their own.
 */
#include "Audio/VoiceChat/AudioDeviceNotificationClient.h"
#include "Audio/VoiceChat/WindowsAudioDeviceMonitor.h"
#include "AudioCapture.h"
#include "AudioDeviceRegistry.h"
#include "Tasks/TaskTestHelpers.h"
#include "VoiceTestWorld.h"

#include <gtest/gtest.h>

#include <thread>

using VoiceTest::FVoiceTestWorld;

namespace
{
// Stands in for a microphone: it opens and starts successfully but drops the callback it is given,
// so capture counts as running while no sample ever arrives.
class FSilentCaptureSource final : public IAudioCaptureSource
{
public:
	bool Open() override { return true; }
	FAudioStreamFormat GetFormat() const override { return FAudioStreamFormat{48000, 1}; }
	bool Start(FAudioSampleCallback Callback) override { return bRunning = true; }
	void Stop() override { bRunning = false; }
	bool IsRunning() const override { return bRunning; }
	std::string Describe() const override { return "silent"; }

private:
	bool bRunning = false;
};

struct FDeviceEvents
{
	std::vector<std::string> Connected;
	std::vector<std::string> Disconnected;
};

// The registry's state changes as a sound system reports them: from a thread of its own.
void ReportFromAnotherThread(const std::string& DeviceId, uint32 State)
{
	// The lambda captures the parameters by reference, which holds because join waits for the
	// thread before they go out of scope. It also means the registry has taken the new state when
	// this function returns.
	std::thread([&]() {
		FAudioDeviceRegistry::Get().SetDeviceState(FAudioDeviceInfo{DeviceId, "Headset " + DeviceId, EAudioDeviceFlow::Capture, false},
			State);
	}).join();
}

// Broadcasts are delivered on the game thread, so counts read after a report but before this call
// would still be the old ones.
void Pump()
{
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(2.0);
}

TEST(AudioDeviceMonitor, StateChangesReachTheGameThreadAsConnectAndDisconnect)
{
	FVoiceTestWorld Test;
	AWindowsAudioDeviceMonitor* Monitor = Test.Voice->GetAudioDeviceMonitor();
	ASSERT_NE(Monitor, nullptr);
	EXPECT_TRUE(Monitor->IsMonitoring());
	FDeviceEvents Events;
	Monitor->OnAudioDeviceConnected.AddLambda([&Events](const std::string& Id) { Events.Connected.push_back(Id); });
	Monitor->OnAudioDeviceDisconnected.AddLambda([&Events](const std::string& Id) { Events.Disconnected.push_back(Id); });

	// Connected and Disconnected are running totals since the listeners were added, not counts for
	// the single step, so the order of the cases matters. DISABLED leaves the totals at 1 and 1;
	// NOTPRESENT then raises only Disconnected, to 2.
	struct FCase
	{
		uint32 State;
		size_t Connected;
		size_t Disconnected;
	};
	// Unplugged, back, disabled in the settings (nothing), gone, back: one broadcast per change that matters.
	const FCase Cases[] = {{DEVICE_STATE_UNPLUGGED, 0, 1}, {DEVICE_STATE_ACTIVE, 1, 1}, {DEVICE_STATE_DISABLED, 1, 1},
		{DEVICE_STATE_NOTPRESENT, 1, 2}, {DEVICE_STATE_ACTIVE, 2, 2}};
	for (const FCase& Case : Cases)
	{
		ReportFromAnotherThread("monitor-test-headset", Case.State);
		Pump();
		EXPECT_EQ(Events.Connected.size(), Case.Connected) << Case.State;
		EXPECT_EQ(Events.Disconnected.size(), Case.Disconnected) << Case.State;
	}
	EXPECT_EQ(Events.Disconnected.front(), "monitor-test-headset");

	// Starting twice registers once: one more change still gives one broadcast.
	Monitor->InitializeAudioDeviceMonitoring();
	ReportFromAnotherThread("monitor-test-headset", DEVICE_STATE_UNPLUGGED);
	Pump();
	// The loop ended at 2 disconnections; a second registration would have made this 4.
	EXPECT_EQ(Events.Disconnected.size(), 3u);

	Monitor->ShutdownAudioDeviceMonitoring();
	EXPECT_FALSE(Monitor->IsMonitoring());
	// Unplugged to active would be a reconnection if the monitor still listened, so Connected
	// staying at 2 shows that shutdown unregistered it.
	ReportFromAnotherThread("monitor-test-headset", DEVICE_STATE_ACTIVE);
	Pump();
	EXPECT_EQ(Events.Connected.size(), 2u);
	// The headset was just reported active, yet a monitor that has shut down lists nothing.
	EXPECT_TRUE(Monitor->GetAvailableAudioDevices(false).empty());
}

TEST(AudioDeviceMonitor, ListsTheFriendlyNamesOfActiveDevicesOfOneDirection)
{
	FVoiceTestWorld Test;
	AWindowsAudioDeviceMonitor* Monitor = Test.Voice->GetAudioDeviceMonitor();
	FAudioDeviceRegistry& Registry = FAudioDeviceRegistry::Get();
	Registry.SetDeviceState(FAudioDeviceInfo{"list-test-mic", "List Test Microphone", EAudioDeviceFlow::Capture, false},
		DEVICE_STATE_ACTIVE);
	Registry.SetDeviceState(FAudioDeviceInfo{"list-test-speakers", "List Test Speakers", EAudioDeviceFlow::Render, false},
		DEVICE_STATE_ACTIVE);
	// Right direction but not active, so only the state filter can keep this one out of the
	// inputs.
	Registry.SetDeviceState(FAudioDeviceInfo{"list-test-old-mic", "List Test Old Microphone", EAudioDeviceFlow::Capture, false},
		DEVICE_STATE_UNPLUGGED);
	Pump();
	// The argument picks the direction: false lists capture devices, true lists render devices.
	const std::vector<std::string> Inputs = Monitor->GetAvailableAudioDevices(false);
	const std::vector<std::string> Outputs = Monitor->GetAvailableAudioDevices(true);
	auto Has = [](const std::vector<std::string>& Names, const std::string& Name) {
		return std::find(Names.begin(), Names.end(), Name) != Names.end();
	};
	EXPECT_TRUE(Has(Inputs, "List Test Microphone"));
	EXPECT_FALSE(Has(Inputs, "List Test Speakers"));
	EXPECT_FALSE(Has(Inputs, "List Test Old Microphone"));
	EXPECT_TRUE(Has(Outputs, "List Test Speakers"));
	EXPECT_FALSE(Has(Outputs, "List Test Microphone"));
}

TEST(AudioDeviceMonitor, NotificationClientFollowsTheReferenceRules)
{
	// Made with plain new and never deleted here, because the last Release deletes it. The null
	// monitor stands for one that is gone.
	auto* Client = new FAudioDeviceNotificationClient(nullptr);
	void* Interface = nullptr;
	EXPECT_EQ(Client->QueryInterface(IID_IMMNotificationClient, &Interface), S_OK);
	EXPECT_EQ(Interface, static_cast<IMMNotificationClient*>(Client));
	EXPECT_EQ(Client->QueryInterface(IID_IUnknown, &Interface), S_OK);
	// A non-null value beforehand, so that the null found afterwards proves the refused query
	// cleared it.
	Interface = reinterpret_cast<void*>(1);
	// Neither this refused query nor the one with a null out pointer adds a reference; the count
	// stays 3 and AddRef below returns 4.
	EXPECT_EQ(Client->QueryInterface(IID_IMMDeviceEnumerator, &Interface), E_NOINTERFACE);
	EXPECT_EQ(Interface, nullptr);
	EXPECT_EQ(Client->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
	// One reference from creation, two from the queries.
	EXPECT_EQ(Client->AddRef(), 4u);
	EXPECT_EQ(Client->Release(), 3u);
	// A notification for a monitor that is gone is dropped, but answered.
	const std::u16string Id = u"gone";
	EXPECT_EQ(Client->OnDeviceStateChanged(Id.c_str(), DEVICE_STATE_ACTIVE), S_OK);
	// The notification is dropped before a task is queued, so nothing is left to run later.
	EXPECT_EQ(FTaskGraphInterface::Get().GetNumPendingGameThreadTasks(), 0);
	EXPECT_EQ(Client->Release(), 2u);
	EXPECT_EQ(Client->Release(), 1u);
	EXPECT_EQ(Client->Release(), 0u); // deleted here; the sanitizer builds check it
}

// ---- the voice subsystem's reactions ----

void StartVoice(FVoiceTestWorld& Test)
{
	// Set before StartVoiceChat, so that the start already uses the silent source.
	Test.Voice->SetCaptureSourceFactory([]() { return std::make_unique<FSilentCaptureSource>(); });
	Test.Voice->StartVoiceChat();
	ASSERT_TRUE(Test.Voice->IsCapturing());
}

TEST(VoiceDeviceReactions, AReconnectionRestartsCaptureHalfASecondLater)
{
	FVoiceTestWorld Test;
	StartVoice(Test);
	Test.Voice->HandleAudioDeviceConnection("mic");
	// Capture and its device go at once, while IsVoiceChatRunning keeps the user's wish to talk;
	// the delayed restart relies on that wish.
	EXPECT_FALSE(Test.Voice->IsCapturing());
	EXPECT_EQ(Test.Voice->GetAudioCaptureDevice(), nullptr);
	EXPECT_TRUE(Test.Voice->IsVoiceChatRunning());
	// 0.4 s is still inside the half-second delay; the next 0.2 s brings the total to 0.6 s and
	// past it.
	Test.Tick(0.4f);
	EXPECT_FALSE(Test.Voice->IsCapturing());
	Test.Tick(0.2f);
	EXPECT_TRUE(Test.Voice->IsCapturing());
	EXPECT_TRUE(Test.Voice->IsSendLoopRunning());
	ASSERT_NE(Test.Voice->GetAudioCaptureDevice(), nullptr);
	EXPECT_TRUE(Test.Voice->GetAudioCaptureDevice()->IsCapturingAudio());
	Test.Voice->StopVoiceChat();
}

TEST(VoiceDeviceReactions, TheUsersStopDuringTheRestartWindowHolds)
{
	FVoiceTestWorld Test;
	StartVoice(Test);
	Test.Voice->HandleAudioDeviceConnection("mic");
	Test.Tick(0.2f);
	Test.Voice->StopVoiceChat();
	EXPECT_FALSE(Test.Voice->IsRestartPending());
	// 1.2 s after the reconnection, well past the delay: a restart left pending would have fired
	// by now.
	Test.Tick(1.0f);
	EXPECT_FALSE(Test.Voice->IsCapturing());
	EXPECT_FALSE(Test.Voice->IsVoiceChatRunning());
}

TEST(VoiceDeviceReactions, AReconnectionWithVoiceOffDoesNothingAndADisconnectionStopsTheMicrophone)
{
	FVoiceTestWorld Test;
	Test.Voice->HandleAudioDeviceConnection("mic");
	EXPECT_FALSE(Test.Voice->IsRestartPending());
	Test.Tick(1.0f);
	EXPECT_FALSE(Test.Voice->IsCapturing());

	StartVoice(Test);
	Test.Voice->HandleAudioDeviceDisconnection("mic");
	EXPECT_FALSE(Test.Voice->IsCapturing());
	EXPECT_FALSE(Test.Voice->IsSendLoopRunning());
	EXPECT_EQ(Test.Voice->GetAudioCaptureDevice(), nullptr);
	// The user still wants to talk: the device coming back brings the microphone back.
	EXPECT_TRUE(Test.Voice->IsVoiceChatRunning());
	Test.Voice->HandleAudioDeviceConnection("mic");
	Test.Tick(0.6f);
	EXPECT_TRUE(Test.Voice->IsCapturing());
	Test.Voice->StopVoiceChat();
}

// Through the whole chain: a device state reported on another thread reaches the subsystem's reaction.
TEST(VoiceDeviceReactions, AnUnpluggedDeviceStopsCaptureThroughTheMonitor)
{
	FVoiceTestWorld Test;
	StartVoice(Test);
	ReportFromAnotherThread("reaction-test-mic", DEVICE_STATE_ACTIVE);
	Pump();
	// The device's arrival can itself restart capture, so the delay has to pass first. Otherwise
	// the stopped capture checked below could come from the restart instead of the unplugging.
	Test.Tick(0.6f);
	ASSERT_TRUE(Test.Voice->IsCapturing());
	ReportFromAnotherThread("reaction-test-mic", DEVICE_STATE_UNPLUGGED);
	Pump();
	EXPECT_FALSE(Test.Voice->IsCapturing());
	Test.Voice->StopVoiceChat();
}
} // namespace

// Watches the audio endpoints through the device enumerator and tells the game thread when a device becomes
// active or goes away; lists the friendly names of the active input or output devices for the content. Spawned by
// the voice-chat world subsystem. Game thread (notifications arrive on the enumerator's thread and are handed over).
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "GameFramework/Actor.h"

#include <string>
#include <vector>

class FAudioDeviceNotificationClient;
class IMMDeviceEnumerator;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnAudioDeviceConnected, const std::string&, DeviceId);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FOnAudioDeviceDisconnected, const std::string&, DeviceId);

class AWindowsAudioDeviceMonitor : public AActor
{
	GENERATED_CLASS(AWindowsAudioDeviceMonitor, AActor)

public:
	AWindowsAudioDeviceMonitor();

	FOnAudioDeviceConnected OnAudioDeviceConnected;
	FOnAudioDeviceDisconnected OnAudioDeviceDisconnected;

	void InitializeAudioDeviceMonitoring();
	void ShutdownAudioDeviceMonitoring();
	std::vector<std::string> GetAvailableAudioDevices(bool bOutputDevices) const;
	bool IsMonitoring() const { return bIsMonitoring; }

	// The notification client's game-thread task: state 1 connects, 4 and 8 disconnect, others do nothing.
	void HandleDeviceStateChanged(const std::string& DeviceId, uint32 NewState);

	virtual void BeginPlay() override;
	virtual void EndPlay(const EEndPlayReason::Type EndPlayReason) override;
	virtual void BeginDestroy() override;

private:
	FAudioDeviceNotificationClient* NotificationClient = nullptr; // one reference held here
	IMMDeviceEnumerator* DeviceEnumerator = nullptr;
	bool bIsMonitoring = false;
};

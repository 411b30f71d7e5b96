/*
 * Turns frames received from the server into calls to registered handlers. ParseMessage takes over
 * the frame buffer, copies the payload out, gives the buffer back and launches the handler in a
 * background task. HandlersLock guards the handler map and BufferPoolLock the weak link to the
 * pool.
 */
#include "Network/Infrastructure/NetworkMessageParser.h"

#include "Engine/GameInstance.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/RelayFrame.h"
#include "Tasks/Task.h"

IMPLEMENT_CLASS(UNetworkMessageParser);

bool UNetworkMessageParser::IsHandledType(uint8 Type)
{
	switch (static_cast<EMessageType>(Type))
	{
	case EMessageType::ACTOR_UPDATE_NOTIFICATION_UDP:
	case EMessageType::CLIENT_AUDIO_NOTIFICATION_UDP:
	case EMessageType::EVENT_NOTIFICATION_UDP:
	case EMessageType::VOXEL_UPDATE_RESPONSE_UDP:
	case EMessageType::VOXEL_UPDATE_NOTIFICATION_UDP: return true;
	default: return false;
	}
}

void UNetworkMessageParser::PostSubsystemInit()
{
	SetBufferPool(UGameInstance::GetSubsystem<UMessageBufferPoolSubsystem>(GetGameInstance()));
}

void UNetworkMessageParser::Deinitialize()
{
	{
		FWriteScopeLock Lock(HandlersLock);
		Handlers.clear();
	}
	Super::Deinitialize();
}

void UNetworkMessageParser::SetBufferPool(UMessageBufferPoolSubsystem* InBufferPool)
{
	FScopeLock Lock(&BufferPoolLock);
	BufferPoolSubsystem = InBufferPool;
}

// Refuses types that ParseMessage would drop anyway. A second registration for a type replaces the
// first.
bool UNetworkMessageParser::RegisterMessageHandler(EMessageType Type, UObject* Owner, FNetworkMessageHandler Handler)
{
	if (!IsHandledType(static_cast<uint8>(Type)) || Owner == nullptr || !Handler)
	{
		return false;
	}
	FWriteScopeLock Lock(HandlersLock);
	Handlers[static_cast<uint8>(Type)] =
		FHandlerEntry{FWeakObjectPtr(Owner), std::make_shared<const FNetworkMessageHandler>(std::move(Handler))};
	return true;
}

void UNetworkMessageParser::UnregisterMessageHandlers(const UObject* Owner)
{
	FWriteScopeLock Lock(HandlersLock);
	std::erase_if(Handlers, [Owner](const auto& Pair) { return Pair.second.Owner.HasSameObject(Owner); });
}

// The strong pointer keeps the pool alive while the caller uses it. Null means that there is no
// pool at all.
TStrongObjectPtr<UMessageBufferPoolSubsystem> UNetworkMessageParser::FindBufferPool() const
{
	FScopeLock Lock(&BufferPoolLock);
	if (TStrongObjectPtr<UMessageBufferPoolSubsystem> Pool = BufferPoolSubsystem.Pin())
	{
		return Pool;
	}
	// Never set, or set to a pool that is gone: the game instance may still have one.
	BufferPoolSubsystem = UGameInstance::GetSubsystem<UMessageBufferPoolSubsystem>(GetGameInstance());
	return BufferPoolSubsystem.Pin();
}

// Takes ownership of Message, which must come from the pool or from new; the reference is dead
// after the call on every path. Each frame gets its own task, so handlers may overlap and finish
// in a different order from arrival.
void UNetworkMessageParser::ParseMessage(std::vector<uint8>& Message) const
{
	const TStrongObjectPtr<UMessageBufferPoolSubsystem> Pool = FindBufferPool();
	auto GiveBack = [&Pool, &Message]() {
		if (Pool)
		{
			Pool->ReleaseBuffer(&Message);
		}
		else
		{
			delete &Message;
		}
	};

	const std::optional<FRelayFrame::FServerFrameView> Frame = FRelayFrame::ParseServerFrame(Message);
	if (!Frame)
	{
		GiveBack();
		return;
	}
	const uint8 Type = Frame->MessageType;
	// Copied before the buffer goes back, because from then on another thread may acquire and
	// clear it.
	std::vector<uint8> Payload(Frame->Payload.begin(), Frame->Payload.end());
	GiveBack();

	if (!IsHandledType(Type))
	{
		return;
	}
	FHandlerEntry Entry;
	{
		FReadScopeLock Lock(HandlersLock);
		const auto Found = Handlers.find(Type);
		if (Found == Handlers.end())
		{
			return;
		}
		// Copied so that neither the launch nor the handler needs the lock.
		Entry = Found->second;
	}
	UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[Entry = std::move(Entry), Payload = std::move(Payload)]() {
			const TStrongObjectPtr<UObject> Owner = Entry.Owner.Pin();
			if (!Owner)
			{
				return;
			}
			(*Entry.Handler)(Payload);
		},
		UE::Tasks::ETaskPriority::BackgroundNormal);
}

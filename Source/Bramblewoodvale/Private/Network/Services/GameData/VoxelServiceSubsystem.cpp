/*
 * Requests voxel lists over GraphQL, sends single voxel updates over UDP, and passes on the
 * answers to both. A parsed voxel list goes directly to the chunk data receiver, on the thread
 * that runs the handler. UDP responses and notifications are decoded in their handlers and then
 * broadcast on the game thread. PostSubsystemInit has to run before any request, and Deinitialize
 * unregisters from both sources because their handlers hold a raw pointer to this object.
 */
#include "Network/Services/GameData/VoxelServiceSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Containers/OrderedMap.h"
#include "Engine/GameInstance.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/MessageType.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Network/Services/GameData/VoxelListParser.h"
#include "Network/Services/GameData/VoxelMessages.h"
#include "Voxels/Core/VoxelListReceiver.h"

#include <fmt/format.h>

IMPLEMENT_CLASS(UVoxelServiceSubsystem);

DEFINE_LOG_CATEGORY_STATIC(LogVoxelService, Log, All);

UVoxelServiceSubsystem::UVoxelServiceSubsystem() = default;

void UVoxelServiceSubsystem::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	if (!GameInstance)
	{
		return;
	}
	GameSessionSubsystem = GameInstance->GetSubsystem<UGameSessionSubsystem>();
	UDPSubsystem = GameInstance->GetSubsystem<UUDPSubsystem>();
	VoxelListReceiver = IVoxelListReceiver::FindIn(GameInstance);
	UGraphQLService* GraphQL = GameInstance->GetSubsystem<UGraphQLService>();
	// Kept as a weak pointer, so that requests and Deinitialize can tell whether the service still
	// exists.
	GraphQLService = GraphQL;
	if (GraphQL)
	{
		GraphQL->RegisterResponseHandler(EQueryResponseType::VoxelList, this,
			[this](const std::shared_ptr<FJsonObject>& Response) { HandleVoxelListResponse(Response); });
	}
	UNetworkMessageParser* Parser = GameInstance->GetSubsystem<UNetworkMessageParser>();
	MessageParser = Parser;
	if (Parser)
	{
		// Both UDP handlers are registered under this object, so one unregister call removes the
		// pair.
		Parser->RegisterMessageHandler(EMessageType::VOXEL_UPDATE_RESPONSE_UDP, this,
			[this](const std::vector<uint8>& Payload) { HandleVoxelUpdateResponse(Payload); });
		Parser->RegisterMessageHandler(EMessageType::VOXEL_UPDATE_NOTIFICATION_UDP, this,
			[this](const std::vector<uint8>& Payload) { HandleVoxelUpdateNotification(Payload); });
	}
}

void UVoxelServiceSubsystem::SetChunkDataReceiver(UObject* Owner, IChunkDataReceiver* Receiver)
{
	ChunkDataReceiverOwner = Owner;
	// Clearing the owner clears the receiver too, so a raw pointer is never stored without an
	// object to vouch for its lifetime.
	ChunkDataReceiver.store(Owner ? Receiver : nullptr);
}

void UVoxelServiceSubsystem::Deinitialize()
{
	// The two sources are pinned separately, because either may already be gone while the other
	// still holds handlers.
	if (TStrongObjectPtr<UGraphQLService> GraphQL = GraphQLService.Pin())
	{
		GraphQL->UnregisterResponseHandlers(this);
	}
	if (TStrongObjectPtr<UNetworkMessageParser> Parser = MessageParser.Pin())
	{
		Parser->UnregisterMessageHandlers(this);
	}
	Super::Deinitialize();
}

void UVoxelServiceSubsystem::SendVoxelListRequest(int64 X, int64 Y, int64 Z, int32 UnixTimestamp)
{
	TStrongObjectPtr<UGraphQLService> GraphQL = GraphQLService.Pin();
	if (!GraphQL)
	{
		return;
	}
	TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	TOrderedMap<std::string, std::string> Variables;
	// Map id 0 is sent when there is no session; the request is not held back.
	Variables.Add("mapId", fmt::format("{}", Session ? Session->GetMapID() : 0));
	Variables.Add("x", fmt::format("{}", X));
	Variables.Add("y", fmt::format("{}", Y));
	Variables.Add("z", fmt::format("{}", Z));
	GraphQL->ExecuteQueryByID(EGraphQLQuery::VoxelList, Variables, true, false);
}

bool UVoxelServiceSubsystem::SendVoxelStateUpdateRequest(const int64 Cx, const int64 Cy, const int64 Cz, const int32 Vx, const int32 Vy,
	const int32 Vz, const uint8 VoxelType, const FVoxelState VoxelState, const bool bSendState)
{
	TStrongObjectPtr<UUDPSubsystem> Transport = UDPSubsystem.Pin();
	if (!Transport)
	{
		return false;
	}
	// The result says only whether the message was queued. The answer arrives later through
	// HandleVoxelUpdateResponse.
	return Transport->QueueOutgoingMessage(EMessageType::VOXEL_UPDATE_REQUEST_UDP,
		FVoxelMessages::EncodeUpdateRequest(Cx, Cy, Cz, Vx, Vy, Vz, VoxelType, VoxelState, bSendState));
}

// Failure and success take different routes. A null response is reported to the VoxelListReceiver
// found at startup, with zero coordinates and an empty list, while parsed data goes to the
// receiver set by SetChunkDataReceiver. An answer that arrives but does not parse is dropped
// without telling either.
void UVoxelServiceSubsystem::HandleVoxelListResponse(const std::shared_ptr<FJsonObject>& Response)
{
	if (!Response)
	{
		if (TStrongObjectPtr<UObject> Owner = VoxelListReceiver.Pin())
		{
			// The weak pointer holds a plain UObject, so the interface has to be recovered by a
			// cast, which gives null if the object does not implement it.
			if (IVoxelListReceiver* Receiver = dynamic_cast<IVoxelListReceiver*>(Owner.Get()))
			{
				Receiver->OnVoxelListReceived(false, 0, 0, 0, {});
			}
		}
		return;
	}
	FChunkDataContainer Container;
	if (!FVoxelListParser::ParseVoxelList(Response, Container))
	{
		return;
	}
	// Holding the owner for the rest of the function keeps the receiver alive during its callback.
	const TStrongObjectPtr<UObject> ReceiverOwner = ChunkDataReceiverOwner.Pin();
	if (IChunkDataReceiver* Receiver = ReceiverOwner ? ChunkDataReceiver.load() : nullptr)
	{
		const FInt64Vector Coordinate = Container.ChunkCoordinate;
		Receiver->OnVoxelListDataReceived(true, Coordinate, Container);
	}
}

void UVoxelServiceSubsystem::HandleVoxelUpdateResponse(const std::vector<uint8>& Payload)
{
	FVoxelUpdateResponseMessage Message;
	// Too short a payload or a voxel index above 15 ends here, so listeners only see indices from
	// 0 to 15.
	if (!FVoxelMessages::DecodeUpdateResponse(Payload.data(), Payload.size(), Message))
	{
		UE_LOG(LogVoxelService, Verbose, "Dropped a voxel update response of %d bytes", static_cast<int32>(Payload.size()));
		return;
	}
	TWeakObjectPtr<UVoxelServiceSubsystem> WeakThis(this);
	// Message is captured by value, as both it and the payload are gone once the handler returns.
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Message] {
		if (UVoxelServiceSubsystem* Service = WeakThis.Get())
		{
			Service->OnVoxelUpdateResponse.Broadcast(Message.ChunkX, Message.ChunkY, Message.ChunkZ, Message.Vx, Message.Vy, Message.Vz);
		}
	});
}

void UVoxelServiceSubsystem::HandleVoxelUpdateNotification(const std::vector<uint8>& Payload)
{
	FVoxelUpdateNotificationMessage Message;
	if (!FVoxelMessages::DecodeUpdateNotification(Payload.data(), Payload.size(), Message))
	{
		UE_LOG(LogVoxelService, Verbose, "Dropped a voxel update notification of %d bytes", static_cast<int32>(Payload.size()));
		return;
	}
	TWeakObjectPtr<UVoxelServiceSubsystem> WeakThis(this);
	AsyncTask(ENamedThreads::GameThread, [WeakThis, Message] {
		if (UVoxelServiceSubsystem* Service = WeakThis.Get())
		{
			// The flag goes along with the state because a message without one still yields a
			// default FVoxelState, which listeners could not tell from a state that was sent.
			Service->OnNewVoxelUpdateNotification.Broadcast(Message.Cx, Message.Cy, Message.Cz, Message.Vx, Message.Vy, Message.Vz,
				Message.VoxelType, Message.VoxelState, Message.bHasState);
		}
	});
}

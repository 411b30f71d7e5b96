/*
 * Sends chunk queries and voxel updates to the GraphQL service and routes the answers back into
 * the game. PostSubsystemInit must run first: it looks up the services and registers the two
 * response handlers, and a request made without a GraphQL service returns silently. A distance
 * answer is parsed and handed straight to the registered receiver on the thread that runs the
 * handler. An update answer is posted to the game thread and broadcast there. Deinitialize removes
 * the handlers, because they hold a raw pointer to this object.
 */
#include "Network/Services/GameData/ChunkServiceSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Containers/OrderedMap.h"
#include "Engine/GameInstance.h"
#include "Misc/Base64.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "Network/Services/GameData/ChunkServiceParser.h"
#include "Voxels/Core/VoxelListReceiver.h"

#include <fmt/format.h>

IMPLEMENT_CLASS(UChunkServiceSubsystem);

UChunkServiceSubsystem::UChunkServiceSubsystem() = default;

void UChunkServiceSubsystem::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	if (!GameInstance)
	{
		return;
	}
	UGraphQLService* GraphQL = GameInstance->GetSubsystem<UGraphQLService>();
	GraphQLService = GraphQL;
	GameSessionSubsystem = GameInstance->GetSubsystem<UGameSessionSubsystem>();
	CDNServiceSubsystem = GameInstance->GetSubsystem<UCDNServiceSubsystem>();
	VoxelListReceiver = IVoxelListReceiver::FindIn(GameInstance);
	if (GraphQL)
	{
		// The lambdas capture a plain this, so they must not outlive the object. Passing this as
		// the owner is what lets Deinitialize remove both with one call.
		GraphQL->RegisterResponseHandler(EQueryResponseType::GetChunkByDistance, this,
			[this](const std::shared_ptr<FJsonObject>& Response) { HandleChunksByDistanceResponse(Response); });
		GraphQL->RegisterResponseHandler(EQueryResponseType::UpdateChunk, this,
			[this](const std::shared_ptr<FJsonObject>& Response) { HandleUpdateChunkResponse(Response); });
	}
}

void UChunkServiceSubsystem::SetChunkDataReceiver(UObject* Owner, IChunkDataReceiver* Receiver)
{
	ChunkDataReceiverOwner = Owner;
	// A null owner also clears the receiver, since the raw interface pointer is used only while
	// its owner can be pinned.
	ChunkDataReceiver.store(Owner ? Receiver : nullptr);
}

void UChunkServiceSubsystem::Deinitialize()
{
	if (TStrongObjectPtr<UGraphQLService> GraphQL = GraphQLService.Pin())
	{
		GraphQL->UnregisterResponseHandlers(this);
	}
	Super::Deinitialize();
}

void UChunkServiceSubsystem::GetChunkByDistance(int64 X, int64 Y, int64 Z, int32 MaxDistance, int32 Limit, int32 Skip)
{
	TStrongObjectPtr<UGraphQLService> GraphQL = GraphQLService.Pin();
	if (!GraphQL)
	{
		return;
	}
	TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	// Without a session the request still goes out, with map id 0.
	const int64 MapID = Session ? Session->GetMapID() : 0;
	TOrderedMap<std::string, std::string> Variables;
	Variables.Add("input.mapId", fmt::format("{}", MapID));
	Variables.Add("input.centerCoordinate.x", fmt::format("{}", X));
	Variables.Add("input.centerCoordinate.y", fmt::format("{}", Y));
	Variables.Add("input.centerCoordinate.z", fmt::format("{}", Z));
	Variables.Add("input.maxDistance", fmt::format("{}", MaxDistance));
	Variables.Add("input.limit", fmt::format("{}", Limit));
	Variables.Add("input.skip", fmt::format("{}", Skip));
	GraphQL->ExecuteQueryByID(EGraphQLQuery::GetChunkByDistance, Variables, true, true);
}

void UChunkServiceSubsystem::UpdateChunk(int64 X, int64 Y, int64 Z, const std::vector<uint8>& Voxels)
{
	TStrongObjectPtr<UGraphQLService> GraphQL = GraphQLService.Pin();
	if (!GraphQL)
	{
		return;
	}
	TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	const int64 MapID = Session ? Session->GetMapID() : 0;
	TOrderedMap<std::string, std::string> Variables;
	Variables.Add("mapId", fmt::format("{}", MapID));
	Variables.Add("x", fmt::format("{}", X));
	Variables.Add("y", fmt::format("{}", Y));
	Variables.Add("z", fmt::format("{}", Z));
	// Query variables are text, so the raw voxel bytes are Base64-encoded.
	Variables.Add("voxels", FBase64::Encode(Voxels));
	GraphQL->ExecuteQueryByID(EGraphQLQuery::UpdateChunk, Variables, true, false);
}

void UChunkServiceSubsystem::HandleChunksByDistanceResponse(const std::shared_ptr<FJsonObject>& Response)
{
	std::vector<FChunkDataContainer> Chunks;
	// An answer that does not parse is dropped: the receiver hears nothing, not even a failure.
	if (!FChunkServiceParser::ParseChunksByDistance(Response, Chunks))
	{
		return;
	}
	// Pin the owner before loading the pointer and hold it through the call, so the receiver
	// cannot be destroyed while it handles the chunks.
	const TStrongObjectPtr<UObject> ReceiverOwner = ChunkDataReceiverOwner.Pin();
	if (IChunkDataReceiver* Receiver = ReceiverOwner ? ChunkDataReceiver.load() : nullptr)
	{
		Receiver->OnGetChunkDataReceived(true, Chunks);
	}
}

void UChunkServiceSubsystem::HandleUpdateChunkResponse(const std::shared_ptr<FJsonObject>& Response)
{
	bool bSuccess = false;
	int64 X = 0;
	int64 Y = 0;
	int64 Z = 0;
	// A null response is broadcast as a failure at coordinate (0, 0, 0), while a response that
	// does not parse ends here without a broadcast. Listeners should therefore check the flag
	// before they use the coordinates.
	if (Response)
	{
		if (!FChunkServiceParser::ParseUpdateChunk(Response, X, Y, Z))
		{
			return;
		}
		bSuccess = true;
	}
	// The task may run after this object is gone, so it holds a weak pointer and does nothing if
	// that no longer resolves.
	TWeakObjectPtr<UChunkServiceSubsystem> WeakThis(this);
	AsyncTask(ENamedThreads::GameThread, [WeakThis, bSuccess, X, Y, Z] {
		if (UChunkServiceSubsystem* Service = WeakThis.Get())
		{
			Service->OnChunkUpdated.Broadcast(bSuccess, X, Y, Z);
		}
	});
}

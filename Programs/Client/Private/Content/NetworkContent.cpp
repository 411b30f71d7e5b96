/*
 * Connects the network services to the chosen backend and then reports the local player to the
 * relay. Wire picks the environment, applies the flag overrides, hands out the endpoints and
 * session values, and registers the transport delegates. When the transport reports that its
 * endpoint is set, the delegate starts silence monitoring and a repeating timer. Each timer tick
 * builds a fresh actor state from the first player's pawn and passes it to the actor service.
 */
#include "Content/NetworkContent.h"

#include "Content/EnvironmentDefinitionAsset.h"

#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "GameFramework/Character.h"
#include "GameFramework/Controller.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "Misc/Guid.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Network/Services/GameData/ActorServiceSubsystem.h"
#include "Network/Services/GameData/CDNServiceSubsystem.h"
#include "TimerManager.h"
#include "Voxels/Core/ChunkSpace.h"
#include "Voxels/Core/VoxelWorldSubsystem.h"

DEFINE_LOG_CATEGORY_STATIC(LogNetworkContent, Log, All);

REGISTER_CLIENT_FLAG(Environment, "environment", EClientFlagValue::String, "NAME",
	"which backend: Local (default), Development or Production")
REGISTER_CLIENT_FLAG(GraphqlEndpoint, "graphql-endpoint", EClientFlagValue::String, "URL",
	"the GraphQL server, in place of the environment's (http:// or https://)")
REGISTER_CLIENT_FLAG(CdnEndpoint, "cdn-endpoint", EClientFlagValue::String, "URL", "the chunk-file server, in place of the environment's")

FNetworkContent& FNetworkContent::Get()
{
	static FNetworkContent Instance;
	return Instance;
}

// Each failure returns early with OutError filled, before the delegates are registered, so Wire
// can be called again after a failure. A repeated call applies the flags anew and also gives the
// session a new player id.
bool FNetworkContent::Wire(UGameInstance* InGameInstance, UWorld* InWorld, const FClientFlags& Flags, std::string& OutError)
{
	GameInstance = InGameInstance;
	World = InWorld;
	UEnvironmentSelector* Selector = UGameInstance::GetSubsystem<UEnvironmentSelector>(InGameInstance);
	UGraphQLService* GraphQL = UGameInstance::GetSubsystem<UGraphQLService>(InGameInstance);
	UGameSessionSubsystem* Session = UGameInstance::GetSubsystem<UGameSessionSubsystem>(InGameInstance);
	UUDPSubsystem* UDP = UGameInstance::GetSubsystem<UUDPSubsystem>(InGameInstance);
	if (Selector == nullptr || GraphQL == nullptr || Session == nullptr || UDP == nullptr)
	{
		OutError = "a network service is missing";
		return false;
	}

	const std::string EnvironmentName = Flags.GetString("environment", "Local");
	const std::optional<EEnvironment> Chosen = UEnvironmentDefinitionAsset::ParseEnvironment(EnvironmentName);
	if (!Chosen)
	{
		OutError = "unknown environment '" + EnvironmentName + "'";
		return false;
	}
	std::optional<FEnvironmentDefinition> Definition = UEnvironmentDefinitionAsset::Load(*Chosen);
	if (!Definition)
	{
		OutError = std::string("no environment definition for ") + UEnvironmentDefinitionAsset::LexToString(*Chosen);
		return false;
	}
	// The overrides change only the loaded copy, one field each, so an endpoint without a flag
	// keeps the environment's value.
	if (const std::optional<std::string> Override = Flags.Get("graphql-endpoint"))
	{
		Definition->GraphQl_Endpoint = *Override;
	}
	if (const std::optional<std::string> Override = Flags.Get("cdn-endpoint"))
	{
		Definition->CDN_Endpoint = *Override;
	}
	Environment = *Definition;
	// The selector must receive the environment before the endpoints are read back from it in the
	// next steps.
	Selector->SetCurrentEnvironment(Environment);
	if (!GraphQL->SetEndpoint(Selector->GetGraphQLEndpoint()))
	{
		OutError = "the GraphQL endpoint was refused";
		return false;
	}
	// Unlike the four services checked at the top, a missing content-delivery service does not
	// fail the wiring.
	if (UCDNServiceSubsystem* CDN = UGameInstance::GetSubsystem<UCDNServiceSubsystem>(InGameInstance))
	{
		CDN->SetCDNEndpoint(Selector->GetCDNEndpoint());
	}

	Session->SetMapID(DefaultMapID);
	Session->SetUUID(FGuid::NewGuid().ToString());

	// The delegates are added once per process; a second set would start replication twice and
	// count each timeout twice.
	if (!bWired)
	{
		bWired = true;
		TWeakObjectPtr<UUDPSubsystem> WeakUDP(UDP);
		UDP->OnUDPEndpointSet.AddLambda([this, WeakUDP](bool bSuccess) {
			// Stored for failure too, so a reader can tell "no answer yet" (unset) from "refused"
			// (false).
			EndpointSetResult = bSuccess;
			if (bSuccess)
			{
				// The delegate holds the transport weakly, because this instance and its handlers
				// do not keep the subsystem alive.
				if (UUDPSubsystem* Transport = WeakUDP.Get())
				{
					Transport->StartTimeoutMonitoring(RelaySilenceSeconds);
				}
				StartPlayerReplication();
			}
		});
		UDP->OnUDPTimeout.AddLambda([this] {
			++RelaySilenceTimeouts;
			UE_LOG(LogNetworkContent, Warning, "The relay sent nothing for %.0f s; its transport is closed", RelaySilenceSeconds);
		});
	}
	UE_LOG(LogNetworkContent, Display, "Environment %s: GraphQL at %s", UEnvironmentDefinitionAsset::LexToString(*Chosen),
		Environment.GraphQl_Endpoint);
	return true;
}

// Does nothing when the world or the game instance is gone, since both are held weakly and the
// delegate may fire late.
void FNetworkContent::StartPlayerReplication()
{
	UWorld* CurrentWorld = World.Get();
	UGameInstance* CurrentGameInstance = GameInstance.Get();
	if (CurrentWorld == nullptr || CurrentGameInstance == nullptr)
	{
		return;
	}
	// Right away, so the relay knows this client, and then at the regular rate.
	SendPlayerState();
	CurrentWorld->GetTimerManager().SetTimer(
		ReplicationTimer, CurrentGameInstance, [this]() { SendPlayerState(); }, ActorUpdateInterval, true);
}

// Reads everything anew on each call, so a pawn that was replaced or lost between two ticks is
// handled without further wiring.
void FNetworkContent::SendPlayerState()
{
	UGameInstance* CurrentGameInstance = GameInstance.Get();
	UWorld* CurrentWorld = World.Get();
	UActorServiceSubsystem* Actors = UGameInstance::GetSubsystem<UActorServiceSubsystem>(CurrentGameInstance);
	UGameSessionSubsystem* Session = UGameInstance::GetSubsystem<UGameSessionSubsystem>(CurrentGameInstance);
	if (Actors == nullptr || Session == nullptr || CurrentWorld == nullptr)
	{
		return;
	}
	FActorState State;
	State.bIsNPC = false;
	FVector Location(0.0, 0.0, 0.0);
	APlayerController* Controller = CurrentWorld->GetFirstPlayerController();
	// Without a controller or pawn the update is still sent, with location (0, 0, 0) and the
	// default rotation and velocity.
	if (APawn* Pawn = Controller != nullptr ? Controller->GetPawn() : nullptr)
	{
		Location = Pawn->GetActorLocation();
		State.Rotation = Pawn->GetActorRotation();
		State.Velocity = Pawn->GetVelocity();
		if (const ACharacter* Character = Cast<ACharacter>(Pawn))
		{
			State.bCrouch = Character->bIsCrouched;
		}
	}
	const UVoxelWorldSubsystem* VoxelWorld = CurrentWorld->GetSubsystem<UVoxelWorldSubsystem>();
	const FInt64Vector Origin = VoxelWorld != nullptr ? VoxelWorld->OriginOffset : FInt64Vector(0, 0, 0);
	// The pawn's location is relative to this client's shifted origin. The chunk is found with
	// that origin and its corner is subtracted with the same one, so the sent pair of chunk and
	// in-chunk position does not depend on how far this client has rebased. Using two different
	// origins would misplace the player for everyone else.
	const FInt64Vector Chunk = FChunkSpace::ChunkAtWorldLocation(Location, Origin);
	State.Position = Location - FChunkSpace::ChunkWorldOrigin(Chunk.X, Chunk.Y, Chunk.Z, Origin);
	Actors->SendActorUpdate(Chunk.X, Chunk.Y, Chunk.Z, Session->GetUUID(), State);
	// Counts updates handed to the actor service, not updates that reached the relay.
	++ActorUpdatesSent;
}

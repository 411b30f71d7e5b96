/*
 * Converts actor states to and from a fixed little-endian byte layout and carries them between
 * game code and the UDP layer. An outgoing state is copied into a background task, which builds
 * the payload and queues it. An incoming payload is decoded in the message handler, and only a
 * valid one is handed to the NPC manager in a further task. The UDP subsystem and the manager are
 * held weakly and pinned inside the tasks, so either may disappear while work is pending.
 * PostSubsystemInit has to run first, because until then no handler is registered and sends have
 * no target.
 */
#include "Network/Services/GameData/ActorServiceSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Player/NonAuthClients/NPC_Manager.h"
#include "Tasks/Task.h"

#include <bit>
#include <cmath>

IMPLEMENT_CLASS(UActorServiceSubsystem);

namespace
{
// Copies the bit pattern without converting the value, so NaN and infinity pass through unchanged;
// rejecting them is left to the decoding side.
void WriteDouble(uint8* Out, double Value)
{
	UFL_Serialization::WriteLittleEndian(Out, std::bit_cast<uint64>(Value), 8);
}

void WriteFloat(uint8* Out, float Value)
{
	UFL_Serialization::WriteLittleEndian(Out, std::bit_cast<uint32>(Value), 4);
}

double ReadDouble(const uint8* In)
{
	return std::bit_cast<double>(UFL_Serialization::ReadLittleEndian(In, 8));
}

float ReadFloat(const uint8* In)
{
	// The reader returns a wider integer, and bit_cast needs equal sizes, hence the narrowing to
	// 32 bits first.
	return std::bit_cast<float>(static_cast<uint32>(UFL_Serialization::ReadLittleEndian(In, 4)));
}

bool IsFiniteVector(const FVector& Vector)
{
	return std::isfinite(Vector.X) && std::isfinite(Vector.Y) && std::isfinite(Vector.Z);
}
} // namespace

// Covers each floating-point field that ReadStateImage fills. A new float or double in the image
// has to be added here too, or a NaN from the network would get past decoding.
bool FActorState::IsFinite() const
{
	return IsFiniteVector(Position) && IsFiniteVector(Velocity) && std::isfinite(Rotation.Pitch) && std::isfinite(Rotation.Yaw) &&
		std::isfinite(Rotation.Roll) && std::isfinite(ObstacleDepth) && std::isfinite(ObstacleHeight);
}

// Out must have room for StateImageSize bytes. The offsets are the wire contract and must match
// ReadStateImage exactly: doubles from 8 to 79, flags from 80 to 85, floats at 88 and 92, single
// bytes from 96 to 99.
void UActorServiceSubsystem::WriteStateImage(const FActorState& State, uint8* Out)
{
	// Bytes 1 to 7, 86 and 87 belong to no field; clearing first gives them a defined value
	// instead of leftover memory.
	std::fill(Out, Out + StateImageSize, uint8(0));
	Out[0] = State.Version;
	WriteDouble(Out + 8, State.Position.X);
	WriteDouble(Out + 16, State.Position.Y);
	WriteDouble(Out + 24, State.Position.Z);
	WriteDouble(Out + 32, State.Rotation.Pitch);
	WriteDouble(Out + 40, State.Rotation.Yaw);
	WriteDouble(Out + 48, State.Rotation.Roll);
	WriteDouble(Out + 56, State.Velocity.X);
	WriteDouble(Out + 64, State.Velocity.Y);
	WriteDouble(Out + 72, State.Velocity.Z);
	Out[80] = State.bIsNPC ? 1 : 0;
	Out[81] = State.bIsFlying ? 1 : 0;
	Out[82] = State.bIsJumping ? 1 : 0;
	Out[83] = State.bIsFalling ? 1 : 0;
	Out[84] = State.bJustLanded ? 1 : 0;
	Out[85] = State.bTraversal ? 1 : 0;
	WriteFloat(Out + 88, State.ObstacleDepth);
	WriteFloat(Out + 92, State.ObstacleHeight);
	Out[96] = static_cast<uint8>(State.ActionType);
	Out[97] = State.bCrouch ? 1 : 0;
	Out[98] = static_cast<uint8>(State.Gait);
	Out[99] = static_cast<uint8>(State.CharacterType);
}

// Mirror of WriteStateImage. It reads without checking length or content, so the caller must
// ensure that the whole image is present and test IsFinite afterwards. For the flags, any nonzero
// byte counts as true.
FActorState UActorServiceSubsystem::ReadStateImage(const uint8* In)
{
	FActorState State;
	State.Version = In[0];
	State.Position = FVector(ReadDouble(In + 8), ReadDouble(In + 16), ReadDouble(In + 24));
	State.Rotation = FRotator(ReadDouble(In + 32), ReadDouble(In + 40), ReadDouble(In + 48));
	State.Velocity = FVector(ReadDouble(In + 56), ReadDouble(In + 64), ReadDouble(In + 72));
	State.bIsNPC = In[80] != 0;
	State.bIsFlying = In[81] != 0;
	State.bIsJumping = In[82] != 0;
	State.bIsFalling = In[83] != 0;
	State.bJustLanded = In[84] != 0;
	State.bTraversal = In[85] != 0;
	State.ObstacleDepth = ReadFloat(In + 88);
	State.ObstacleHeight = ReadFloat(In + 92);
	State.ActionType = static_cast<EActionType>(In[96]);
	State.bCrouch = In[97] != 0;
	State.Gait = static_cast<EGait>(In[98]);
	State.CharacterType = static_cast<ECharacterType>(In[99]);
	return State;
}

// Lays out the chunk coordinates at 0, 8 and 16, the id at 24, the image length at 56 and then the
// state image. DecodeActorUpdatePayload reads the coordinates, id and state from the same places.
std::vector<uint8> UActorServiceSubsystem::BuildActorUpdatePayload(int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& UUID,
	const FActorState& State)
{
	std::vector<uint8> Payload;
	Payload.reserve(FullPayloadSize);
	// The cast keeps the two's complement bits, so chunk -1 goes out as eight 0xFF bytes and is
	// restored by the signed cast when decoding.
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint64>(ChunkX), 8);
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint64>(ChunkY), 8);
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint64>(ChunkZ), 8);
	// Always 32 bytes, so a malformed id cannot shift the fields after it.
	UFL_Serialization::AppendFixedWidthUtf8(Payload, UUID, IdFieldSize);
	UFL_Serialization::AppendLittleEndian(Payload, static_cast<uint32>(StateImageSize), 4);
	// Growing to full size must come before data() is taken, since WriteStateImage writes through
	// a raw pointer and cannot extend the vector.
	Payload.resize(FullPayloadSize);
	WriteStateImage(State, Payload.data() + StateOffset);
	return Payload;
}

// Returns nothing for a payload below the minimum size or a full one with a non-finite number.
// Bytes beyond the full size are ignored.
std::optional<FActorUpdateStruct> UActorServiceSubsystem::DecodeActorUpdatePayload(const std::vector<uint8>& Payload)
{
	if (Payload.size() < static_cast<size_t>(MinPayloadSize))
	{
		return std::nullopt;
	}
	FActorUpdateStruct Update;
	Update.Version = 1;
	Update.ChunkX = static_cast<int64>(UFL_Serialization::ReadLittleEndian(Payload.data(), 8));
	Update.ChunkY = static_cast<int64>(UFL_Serialization::ReadLittleEndian(Payload.data() + 8, 8));
	Update.ChunkZ = static_cast<int64>(UFL_Serialization::ReadLittleEndian(Payload.data() + 16, 8));
	Update.UUID = UFL_Serialization::BytesToUtf8String(Payload, 24, IdFieldSize);
	// A payload between the minimum and the full size is still accepted: it yields the coordinates
	// and id, with State left at its defaults.
	if (Payload.size() >= static_cast<size_t>(FullPayloadSize))
	{
		Update.State = ReadStateImage(Payload.data() + StateOffset);
		if (!Update.State.IsFinite())
		{
			return std::nullopt;
		}
	}
	return Update;
}

void UActorServiceSubsystem::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	UDPSubsystem = UGameInstance::GetSubsystem<UUDPSubsystem>(GameInstance);
	if (UNetworkMessageParser* Parser = UGameInstance::GetSubsystem<UNetworkMessageParser>(GameInstance))
	{
		// The lambda captures a raw this, so the registration must not outlive the subsystem.
		// Passing this as owner is what lets Deinitialize remove it again.
		Parser->RegisterMessageHandler(EMessageType::ACTOR_UPDATE_NOTIFICATION_UDP, this,
			[this](const std::vector<uint8>& Payload) { HandleActorUpdateNotification(Payload); });
	}
}

void UActorServiceSubsystem::Deinitialize()
{
	if (UNetworkMessageParser* Parser = UGameInstance::GetSubsystem<UNetworkMessageParser>(GetGameInstance()))
	{
		Parser->UnregisterMessageHandlers(this);
	}
	Super::Deinitialize();
}

void UActorServiceSubsystem::SendActorUpdate(int64 ChunkX, int64 ChunkY, int64 ChunkZ, const std::string& UUID, const FActorState& State)
{
	// The id and state are captured by value because the caller's references may be gone when the
	// task runs. Without a UDP subsystem at that moment, the update is silently discarded.
	UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[WeakUDP = UDPSubsystem, ChunkX, ChunkY, ChunkZ, UUID, State]() {
			const TStrongObjectPtr<UUDPSubsystem> UDP = WeakUDP.Pin();
			if (!UDP)
			{
				return;
			}
			UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, BuildActorUpdatePayload(ChunkX, ChunkY, ChunkZ, UUID, State));
		},
		UE::Tasks::ETaskPriority::BackgroundNormal);
}

void UActorServiceSubsystem::HandleActorUpdateNotification(const std::vector<uint8>& Payload)
{
	std::optional<FActorUpdateStruct> Update = DecodeActorUpdatePayload(Payload);
	if (!Update)
	{
		// Refused counts payloads that could not be decoded; dropped, below, counts valid ones
		// that arrived while no manager was set.
		NumUpdatesRefused.fetch_add(1);
		return;
	}
	// Checked here to avoid launching a task with no recipient. It does not replace the pin inside
	// the task, as the manager can vanish between the two.
	if (!NPC_Manager.IsValid())
	{
		NumUpdatesDropped.fetch_add(1);
		return;
	}
	UE::Tasks::Launch(
		UE_SOURCE_LOCATION,
		[WeakManager = NPC_Manager, Update = std::move(*Update)]() {
			// Pinned when the task runs: the manager may have ended play meanwhile, and then the update is dropped.
			if (const TStrongObjectPtr<ANPC_Manager> Manager = WeakManager.Pin())
			{
				Manager->ProcessUpdates(Update);
			}
		},
		UE::Tasks::ETaskPriority::BackgroundNormal);
}

void UActorServiceSubsystem::SetNPCManager(ANPC_Manager* InNPCManager)
{
	// Setting null detaches the manager, after which valid updates are counted as dropped.
	NPC_Manager = InNPCManager;
}

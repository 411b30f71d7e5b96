#include "Network/Services/Core/UDPSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/RelayFrame.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "SocketSubsystem.h"
#include "TimerManager.h"

IMPLEMENT_CLASS(UUDPSubsystem);

DEFINE_LOG_CATEGORY_STATIC(LogUDP, Log, All);

namespace
{
constexpr const char* SocketSubsystemName = "WINDOWS";
constexpr float ReceivePassPause = 0.001f;
// An idle loop sleeps in the socket's wait instead, which ends as soon as a datagram arrives (or the socket is
// closed); the bound is how long a stop that keeps the socket (the switch to IPv4) waits for the loop.
constexpr double ReceiveIdleWaitSeconds = 0.05;

ISocketSubsystem* GetSocketSubsystem()
{
	return ISocketSubsystem::Get(SocketSubsystemName);
}

// Closing goes through the subsystem that made the socket; the deleter runs when the last holder (a loop, the
// sender or the transport) lets go, so a socket is never destroyed under a running call.
std::shared_ptr<FSocket> AdoptSocket(FSocket* Socket)
{
	return std::shared_ptr<FSocket>(Socket, [](FSocket* Owned) {
		Owned->Close();
		if (ISocketSubsystem* Subsystem = GetSocketSubsystem())
		{
			Subsystem->DestroySocket(Owned);
		}
		else
		{
			delete Owned;
		}
	});
}

// Errors that concern one datagram (or an ICMP answer to one) rather than the socket.
bool IsTransientReceiveError(ESocketErrors Error)
{
	switch (Error)
	{
	case SE_NO_ERROR:
	case SE_EINTR:
	case SE_EWOULDBLOCK:
	case SE_ECONNREFUSED:
	case SE_ECONNRESET:
	case SE_EMSGSIZE:
	case SE_EHOSTUNREACH:
	case SE_ENETUNREACH:
	case SE_EHOSTDOWN:
	case SE_ENETDOWN:
	case SE_ENOBUFS:
	case SE_ENOMEM: return true;
	default: return false;
	}
}

int64 NowNanoseconds()
{
	return static_cast<int64>(FPlatformTime::Cycles64());
}
} // namespace

void UUDPSubsystem::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	{
		FWriteScopeLock Lock(SiblingsLock);
		GameSessionSubsystem = UGameInstance::GetSubsystem<UGameSessionSubsystem>(GameInstance);
		BufferPoolSubsystem = UGameInstance::GetSubsystem<UMessageBufferPoolSubsystem>(GameInstance);
	}
	if (UGraphQLService* GraphQL = UGameInstance::GetSubsystem<UGraphQLService>(GameInstance))
	{
		GraphQL->RegisterResponseHandler(EQueryResponseType::UDP_Info, this,
			[this](const std::shared_ptr<FJsonObject>& Response) { HandleServerInfoResponse(Response); });
	}
}

void UUDPSubsystem::Deinitialize()
{
	if (UGraphQLService* GraphQL = UGameInstance::GetSubsystem<UGraphQLService>(GetGameInstance()))
	{
		GraphQL->UnregisterResponseHandlers(this);
	}
	CloseSockets();
	Super::Deinitialize();
}

TStrongObjectPtr<UGameSessionSubsystem> UUDPSubsystem::PinSession() const
{
	FReadScopeLock Lock(SiblingsLock);
	return GameSessionSubsystem.Pin();
}

std::optional<UUDPSubsystem::FServerInfo> UUDPSubsystem::ReadServerInfo(const std::shared_ptr<FJsonObject>& Response)
{
	const std::shared_ptr<FJsonObject> Data = Response ? Response->GetObjectField("data") : nullptr;
	const std::shared_ptr<FJsonObject> Server = Data ? Data->GetObjectField("serverWithLeastClients") : nullptr;
	if (!Server)
	{
		return std::nullopt;
	}
	FServerInfo Info;
	Server->TryGetStringField("ip6", Info.Ip6);
	if (!Server->TryGetStringField("ip4", Info.Ip4) || !Server->TryGetNumberField("clientPort", Info.ClientPort))
	{
		return std::nullopt;
	}
	// A port the socket layer cannot take would otherwise be cut down to some other port.
	if (Info.ClientPort < 1 || Info.ClientPort > 65535)
	{
		return std::nullopt;
	}
	return Info;
}

void UUDPSubsystem::HandleServerInfoResponse(const std::shared_ptr<FJsonObject>& Response)
{
	const std::optional<FServerInfo> Info = ReadServerInfo(Response);
	if (!Info)
	{
		BroadcastEndpointSet(false);
		return;
	}
	bool bSuccess = false;
	{
		FScopeLock Lock(&TransportLock);
		LastServerInfo = Info;
		// A new assignment replaces the old sockets and their loops.
		CloseSocketsLocked();

		// Every assignment starts from IPv6 again: an earlier switch concerned the sockets just closed.
		bUsingIPv4.store(false);
		const bool bOpenedV6 = CreateSocketV6(Info->Ip6, Info->ClientPort);
		const bool bOpenedV4 = CreateSocketV4(Info->Ip4, Info->ClientPort);
		if (bOpenedV6)
		{
			bSuccess = true;
		}
		else if (bOpenedV4)
		{
			SwitchToIPv4Locked();
			bSuccess = true;
		}
	}
	BroadcastEndpointSet(bSuccess);
}

void UUDPSubsystem::BroadcastEndpointSet(bool bSuccess)
{
	AsyncTask(ENamedThreads::GameThread, [WeakThis = TWeakObjectPtr<UUDPSubsystem>(this), bSuccess]() {
		if (UUDPSubsystem* This = WeakThis.Get())
		{
			This->OnUDPEndpointSet.Broadcast(bSuccess);
		}
	});
}

bool UUDPSubsystem::CreateSocketV6(const std::string& Ip, int32 Port)
{
	ISocketSubsystem* Subsystem = GetSocketSubsystem();
	if (Subsystem == nullptr)
	{
		return false;
	}
	std::shared_ptr<FInternetAddr> ServerAddress = Subsystem->CreateInternetAddr();
	bool bIsValid = false;
	ServerAddress->SetIp(Ip, bIsValid);
	if (!bIsValid)
	{
		return false;
	}
	ServerAddress->SetPort(Port);
	const ESocketProtocolFamily Protocol =
		ServerAddress->GetProtocolType() == ESocketProtocolFamily::IPv6 ? ESocketProtocolFamily::IPv6 : ESocketProtocolFamily::IPv4;
	FSocket* RawSocket = Subsystem->CreateSocket(NAME_DGram, "UDP Socket", Protocol);
	if (RawSocket == nullptr)
	{
		return false;
	}
	std::shared_ptr<FSocket> Socket = AdoptSocket(RawSocket);
	std::shared_ptr<FInternetAddr> BindAddress = Subsystem->CreateInternetAddr(Protocol);
	if (Protocol == ESocketProtocolFamily::IPv6)
	{
		bool bBindValid = false;
		BindAddress->SetIp("::", bBindValid);
	}
	BindAddress->SetPort(0);
	if (!Socket->Bind(*BindAddress) || !Socket->Connect(*ServerAddress))
	{
		// Only this socket failed; the other one is left as it is.
		return false;
	}
	Socket->SetNonBlocking(true);
	SocketV6 = std::move(Socket);
	bHasSocketV6.store(true);
	StartReceiveLoopLocked(false);
	Traffic.StartResetTimer(this);
	return true;
}

bool UUDPSubsystem::CreateSocketV4(const std::string& Ip, int32 Port)
{
	ISocketSubsystem* Subsystem = GetSocketSubsystem();
	if (Subsystem == nullptr)
	{
		return false;
	}
	FSocket* RawSocket = Subsystem->CreateSocket(NAME_DGram, "UDP Socket V4", Subsystem->GetDefaultSocketProtocolFamily());
	if (RawSocket == nullptr)
	{
		return false;
	}
	std::shared_ptr<FSocket> Socket = AdoptSocket(RawSocket);
	std::shared_ptr<FInternetAddr> ServerAddress = Subsystem->CreateInternetAddr();
	bool bIsValid = false;
	ServerAddress->SetIp(Ip, bIsValid);
	if (!bIsValid)
	{
		return false;
	}
	ServerAddress->SetPort(Port);
	std::shared_ptr<FInternetAddr> BindAddress = Subsystem->CreateInternetAddr();
	BindAddress->SetAnyAddress();
	BindAddress->SetPort(0);
	Socket->SetReuseAddr(true);
	if (!Socket->Bind(*BindAddress) || !Socket->Connect(*ServerAddress))
	{
		return false;
	}
	Socket->SetNonBlocking(true);
	SocketV4 = std::move(Socket);
	bHasSocketV4.store(true);
	// Counters must also be reset when only this socket opens.
	Traffic.StartResetTimer(this);
	return true;
}

void UUDPSubsystem::SwitchToIPv4Locked()
{
	bUsingIPv4.store(true);
	StopReceiveLoopLocked(false);
	StartReceiveLoopLocked(true);
}

void UUDPSubsystem::StartReceiveLoopLocked(bool bIPv4)
{
	std::shared_ptr<FSocket>& Socket = bIPv4 ? SocketV4 : SocketV6;
	std::atomic<int32>& RunFlag = bIPv4 ? bReceiveLoopV4Running : bReceiveLoopV6Running;
	UE::Tasks::FTask& Task = bIPv4 ? ReceiveTaskV4 : ReceiveTaskV6;
	if (!Socket || RunFlag.load() != 0)
	{
		return;
	}
	// The previous loop of this socket (if any) ended by itself; it must be gone before a new one shares its flag.
	Task.Wait();
	// Armed before launch, so a stop that comes before the loop's first pass is never undone by it.
	RunFlag.store(1);
	Task = UE::Tasks::Launch(
		bIPv4 ? "UDPReceiveLoopV4" : "UDPReceiveLoopV6",
		[this, Socket, &RunFlag, bIPv4, Session = PinSession()]() mutable {
			RunReceiveLoop(std::move(Socket), RunFlag, bIPv4, std::move(Session));
		},
		UE::Tasks::ETaskPriority::Normal, UE::Tasks::ETaskFlags::LongRunning);
}

void UUDPSubsystem::StopReceiveLoopLocked(bool bIPv4)
{
	(bIPv4 ? bReceiveLoopV4Running : bReceiveLoopV6Running).store(0);
	UE::Tasks::FTask& Task = bIPv4 ? ReceiveTaskV4 : ReceiveTaskV6;
	Task.Wait();
	Task = UE::Tasks::FTask();
}

void UUDPSubsystem::CloseSocketLocked(bool bIPv4)
{
	if (bIPv4)
	{
		SocketV4.reset();
		bHasSocketV4.store(false);
	}
	else
	{
		SocketV6.reset();
		bHasSocketV6.store(false);
	}
}

void UUDPSubsystem::CloseSocketsLocked()
{
	bReceiveLoopV6Running.store(0);
	bReceiveLoopV4Running.store(0);
	// Closing wakes a loop that waits on its socket, so the joins below do not wait out its idle wait; the loops
	// keep their own references, so nothing is destroyed under them.
	for (const std::shared_ptr<FSocket>& Socket : {SocketV6, SocketV4})
	{
		if (Socket)
		{
			Socket->Close();
		}
	}
	StopReceiveLoopLocked(false);
	StopReceiveLoopLocked(true);
	CloseSocketLocked(false);
	CloseSocketLocked(true);
}

void UUDPSubsystem::CloseSockets()
{
	FScopeLock Lock(&TransportLock);
	CloseSocketsLocked();
}

void UUDPSubsystem::RunReceiveLoop(std::shared_ptr<FSocket> Socket, std::atomic<int32>& RunFlag, bool bStripTrailer,
	TStrongObjectPtr<UGameSessionSubsystem> Session)
{
	std::vector<uint8> ReceiveBuffer(ReceiveBufferSize);
	Socket->SetNonBlocking(true);
	FInternetAddr Sender;
	while (RunFlag.load() == 1)
	{
		ISocketSubsystem* Subsystem = GetSocketSubsystem();
		if (Subsystem == nullptr)
		{
			break;
		}
		// Reading directly (not only when data is reported pending) also consumes zero-length datagrams, which
		// would otherwise sit at the head of the socket's queue and hide everything behind them.
		int32 BytesRead = 0;
		if (Socket->RecvFrom(ReceiveBuffer.data(), ReceiveBufferSize, BytesRead, Sender))
		{
			if (BytesRead > 0)
			{
				Traffic.AddReceived(BytesRead);
				if (bTimeoutMonitoringActive.load() != 0)
				{
					LastMessageTime.store(NowNanoseconds());
				}
				int32 Length = BytesRead;
				if (bStripTrailer && Length > IPv4TrailerSize)
				{
					Length -= IPv4TrailerSize;
				}
				if (Session)
				{
					Session->EnqueueIncomingMessage(std::vector<uint8>(ReceiveBuffer.begin(), ReceiveBuffer.begin() + Length));
				}
			}
		}
		else
		{
			// A datagram cut at the buffer size is dropped whole, like every other per-datagram error.
			const ESocketErrors Error = Subsystem->GetLastErrorCode();
			if (!IsTransientReceiveError(Error))
			{
				// A socket closed by a stop is no failure worth a warning.
				if (RunFlag.load() == 1)
				{
					UE_LOG(LogUDP, Warning, "Receive loop (%s) stopped: %s", bStripTrailer ? "IPv4" : "IPv6", LexToString(Error));
				}
				break;
			}
			if (Error == SE_EWOULDBLOCK)
			{
				Socket->Wait(ESocketWaitConditions::WaitForRead, ReceiveIdleWaitSeconds);
				continue;
			}
		}
		FPlatformProcess::Sleep(ReceivePassPause);
	}
	// A loop that ended by itself must not look as if it were still running.
	int32 Expected = 1;
	RunFlag.compare_exchange_strong(Expected, 0);
}

bool UUDPSubsystem::QueueOutgoingMessage(EMessageType Type, const std::vector<uint8>& Payload)
{
	if (!bHasSocketV6.load() && !bHasSocketV4.load())
	{
		return false;
	}
	const TStrongObjectPtr<UGameSessionSubsystem> Session = PinSession();
	if (!Session)
	{
		return false;
	}
	// A frame longer than the relay's largest datagram would only fail at the socket.
	if (Payload.size() > static_cast<size_t>(FRelayFrame::MaxClientPayload))
	{
		return false;
	}
	const UGameSessionSubsystem::FSigningIdentity Identity = Session->GetSigningIdentity();
	std::optional<std::vector<uint8>> Frame = FRelayFrame::BuildClientFrame(static_cast<uint8>(Type), Payload,
		UFL_Serialization::HmacKeyBytes(Identity.GameToken), Identity.GameTokenID);
	if (!Frame)
	{
		return false;
	}
	return Session->EnqueueOutgoingMessage(std::move(*Frame));
}

void UUDPSubsystem::ReturnToPool(std::vector<uint8>* Buffer)
{
	TStrongObjectPtr<UMessageBufferPoolSubsystem> Pool;
	{
		FReadScopeLock Lock(SiblingsLock);
		Pool = BufferPoolSubsystem.Pin();
	}
	if (Pool)
	{
		Pool->ReleaseBuffer(Buffer);
	}
	else
	{
		delete Buffer;
	}
}

bool UUDPSubsystem::SendOn(const std::shared_ptr<FSocket>& Socket, std::vector<uint8>* Buffer, ESocketErrors& OutError)
{
	OutError = SE_NO_ERROR;
	if (Buffer->size() > static_cast<size_t>(std::numeric_limits<int32>::max()))
	{
		OutError = SE_EMSGSIZE;
		return false;
	}
	int32 Sent = 0;
	if (Socket->Send(Buffer->data(), static_cast<int32>(Buffer->size()), Sent) && Sent > 0)
	{
		Traffic.AddSent(Sent);
		ReturnToPool(Buffer);
		return true;
	}
	if (ISocketSubsystem* Subsystem = GetSocketSubsystem())
	{
		OutError = Subsystem->GetLastErrorCode();
	}
	return false;
}

bool UUDPSubsystem::IsPathFailure(ESocketErrors Error)
{
	// A frame too large for a datagram fails on every socket alike; it says nothing about the IPv6 path.
	return Error != SE_EMSGSIZE;
}

bool UUDPSubsystem::SendBuffer(std::vector<uint8>* Buffer)
{
	if (Buffer == nullptr)
	{
		return false;
	}
	std::shared_ptr<FSocket> V6;
	std::shared_ptr<FSocket> V4;
	{
		FScopeLock Lock(&TransportLock);
		V6 = SocketV6;
		V4 = SocketV4;
	}
	// Without any socket (before an assignment, after a timeout) there is nothing to fall back to.
	if (!V6 && !V4)
	{
		return false;
	}
	ESocketErrors Error = SE_NO_ERROR;
	if (!bUsingIPv4.load())
	{
		if (!V6)
		{
			return false;
		}
		if (SendOn(V6, Buffer, Error))
		{
			return true;
		}
		// Only a path failure with an IPv4 socket to go to moves sending; otherwise this one frame failed.
		if (!IsPathFailure(Error))
		{
			return false;
		}
		FScopeLock Lock(&TransportLock);
		if (!SocketV4 || SocketV6 != V6)
		{
			return false;
		}
		if (!bUsingIPv4.load())
		{
			SwitchToIPv4Locked();
		}
		V4 = SocketV4;
	}
	if (!V4)
	{
		return false;
	}
	return SendOn(V4, Buffer, Error);
}

FUDPNetworkStats UUDPSubsystem::GetUDPNetworkStats() const
{
	const FTrafficCounts Counts = Traffic.GetPerSecond();
	FUDPNetworkStats Stats;
	Stats.BytesSent = Counts.BytesSent;
	Stats.BytesReceived = Counts.BytesReceived;
	Stats.MessagesSent = Counts.MessagesSent;
	Stats.MessagesReceived = Counts.MessagesReceived;
	return Stats;
}

FUDPTrafficTotals UUDPSubsystem::GetTrafficTotals() const
{
	return Traffic.GetTotals();
}

void UUDPSubsystem::StartTimeoutMonitoring(float ThresholdSeconds)
{
	TimeoutThresholdSeconds.store(ThresholdSeconds);
	bTimeoutMonitoringActive.store(1);
	LastMessageTime.store(NowNanoseconds());
	if (UWorld* World = GetWorld())
	{
		World->GetTimerManager().SetTimer(TimeoutTimerHandle, this, &UUDPSubsystem::CheckTimeout, TimeoutCheckPeriod, true,
			TimeoutCheckPeriod);
	}
}

void UUDPSubsystem::StopTimeoutMonitoring()
{
	bTimeoutMonitoringActive.store(0);
	if (UWorld* World = GetWorld())
	{
		if (World->GetTimerManager().IsTimerActive(TimeoutTimerHandle))
		{
			World->GetTimerManager().ClearTimer(TimeoutTimerHandle);
		}
	}
	TimeoutTimerHandle.Invalidate();
}

void UUDPSubsystem::CheckTimeout()
{
	if (bTimeoutMonitoringActive.load() == 0)
	{
		return;
	}
	const int64 SilenceSeconds = (NowNanoseconds() - LastMessageTime.load()) / 1000000000;
	if (static_cast<float>(SilenceSeconds) < TimeoutThresholdSeconds.load())
	{
		return;
	}
	StopTimeoutMonitoring();
	CloseSockets();
	Traffic.StopResetTimer(this);
	OnUDPTimeout.Broadcast();
}

float UUDPSubsystem::GetTimeSinceLastMessage() const
{
	if (bTimeoutMonitoringActive.load() == 0)
	{
		return 0.0f;
	}
	const int64 Milliseconds = (NowNanoseconds() - LastMessageTime.load()) / 1000000;
	return static_cast<float>(Milliseconds) * 0.001f;
}

bool UUDPSubsystem::IsStatsTimerActive() const
{
	return Traffic.IsResetTimerActive(this);
}

bool UUDPSubsystem::IsTimeoutTimerActive() const
{
	UWorld* World = GetWorld();
	return World != nullptr && World->GetTimerManager().IsTimerActive(TimeoutTimerHandle);
}

std::optional<UUDPSubsystem::FServerInfo> UUDPSubsystem::GetLastServerInfo() const
{
	FScopeLock Lock(&TransportLock);
	return LastServerInfo;
}

int32 UUDPSubsystem::GetLocalPortV6() const
{
	FScopeLock Lock(&TransportLock);
	return SocketV6 ? SocketV6->GetPortNo() : 0;
}

int32 UUDPSubsystem::GetLocalPortV4() const
{
	FScopeLock Lock(&TransportLock);
	return SocketV4 ? SocketV4->GetPortNo() : 0;
}

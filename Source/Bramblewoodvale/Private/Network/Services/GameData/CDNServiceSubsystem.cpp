/*
 * Downloads chunk files over HTTP, parses them and reports the result to a registered receiver,
 * while keeping traffic and failure counts. GetChunkCDN builds the URL from the endpoint and the
 * session's map id and starts the request; its completion callback leads to OnChunkFileReceived,
 * which checks the status, parses the body and calls the receiver. InFlight tracks running
 * requests, and once Deinitialize closes it, late completions are ignored. The endpoint and the
 * failure table each have their own lock.
 */
#include "Network/Services/GameData/CDNServiceSubsystem.h"

#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HttpModule.h"
#include "Misc/DateTime.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/GameData/ChunkFileParser.h"
#include "Network/Services/GameData/ChunkServiceSubsystem.h"
#include "Network/Services/GameData/VoxelServiceSubsystem.h"
#include "TimerManager.h"
#include "Voxels/Core/VoxelListReceiver.h"

#include <algorithm>
#include <limits>

IMPLEMENT_CLASS(UCDNServiceSubsystem);

DEFINE_LOG_CATEGORY_STATIC(LogCDNService, Log, All);

namespace
{
// Values outside the range stick to the nearest limit instead of wrapping: 3000000000 becomes
// 2147483647, where a plain cast would give a negative number.
int32 ClampToInt32(int64 Value)
{
	return static_cast<int32>(std::clamp<int64>(Value, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()));
}
} // namespace

UCDNServiceSubsystem::UCDNServiceSubsystem() = default;

void UCDNServiceSubsystem::Initialize(FSubsystemCollectionBase& Collection)
{
	Super::Initialize(Collection);
	Traffic.ResetPerSecond();
}

// The receiver is a raw interface pointer that cannot tell whether its object still lives, so the
// weak owner stands guard for it. Owner should therefore be the object that implements Receiver. A
// null owner clears both.
void UCDNServiceSubsystem::SetChunkDataReceiver(UObject* Owner, IChunkDataReceiver* Receiver)
{
	ChunkDataReceiverOwner = Owner;
	ChunkDataReceiver.store(Owner ? Receiver : nullptr);
}

void UCDNServiceSubsystem::Deinitialize()
{
	// Closed first so that a request completing during shutdown finds InFlight closed and does not
	// reach the receiver.
	InFlight.Close();
	Traffic.StopResetTimer(this);
	Super::Deinitialize();
}

void UCDNServiceSubsystem::PostSubsystemInit()
{
	UGameInstance* GameInstance = GetGameInstance();
	if (!GameInstance)
	{
		return;
	}
	UChunkServiceSubsystem* ChunkService = GameInstance->GetSubsystem<UChunkServiceSubsystem>();
	UVoxelServiceSubsystem* VoxelService = GameInstance->GetSubsystem<UVoxelServiceSubsystem>();
	UGameSessionSubsystem* Session = GameInstance->GetSubsystem<UGameSessionSubsystem>();
	UObject* VoxelManager = IVoxelListReceiver::FindIn(GameInstance);
	// The references are stored even when some are missing, so later code must still check them;
	// only the stats timer depends on all four being found.
	ChunkServiceSubsystem = ChunkService;
	VoxelServiceSubsystem = VoxelService;
	GameSessionSubsystem = Session;
	VoxelListReceiver = VoxelManager;
	if (!ChunkService || !VoxelService || !Session || !VoxelManager)
	{
		return;
	}
	Traffic.StartResetTimer(this);
}

bool UCDNServiceSubsystem::IsStatsTimerActive() const
{
	return Traffic.IsResetTimerActive(this);
}

void UCDNServiceSubsystem::SetCDNEndpoint(const std::string& Endpoint)
{
	FScopeLock Lock(&EndpointLock);
	CDN_Endpoint = Endpoint;
}

std::string UCDNServiceSubsystem::GetCDNEndpoint() const
{
	// Returns a copy made under the lock, so callers can use the text while another thread
	// replaces the endpoint.
	FScopeLock Lock(&EndpointLock);
	return CDN_Endpoint;
}

// True means only that the request was started. The outcome arrives later through the receiver, or
// not at all when the connection fails.
bool UCDNServiceSubsystem::GetChunkCDN(int64 X, int64 Y, int64 Z)
{
	if (!FHttpModule::IsAvailable())
	{
		return false;
	}
	TStrongObjectPtr<UGameSessionSubsystem> Session = GameSessionSubsystem.Pin();
	// Without a session the request goes out for map 0 instead of failing.
	const int64 MapID = Session ? Session->GetMapID() : 0;
	FHttpRequestRef Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(FChunkFileParser::BuildChunkFileUrl(GetCDNEndpoint(), MapID, X, Y, Z));
	// Bound before the request starts so that no completion can be missed. The weak binding skips
	// the callback if this subsystem has been destroyed.
	Request->OnProcessRequestComplete().BindWeakLambda(this,
		[this, X, Y, Z](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bConnected) {
			// Runs before the closed check so that the request is taken off the books even during
			// shutdown.
			InFlight.Finish(Req);
			if (!InFlight.IsClosed())
			{
				OnChunkFileReceived(Req, Response, bConnected, X, Y, Z);
			}
		});
	if (!InFlight.Start(Request))
	{
		return false;
	}
	// An estimate of the bytes sent: verb, body length and header texts, without the URL. Refused
	// requests have already returned and are not counted.
	int64 Outgoing = static_cast<int64>(Request->GetVerb().size()) + static_cast<int64>(Request->GetContentLength());
	for (const std::string& Header : Request->GetAllHeaders())
	{
		Outgoing += static_cast<int64>(Header.size());
	}
	Traffic.AddSent(Outgoing);
	return true;
}

void UCDNServiceSubsystem::OnChunkFileReceived(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bConnectedSuccessfully, int64 X,
	int64 Y, int64 Z)
{
	if (!bConnectedSuccessfully || !Response)
	{
		// No report: the chunk data manager asks again by its own bookkeeping.
		CountFailure("no answer", X, Y, Z);
		return;
	}
	const FInt64Vector Coordinate(X, Y, Z);
	const std::vector<uint8>& Content = Response->GetContent();
	// Counted before the status check, so the bodies of error pages are included in the received
	// traffic.
	Traffic.AddReceived(static_cast<int64>(Content.size()));

	// The strong pointer keeps the owner alive until this method returns, which keeps Manager
	// valid for the calls below. Manager is null when the owner is gone; the file is then still
	// parsed and counted, but not reported.
	const TStrongObjectPtr<UObject> ReceiverOwner = ChunkDataReceiverOwner.Pin();
	IChunkDataReceiver* Manager = ReceiverOwner ? ChunkDataReceiver.load() : nullptr;
	FChunkDataContainer Container;
	// Parse clears only the voxel data and states, so a coordinate set beforehand survives it.
	Container.ChunkCoordinate = Coordinate;
	const int32 Status = Response->GetResponseCode();
	// An error page is no chunk file, whatever its length.
	if (Status < 200 || Status > 299)
	{
		CountFailure("HTTP " + std::to_string(Status), X, Y, Z);
		if (Manager)
		{
			Manager->OnCDNDataReceived(false, Coordinate, FChunkDataContainer());
		}
		return;
	}
	const EChunkFileParse Parsed = FChunkFileParser::Parse(Content.data(), Content.size(), Container);
	if (Parsed == EChunkFileParse::TooShort)
	{
		CountFailure("shorter than a chunk file", X, Y, Z);
		if (Manager)
		{
			Manager->OnCDNDataReceived(false, Coordinate, FChunkDataContainer());
		}
		return;
	}
	// A file holding only voxel types is also reported as a success, but leaves the timestamp
	// alone. A missing or unreadable date keeps the previous value.
	if (Parsed == EChunkFileParse::WithRecords)
	{
		FDateTime Modified;
		const std::string LastModified = Response->GetHeader("Last-Modified");
		if (!LastModified.empty() && FDateTime::ParseHttpDate(LastModified, Modified))
		{
			// Saturated: seconds past 2038 do not fit the 32 bits the timestamp is kept in.
			PreviousTimestamp.store(ClampToInt32(Modified.ToUnixTimestamp()));
		}
	}
	if (Manager)
	{
		Manager->OnCDNDataReceived(true, Coordinate, Container);
	}
}

// Causes are the map keys, so they must stay few and free of coordinates; otherwise each failure
// would be logged as new.
void UCDNServiceSubsystem::CountFailure(const std::string& Cause, int64 X, int64 Y, int64 Z)
{
	{
		FScopeLock Lock(&FailureLock);
		// The post-increment yields the old count: 0 on the first failure, which goes on to the
		// log, and 1 or more afterwards, which returns. The lock is released before logging.
		if (FailureCounts[Cause]++ > 0)
		{
			return;
		}
	}
	// One line per cause: a failing endpoint fails every chunk of the cube alike.
	UE_LOG(LogCDNService, Warning, "Chunk files from %s fail: %s (first: chunk %lld,%lld,%lld; later ones of this cause are only counted)",
		GetCDNEndpoint(), Cause, X, Y, Z);
}

std::map<std::string, int32> UCDNServiceSubsystem::GetFailureCounts() const
{
	FScopeLock Lock(&FailureLock);
	return FailureCounts;
}

FCDNStats UCDNServiceSubsystem::GetCDNStats()
{
	// All four figures come from one snapshot of the counters.
	const FTrafficCounts Counts = Traffic.GetPerSecond();
	FCDNStats Stats;
	Stats.CDNRequestsPerSecond = Counts.MessagesSent;
	Stats.CDNResponsePerSecond = Counts.MessagesReceived;
	Stats.CDNOutgoingBytes = Counts.BytesSent;
	Stats.CDNIncomingBytes = Counts.BytesReceived;
	return Stats;
}

void UCDNServiceSubsystem::ResetStats()
{
	Traffic.ResetPerSecond();
}

// Network core costs: queuing one signed outgoing frame by payload size (against a plain copy of the payload),
// the frame writer's HMAC against OpenSSL's one-shot HMAC and a bare reused context, the session queue and the
// buffer pool under 8-thread contention, the client -> relay -> client round trip on loopback through the sender
// task, the receive loop, the receiver task and the message parser, and the CPU the idle message loops use
// (against the yield-spinning loops they replaced).
#include "Async/TaskGraphInterfaces.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "IdleCpu.h"
#include "Network/GraphQL/GraphQLService.h"
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"
#include "Network/Infrastructure/MessageQueue.h"
#include "Network/Infrastructure/NetworkMessageParser.h"
#include "Network/Infrastructure/RelayFrame.h"
#include "Network/Infrastructure/WorkerThreadsSubsystem.h"
#include "Network/Services/Core/GameSessionSubsystem.h"
#include "Network/Services/Core/UDPSubsystem.h"
#include "Serialization/JsonSerializer.h"
#include "SocketSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"
#include "Tasks/Task.h"
#include "Tasks/TaskTestHelpers.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
const std::string Token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class UBenchOwner : public UObject
{
	GENERATED_CLASS(UBenchOwner, UObject)
};
} // namespace

IMPLEMENT_CLASS(UBenchOwner);

namespace
{
std::vector<uint8> MakePayload(size_t Size)
{
	std::vector<uint8> Payload(Size);
	for (size_t Index = 0; Index < Size; ++Index)
	{
		Payload[Index] = static_cast<uint8>(Index * 31);
	}
	return Payload;
}

// A relay stand-in on [::1]: echoes every client frame back as a server frame of type 45 with the same payload.
class FEchoRelay
{
public:
	FEchoRelay()
	{
		ISocketSubsystem* Subsystem = ISocketSubsystem::Get();
		Socket = Subsystem->CreateSocket(NAME_DGram, "BenchRelay", ESocketProtocolFamily::IPv6);
		FInternetAddr Address(ESocketProtocolFamily::IPv6);
		Address.SetLoopbackAddress();
		Address.SetPort(0);
		Socket->Bind(Address);
		Port = Socket->GetPortNo();
	}
	~FEchoRelay()
	{
		Stop();
		ISocketSubsystem::Get()->DestroySocket(Socket);
	}
	void StartEcho()
	{
		Thread = std::thread([this]() {
			std::vector<uint8> Buffer(65536);
			while (!bStop.load())
			{
				if (!Socket->Wait(ESocketWaitConditions::WaitForRead, 0.05))
				{
					continue;
				}
				FInternetAddr From;
				int32 Read = 0;
				if (!Socket->RecvFrom(Buffer.data(), static_cast<int32>(Buffer.size()), Read, From) ||
					Read < FRelayFrame::HeaderSize + FRelayFrame::ClientTrailerSize)
				{
					continue;
				}
				const int32 PayloadSize = Read - FRelayFrame::HeaderSize - FRelayFrame::ClientTrailerSize;
				std::vector<uint8> Reply = {static_cast<uint8>(EMessageType::ACTOR_UPDATE_NOTIFICATION_UDP)};
				UFL_Serialization::AppendLittleEndian(Reply, static_cast<uint32>(PayloadSize), 4);
				Reply.insert(Reply.end(), Buffer.begin() + FRelayFrame::HeaderSize, Buffer.begin() + FRelayFrame::HeaderSize + PayloadSize);
				int32 Sent = 0;
				Socket->SendTo(Reply.data(), static_cast<int32>(Reply.size()), Sent, From);
			}
		});
	}
	void Stop()
	{
		bStop.store(true);
		if (Thread.joinable())
		{
			Thread.join();
		}
	}
	std::string AssignmentJson() const
	{
		return fmt::format(R"({{"data":{{"serverWithLeastClients":{{"ip6":"::1","ip4":"127.0.0.1","clientPort":{}}}}}}})", Port);
	}

private:
	FSocket* Socket = nullptr;
	int32 Port = 0;
	std::thread Thread;
	std::atomic<bool> bStop{false};
};

// A game instance with the network core, signed in and assigned to a relay.
class FBenchClient
{
public:
	explicit FBenchClient(const FEchoRelay& Relay, bool bWithMessageTasks)
	{
		std::vector<UClass*> Classes = {UGameSessionSubsystem::StaticClass(), UMessageBufferPoolSubsystem::StaticClass(),
			UNetworkMessageParser::StaticClass(), UUDPSubsystem::StaticClass()};
		if (bWithMessageTasks)
		{
			Classes.push_back(UWorkerThreadsSubsystem::StaticClass());
		}
		GameInstance = NewObject<UGameInstance>();
		GameInstance->InitWithSubsystemClasses(Classes);
		World = UWorld::CreateWorld(EWorldType::Game, GameInstance, "BenchWorld", std::vector<UClass*>{});
		for (USubsystem* Subsystem : GameInstance->GetAllSubsystems())
		{
			if (ISubsystemInitializable* Initializable = Cast<ISubsystemInitializable>(Subsystem))
			{
				Initializable->PostSubsystemInit();
			}
		}
		Session = GameInstance->GetSubsystem<UGameSessionSubsystem>();
		UDP = GameInstance->GetSubsystem<UUDPSubsystem>();
		Parser = GameInstance->GetSubsystem<UNetworkMessageParser>();
		Session->SetGameToken(Token);
		Session->SetGameTokenID(123456789);
		bool bSet = false;
		UDP->OnUDPEndpointSet.AddLambda([&bSet](bool bSuccess) { bSet = bSuccess; });
		std::shared_ptr<FJsonObject> Answer;
		FJsonSerializer::Deserialize(std::string_view(Relay.AssignmentJson()), Answer);
		UDP->HandleServerInfoResponse(Answer);
		UE::Tasks::Testing::PumpGameThreadUntil([&bSet]() { return bSet; }, 5.0);
		UDP->OnUDPEndpointSet.Clear();
	}
	~FBenchClient()
	{
		GameInstance->Shutdown();
		UE::Tasks::WaitUntilIdle(10.0);
		World->DestroyWorld();
		FTaskGraphInterface::Get().DiscardPendingGameThreadTasks();
		GameInstance->ConditionalBeginDestroy();
	}

	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	UGameSessionSubsystem* Session = nullptr;
	UUDPSubsystem* UDP = nullptr;
	UNetworkMessageParser* Parser = nullptr;
};
} // namespace

// ---- queuing one outgoing message ----------------------------------------------------------------------------

// The floor: the payload copied once into a queued array (what any queue of owned messages costs).
static void BM_Baseline_CopyPayload(benchmark::State& State)
{
	const std::vector<uint8> Payload = MakePayload(static_cast<size_t>(State.range(0)));
	std::vector<std::vector<uint8>> Queue;
	Queue.reserve(1024);
	for (auto _ : State)
	{
		Queue.emplace_back(Payload);
		if (Queue.size() == 1024)
		{
			State.PauseTiming();
			Queue.clear();
			State.ResumeTiming();
		}
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(BM_Baseline_CopyPayload)->Arg(0)->Arg(164)->Arg(1024)->Arg(4096)->Arg(8000);

// QueueOutgoingMessage: session identity snapshot, HMAC-SHA256, the frame, the lock-free enqueue.
static void BM_QueueOutgoingMessage(benchmark::State& State)
{
	FEchoRelay Relay;
	FBenchClient Client(Relay, false);
	const std::vector<uint8> Payload = MakePayload(static_cast<size_t>(State.range(0)));
	std::vector<uint8> Drain;
	int32 Queued = 0;
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(Client.UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, Payload));
		if (++Queued == 1024)
		{
			State.PauseTiming();
			while (Client.Session->HasPendingOutgoingMessages())
			{
				Client.Session->DequeueOutgoingMessage(Drain);
			}
			Queued = 0;
			State.ResumeTiming();
		}
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(BM_QueueOutgoingMessage)->Arg(0)->Arg(164)->Arg(1024)->Arg(4096)->Arg(8000);

// ---- HMAC ------------------------------------------------------------------------------------------------------

// What the frame writer calls: the thread's context, keyed once for the token.
static void BM_HmacSigner(benchmark::State& State)
{
	const std::vector<uint8> Payload = MakePayload(static_cast<size_t>(State.range(0)));
	uint8 Digest[32];
	const std::span<const uint8> Key = UFL_Serialization::HmacKeyBytes(Token);
	for (auto _ : State)
	{
		UFL_Serialization::ComputeHmacSha256Into(Payload, Key, Digest);
		benchmark::DoNotOptimize(Digest);
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(BM_HmacSigner)->Arg(0)->Arg(164)->Arg(1024)->Arg(8000);

// Reference: OpenSSL's one-shot HMAC, which creates and keys a context for every message.
static void BM_Reference_HmacOneShot(benchmark::State& State)
{
	const std::vector<uint8> Payload = MakePayload(static_cast<size_t>(State.range(0)));
	uint8 Digest[32];
	static const uint8 EmptyData = 0;
	for (auto _ : State)
	{
		unsigned int Length = 0;
		HMAC(EVP_sha256(), Token.data(), static_cast<int>(Token.size()), Payload.empty() ? &EmptyData : Payload.data(), Payload.size(),
			Digest, &Length);
		benchmark::DoNotOptimize(Digest);
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(BM_Reference_HmacOneShot)->Arg(0)->Arg(164)->Arg(1024)->Arg(8000);

// A context keyed once and re-initialised per message (what a cached per-token signer would do).
static void BM_HmacReusedContext(benchmark::State& State)
{
	const std::vector<uint8> Payload = MakePayload(static_cast<size_t>(State.range(0)));
	EVP_MAC* Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
	EVP_MAC_CTX* Context = EVP_MAC_CTX_new(Mac);
	char Digest[] = "SHA256";
	OSSL_PARAM Params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, Digest, 0), OSSL_PARAM_construct_end()};
	EVP_MAC_init(Context, reinterpret_cast<const unsigned char*>(Token.data()), Token.size(), Params);
	uint8 Out[32];
	for (auto _ : State)
	{
		size_t OutLength = 0;
		EVP_MAC_init(Context, nullptr, 0, nullptr);
		EVP_MAC_update(Context, Payload.data(), Payload.size());
		EVP_MAC_final(Context, Out, &OutLength, sizeof(Out));
		benchmark::DoNotOptimize(Out);
	}
	EVP_MAC_CTX_free(Context);
	EVP_MAC_free(Mac);
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(BM_HmacReusedContext)->Arg(0)->Arg(164)->Arg(1024)->Arg(8000);

// The algorithm fetched once, a fresh context per message keyed each time.
static void BM_HmacCachedAlgorithm(benchmark::State& State)
{
	const std::vector<uint8> Payload = MakePayload(static_cast<size_t>(State.range(0)));
	static EVP_MAC* Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
	char Digest[] = "SHA256";
	OSSL_PARAM Params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, Digest, 0), OSSL_PARAM_construct_end()};
	uint8 Out[32];
	for (auto _ : State)
	{
		EVP_MAC_CTX* Context = EVP_MAC_CTX_new(Mac);
		size_t OutLength = 0;
		EVP_MAC_init(Context, reinterpret_cast<const unsigned char*>(Token.data()), Token.size(), Params);
		EVP_MAC_update(Context, Payload.data(), Payload.size());
		EVP_MAC_final(Context, Out, &OutLength, sizeof(Out));
		EVP_MAC_CTX_free(Context);
		benchmark::DoNotOptimize(Out);
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(BM_HmacCachedAlgorithm)->Arg(0)->Arg(164)->Arg(1024)->Arg(8000);

// ---- queue and pool under contention ---------------------------------------------------------------------------

namespace
{
FMessageQueue* GContendedQueue = nullptr;
std::thread GQueueConsumer;
std::atomic<bool> GStopConsumer{false};
UMessageBufferPoolSubsystem* GContendedPool = nullptr;
UGameInstance* GPoolGameInstance = nullptr;
} // namespace

// Every benchmark thread produces; one extra thread consumes, as the sender task does.
static void BM_QueueEnqueueContended(benchmark::State& State)
{
	const std::vector<uint8> Message = MakePayload(209);
	for (auto _ : State)
	{
		GContendedQueue->Enqueue(Message);
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_QueueEnqueueContended)
	->Threads(1)
	->Threads(8)
	->UseRealTime()
	->Setup([](const benchmark::State&) {
		GContendedQueue = new FMessageQueue();
		GStopConsumer.store(false);
		GQueueConsumer = std::thread([]() {
			std::vector<uint8> Out;
			while (!GStopConsumer.load())
			{
				if (!GContendedQueue->Dequeue(Out))
				{
					GContendedQueue->WaitForMessage(1);
				}
			}
			while (GContendedQueue->Dequeue(Out))
			{
			}
		});
	})
	->Teardown([](const benchmark::State&) {
		GStopConsumer.store(true);
		GContendedQueue->Wake();
		GQueueConsumer.join();
		delete GContendedQueue;
		GContendedQueue = nullptr;
	});

static void BM_PoolAcquireReleaseContended(benchmark::State& State)
{
	for (auto _ : State)
	{
		std::vector<uint8>* Buffer = GContendedPool->AcquireBuffer();
		benchmark::DoNotOptimize(Buffer);
		GContendedPool->ReleaseBuffer(Buffer);
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_PoolAcquireReleaseContended)
	->Threads(1)
	->Threads(8)
	->UseRealTime()
	->Setup([](const benchmark::State&) {
		GPoolGameInstance = NewObject<UGameInstance>();
		GPoolGameInstance->InitWithSubsystemClasses({UMessageBufferPoolSubsystem::StaticClass()});
		GContendedPool = GPoolGameInstance->GetSubsystem<UMessageBufferPoolSubsystem>();
	})
	->Teardown([](const benchmark::State&) {
		GPoolGameInstance->Shutdown();
		GPoolGameInstance->ConditionalBeginDestroy();
		GPoolGameInstance = nullptr;
		GContendedPool = nullptr;
	});

// ---- round trip ------------------------------------------------------------------------------------------------

// QueueOutgoingMessage -> sender task -> IPv6 socket -> relay echo -> receive loop -> receiver task -> parser ->
// handler task. Both message loops and the receive loop pause 1 ms after each pass, which bounds the latency.
static void BM_RoundTripThroughRelay(benchmark::State& State)
{
	FEchoRelay Relay;
	Relay.StartEcho();
	FBenchClient Client(Relay, true);
	UBenchOwner* Owner = NewObject<UBenchOwner>();
	std::atomic<int64> Arrivals{0};
	Client.Parser->RegisterMessageHandler(EMessageType::ACTOR_UPDATE_NOTIFICATION_UDP, Owner,
		[&Arrivals](const std::vector<uint8>&) { Arrivals.fetch_add(1); });
	const std::vector<uint8> Payload = MakePayload(164);
	std::vector<double> Samples;
	for (auto _ : State)
	{
		const int64 Before = Arrivals.load();
		const auto Start = std::chrono::steady_clock::now();
		Client.UDP->QueueOutgoingMessage(EMessageType::ACTOR_UPDATE_REQUEST_UDP, Payload);
		while (Arrivals.load() == Before && std::chrono::steady_clock::now() - Start < std::chrono::seconds(2))
		{
			std::this_thread::yield();
		}
		const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
		State.SetIterationTime(Seconds);
		Samples.push_back(Seconds);
	}
	std::sort(Samples.begin(), Samples.end());
	if (!Samples.empty())
	{
		State.counters["p50_us"] = Samples[Samples.size() / 2] * 1e6;
		State.counters["p99_us"] = Samples[std::min(Samples.size() - 1, Samples.size() * 99 / 100)] * 1e6;
	}
	Relay.Stop();
	Owner->ConditionalBeginDestroy();
}
BENCHMARK(BM_RoundTripThroughRelay)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// ---- idle CPU --------------------------------------------------------------------------------------------------

// Process CPU per wall second with the two message loops (and the IPv6 receive loop) idle.
static void BM_IdleMessageLoopsCpu(benchmark::State& State)
{
	FEchoRelay Relay;
	FBenchClient Client(Relay, State.range(0) != 0);
	IdleCpu::Measure(State);
}
BENCHMARK(BM_IdleMessageLoopsCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reference: loops that answer an empty queue with a yield and an immediate re-check.
static void BM_Reference_YieldSpinningLoopsCpu(benchmark::State& State)
{
	FMessageQueue Outgoing;
	FMessageQueue Incoming;
	std::atomic<bool> bRunning{true};
	auto Spin = [&bRunning](FMessageQueue& Queue) {
		while (bRunning.load())
		{
			if (Queue.IsEmpty())
			{
				sched_yield();
			}
		}
	};
	std::thread Sender(Spin, std::ref(Outgoing));
	std::thread Receiver(Spin, std::ref(Incoming));
	IdleCpu::Measure(State);
	bRunning.store(false);
	Sender.join();
	Receiver.join();
}
BENCHMARK(BM_Reference_YieldSpinningLoopsCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

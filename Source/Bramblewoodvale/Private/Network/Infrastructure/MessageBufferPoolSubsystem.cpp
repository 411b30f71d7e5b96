/*
 * Keeps a stock of reusable byte buffers so that message code need not allocate one each time.
 * AcquireBuffer hands ownership out as a raw pointer and ReleaseBuffer takes it back; PoolLock
 * guards the list and its limits.
 */
#include "Network/Infrastructure/MessageBufferPoolSubsystem.h"

IMPLEMENT_CLASS(UMessageBufferPoolSubsystem);

void UMessageBufferPoolSubsystem::Initialize(FSubsystemCollectionBase& Collection)
{
	Super::Initialize(Collection);
	{
		FScopeLock Lock(&PoolLock);
		DefaultBufferSize = 8192;
		MaxPoolSize = 200;
	}
	InitializeBufferPool(200, 8192);
}

void UMessageBufferPoolSubsystem::Deinitialize()
{
	{
		FScopeLock Lock(&PoolLock);
		FreeBuffers.clear();
	}
	Super::Deinitialize();
}

// Reads DefaultBufferSize, so the caller must hold PoolLock. A negative size gives an empty
// buffer.
std::unique_ptr<std::vector<uint8>> UMessageBufferPoolSubsystem::CreateBuffer() const
{
	auto Buffer = std::make_unique<std::vector<uint8>>();
	Buffer->resize(static_cast<size_t>(std::max(DefaultBufferSize, 0)));
	return Buffer;
}

// Returns null when the pool is empty instead of allocating. The buffer has size zero but keeps
// its capacity, so resize it before writing.
std::vector<uint8>* UMessageBufferPoolSubsystem::AcquireBuffer()
{
	FScopeLock Lock(&PoolLock);
	if (FreeBuffers.empty())
	{
		return nullptr;
	}
	std::vector<uint8>* Buffer = FreeBuffers.back().release();
	FreeBuffers.pop_back();
	Buffer->clear();
	return Buffer;
}

void UMessageBufferPoolSubsystem::ReleaseBuffer(std::vector<uint8>* Buffer)
{
	if (Buffer == nullptr)
	{
		return;
	}
	// Declared before the lock, so a surplus buffer is freed after unlocking.
	std::unique_ptr<std::vector<uint8>> Owned(Buffer);
	FScopeLock Lock(&PoolLock);
	if (static_cast<int32>(FreeBuffers.size()) < MaxPoolSize)
	{
		FreeBuffers.push_back(std::move(Owned));
	}
}

void UMessageBufferPoolSubsystem::InitializeBufferPool(int32 InMaxBufferPoolSize, int32 InBufferSize)
{
	FScopeLock Lock(&PoolLock);
	MaxPoolSize = InMaxBufferPoolSize;
	DefaultBufferSize = InBufferSize;
	for (int32 Index = 0; Index < InMaxBufferPoolSize; ++Index)
	{
		FreeBuffers.push_back(CreateBuffer());
	}
}

int32 UMessageBufferPoolSubsystem::GetNumFreeBuffers() const
{
	FScopeLock Lock(&PoolLock);
	return static_cast<int32>(FreeBuffers.size());
}

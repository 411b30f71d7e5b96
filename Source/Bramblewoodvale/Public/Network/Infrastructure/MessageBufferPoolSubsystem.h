// Lends byte arrays to the message tasks so a datagram can be taken off a session queue into an array object that
// already exists. Borrowed by the sender and receiver tasks, returned by the message parser and the UDP send path;
// any thread, one lock.
#pragma once

#include "CoreMinimal.h"
#include "Subsystems/GameInstanceSubsystem.h"
#include "Subsystems/SubsystemInitializable.h"

#include <memory>
#include <vector>

class UMessageBufferPoolSubsystem : public UGameInstanceSubsystem, public ISubsystemInitializable
{
	GENERATED_CLASS(UMessageBufferPoolSubsystem, UGameInstanceSubsystem)

public:
	virtual void Initialize(FSubsystemCollectionBase& Collection) override;
	virtual void Deinitialize() override;
	virtual void PostSubsystemInit() override {}

	// Last released, first lent; length 0, storage kept. Null when the pool is empty. The borrower owns the buffer
	// until it hands it back.
	std::vector<uint8>* AcquireBuffer();
	// Takes any heap-allocated array back (null is ignored); destroyed when the pool already holds MaxPoolSize.
	void ReleaseBuffer(std::vector<uint8>* Buffer);
	// Sets both limits and appends InMaxBufferPoolSize new buffers; the buffers already there stay.
	void InitializeBufferPool(int32 InMaxBufferPoolSize, int32 InBufferSize);

	int32 GetNumFreeBuffers() const;

private:
	std::unique_ptr<std::vector<uint8>> CreateBuffer() const;

	int32 DefaultBufferSize = 0; // guarded by PoolLock
	int32 MaxPoolSize = 0; // guarded by PoolLock
	std::vector<std::unique_ptr<std::vector<uint8>>> FreeBuffers; // guarded by PoolLock
	mutable FCriticalSection PoolLock;
};

/*
 * Creates the GPU buffers that carry per-instance data and pools them so that later frames can
 * reuse them. A caller acquires a record, locks it, writes through the CPU pointers it exposes,
 * and unlocks it before the GPU reads its shader views. Records handed out stay on the in-use list
 * until Recycle moves them to the free list, where a later Acquire may pick them up or a later
 * Recycle may drop them as expired.
 */
#include "TroupeInstanceBuffers.h"

#include "RHICommandList.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr EBufferUsageFlags InstanceBufferUsage =
	EBufferUsageFlags::Dynamic | EBufferUsageFlags::ShaderResource | EBufferUsageFlags::VertexBuffer;
constexpr int32 DataIndexPerElement = 16;

// Maps the buffer from offset 0 to its full size. The lock is write-only, so old contents must not
// be read through the pointer; a null buffer gives a null pointer.
template <typename T>
T* LockWhole(FRHICommandListBase& RHICmdList, const FBufferRHIRef& Buffer)
{
	return Buffer ? static_cast<T*>(RHICmdList.LockBuffer(Buffer.get(), 0, Buffer->GetSize(), RLM_WriteOnly)) : nullptr;
}
} // namespace

std::shared_ptr<FTroupeTransformBufferSet> FTroupeTransformBufferSet::Create(FRHICommandListBase& RHICmdList, int32 InCount,
	int32 InDataIndexCount)
{
	auto Set = std::make_shared<FTroupeTransformBufferSet>();
	Set->Count = InCount;
	// Sized from what a view may write, never below the usual 16 entries per element.
	const int64 Wanted = std::max<int64>(static_cast<int64>(InCount) * DataIndexPerElement, InDataIndexCount);
	// For 100 elements and a request of 2000, the larger of 1600 and 2000 is kept. The cap of
	// 536870911 entries keeps the size, at 4 bytes each, within int32.
	Set->DataIndexCount = static_cast<int32>(std::min<int64>(Wanted, std::numeric_limits<int32>::max() / 4));
	// Each element takes 48 bytes, which the view reads as three four-float texels of 16 bytes.
	Set->TransformBuffer =
		RHICreateBuffer(RHICmdList, {"InstanceTransform", static_cast<uint64>(InCount) * 48, 16, InstanceBufferUsage}, nullptr);
	Set->TransformSRV = RHICreateShaderResourceView(RHICmdList, Set->TransformBuffer, EPixelFormat::PF_A32B32G32R32F);
	Set->FrameIndexBuffer =
		RHICreateBuffer(RHICmdList, {"InstanceAnimationFrameIndex", static_cast<uint64>(InCount) * 4, 4, InstanceBufferUsage}, nullptr);
	Set->FrameIndexSRV = RHICreateShaderResourceView(RHICmdList, Set->FrameIndexBuffer, EPixelFormat::PF_R32_UINT);
	Set->DataIndexBuffer =
		RHICreateBuffer(RHICmdList, {"InstanceDataIndex", static_cast<uint64>(Set->DataIndexCount) * 4, 4, InstanceBufferUsage}, nullptr);
	Set->DataIndexSRV = RHICreateShaderResourceView(RHICmdList, Set->DataIndexBuffer, EPixelFormat::PF_R32_UINT);
	return Set;
}

void FTroupeTransformBufferSet::Lock(FRHICommandListBase& RHICmdList)
{
	Transforms = LockWhole<float>(RHICmdList, TransformBuffer);
	FrameIndices = LockWhole<uint32>(RHICmdList, FrameIndexBuffer);
	DataIndices = LockWhole<uint32>(RHICmdList, DataIndexBuffer);
}

// The pointers from Lock are dead once the buffers are unlocked, so they are cleared here.
void FTroupeTransformBufferSet::Unlock(FRHICommandListBase& RHICmdList)
{
	RHICmdList.UnlockBuffer(TransformBuffer.get());
	RHICmdList.UnlockBuffer(FrameIndexBuffer.get());
	RHICmdList.UnlockBuffer(DataIndexBuffer.get());
	Transforms = nullptr;
	FrameIndices = nullptr;
	DataIndices = nullptr;
}

// The unnamed last parameter is ignored; it lets the pool call Create with the same arguments for
// both record types.
std::shared_ptr<FTroupeCustomDataBufferRecord> FTroupeCustomDataBufferRecord::Create(FRHICommandListBase& RHICmdList, int32 InCount, int32)
{
	auto Record = std::make_shared<FTroupeCustomDataBufferRecord>();
	Record->Count = InCount;
	Record->CustomDataBuffer =
		RHICreateBuffer(RHICmdList, {"CustomData", static_cast<uint64>(InCount) * 4, 4, InstanceBufferUsage}, nullptr);
	Record->CustomDataSRV = RHICreateShaderResourceView(RHICmdList, Record->CustomDataBuffer, EPixelFormat::PF_R32_FLOAT);
	return Record;
}

void FTroupeCustomDataBufferRecord::Lock(FRHICommandListBase& RHICmdList)
{
	CustomData = LockWhole<float>(RHICmdList, CustomDataBuffer);
}

void FTroupeCustomDataBufferRecord::Unlock(FRHICommandListBase& RHICmdList)
{
	RHICmdList.UnlockBuffer(CustomDataBuffer.get());
	CustomData = nullptr;
}

template <typename RecordType>
int32 TTroupeInstanceBufferPool<RecordType>::RoundUpCapacity(int32 Count)
{
	// Adding the granule less one and masking the low bits rounds up only if the granule is a
	// power of two: with 64, a count of 65 becomes 128. Counts below 1 are treated as 1.
	const int64 Rounded = (static_cast<int64>(std::max(Count, 1)) + CapacityGranule - 1) & ~static_cast<int64>(CapacityGranule - 1);
	return static_cast<int32>(std::min<int64>(Rounded, std::numeric_limits<int32>::max() / 64));
}

template <typename RecordType>
std::shared_ptr<RecordType> TTroupeInstanceBufferPool<RecordType>::Acquire(FRHICommandListBase& RHICmdList, int32 Count,
	int32 DataIndexCount)
{
	std::lock_guard<std::mutex> Guard(Lock);
	size_t Best = Free.size();
	int64 BestWaste = std::numeric_limits<int64>::max();
	for (size_t Entry = 0; Entry < Free.size(); ++Entry)
	{
		if (!Free[Entry].Record->Fits(Count, DataIndexCount))
		{
			continue;
		}
		// Best fit by element capacity, the earlier entry winning a tie: for a count of 100, free
		// capacities of 512 and 128 waste 412 and 28, so the second is taken.
		const int64 Waste = static_cast<int64>(Free[Entry].Capacity) - Count;
		if (Waste < BestWaste)
		{
			BestWaste = Waste;
			Best = Entry;
		}
	}
	std::shared_ptr<RecordType> Record;
	if (Best < Free.size())
	{
		Record = std::move(Free[Best].Record);
		Free[Best] = std::move(Free.back());
		Free.pop_back();
	}
	else
	{
		Record = RecordType::Create(RHICmdList, RoundUpCapacity(Count), DataIndexCount);
	}
	// The pool keeps its own reference, and the next Recycle frees the record for reuse even if
	// the caller still holds it.
	InUse.push_back(Record);
	return Record;
}

template <typename RecordType>
void TTroupeInstanceBufferPool<RecordType>::Recycle(uint32 Now)
{
	for (size_t Entry = 0; Entry < Free.size();)
	{
		// The signed difference survives wrap-around of the frame counter: with Now at 5 and an
		// expiry of 4294967294 it is 7, so the entry has expired.
		if (static_cast<int32>(Now - Free[Entry].ExpiryFrame) >= 0)
		{
			// The last entry fills the gap, so Entry stays put to test the one moved in.
			Free[Entry] = std::move(Free.back());
			Free.pop_back();
		}
		else
		{
			++Entry;
		}
	}
	for (std::shared_ptr<RecordType>& Record : InUse)
	{
		// Read before the move below, which leaves Record null.
		const int32 Capacity = Record->GetCapacity();
		Free.push_back({std::move(Record), Now + FreeLifetime, Capacity});
	}
	InUse.clear();
}

template <typename RecordType>
void TTroupeInstanceBufferPool<RecordType>::Empty()
{
	std::lock_guard<std::mutex> Guard(Lock);
	Free.clear();
	InUse.clear();
}

// The member templates are defined in this source file, so both pool types must be instantiated
// here for other sources to link.
template class TTroupeInstanceBufferPool<FTroupeTransformBufferSet>;
template class TTroupeInstanceBufferPool<FTroupeCustomDataBufferRecord>;

TTroupeInstanceBufferPool<FTroupeTransformBufferSet>& FTroupeInstanceBufferPools::Transforms()
{
	// Never destroyed: records hold GPU buffers that must be dropped while the RHI lives (EmptyAll at module
	// shut-down), not by a static destructor after it is gone.
	static auto* Pool = new TTroupeInstanceBufferPool<FTroupeTransformBufferSet>();
	return *Pool;
}

TTroupeInstanceBufferPool<FTroupeCustomDataBufferRecord>& FTroupeInstanceBufferPools::CustomData()
{
	static auto* Pool = new TTroupeInstanceBufferPool<FTroupeCustomDataBufferRecord>();
	return *Pool;
}

void FTroupeInstanceBufferPools::RecycleAll(uint32 Now)
{
	Transforms().Recycle(Now);
	CustomData().Recycle(Now);
}

void FTroupeInstanceBufferPools::EmptyAll()
{
	Transforms().Empty();
	CustomData().Empty();
}

namespace
{
// Both pools (and their locks) exist once the library has loaded, before any view can acquire.
[[maybe_unused]] const bool GTroupePoolsCreated =
	(FTroupeInstanceBufferPools::Transforms(), FTroupeInstanceBufferPools::CustomData(), true);
} // namespace

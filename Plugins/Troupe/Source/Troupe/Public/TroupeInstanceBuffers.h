// Per-view GPU buffers of Troupe's legacy draw path and the two process-wide pools that recycle them: transform
// sets (instance transforms, animation frame indices, the draw-instance -> instance index) and custom-data
// records. Views acquire under the pool's lock while gathering their meshes; the renderer's end of each scene
// render recycles without one. Rendering side; the module empties both pools when it shuts down.
#pragma once

#include "CoreMinimal.h"
#include "GpuBufferView.h"

#include <memory>
#include <mutex>
#include <vector>

class FRHICommandListBase;

struct FTroupeTransformBufferSet
{
	// Count x 12 floats: current and previous transforms, two elements per visible instance.
	FBufferRHIRef TransformBuffer;
	FShaderResourceViewRHIRef TransformSRV;
	FBufferRHIRef FrameIndexBuffer;
	FShaderResourceViewRHIRef FrameIndexSRV;
	FBufferRHIRef DataIndexBuffer;
	FShaderResourceViewRHIRef DataIndexSRV;
	int32 Count = 0;
	int32 DataIndexCount = 0;
	// Write pointers while locked.
	float* Transforms = nullptr;
	uint32* FrameIndices = nullptr;
	uint32* DataIndices = nullptr;

	int32 GetCapacity() const { return Count; }
	bool Fits(int32 InCount, int32 InDataIndexCount) const { return Count >= InCount && DataIndexCount >= InDataIndexCount; }
	void Lock(FRHICommandListBase& RHICmdList);
	void Unlock(FRHICommandListBase& RHICmdList);
	static std::shared_ptr<FTroupeTransformBufferSet> Create(FRHICommandListBase& RHICmdList, int32 InCount, int32 InDataIndexCount);
};

struct FTroupeCustomDataBufferRecord
{
	FBufferRHIRef CustomDataBuffer;
	FShaderResourceViewRHIRef CustomDataSRV;
	int32 Count = 0;
	float* CustomData = nullptr;

	int32 GetCapacity() const { return Count; }
	bool Fits(int32 InCount, int32) const { return Count >= InCount; }
	void Lock(FRHICommandListBase& RHICmdList);
	void Unlock(FRHICommandListBase& RHICmdList);
	static std::shared_ptr<FTroupeCustomDataBufferRecord> Create(FRHICommandListBase& RHICmdList, int32 InCount, int32 InDataIndexCount);
};

template <typename RecordType>
class TTroupeInstanceBufferPool
{
public:
	// Frames a free record waits to be used again before it is dropped.
	static constexpr uint32 FreeLifetime = 180;
	// Capacities are rounded up to this many elements.
	static constexpr int32 CapacityGranule = 4096;

	// A record holding at least Count elements (and DataIndexCount data-index entries, transform sets only): the
	// free one that wastes least, else a new one. Any thread that gathers meshes.
	std::shared_ptr<RecordType> Acquire(FRHICommandListBase& RHICmdList, int32 Count, int32 DataIndexCount = 0);
	// After a scene render: expired free records go, every record handed out since the last recycle becomes free.
	// Frame numbers wrap; expiry compares their difference.
	void Recycle(uint32 Now);
	// Drops every record (module shut-down).
	void Empty();

	int32 GetNumFree() const { return static_cast<int32>(Free.size()); }
	int32 GetNumInUse() const { return static_cast<int32>(InUse.size()); }
	static int32 RoundUpCapacity(int32 Count);

private:
	struct FEntry
	{
		std::shared_ptr<RecordType> Record;
		uint32 ExpiryFrame = 0;
		int32 Capacity = 0;
	};
	std::mutex Lock;
	// Guarded by Lock while views acquire; Recycle and Empty run when no view does.
	std::vector<FEntry> Free;
	std::vector<std::shared_ptr<RecordType>> InUse;
};

struct FTroupeInstanceBufferPools
{
	static TTroupeInstanceBufferPool<FTroupeTransformBufferSet>& Transforms();
	static TTroupeInstanceBufferPool<FTroupeCustomDataBufferRecord>& CustomData();
	static void RecycleAll(uint32 Now);
	static void EmptyAll();
};

// Writes chosen elements of a GPU buffer in one go: the caller stages N elements, each with the index of the
// destination element it replaces, then uploads them through the buffer's unordered-access view. Only the staged
// elements change; the rest of the buffer keeps its bytes. Used by code that patches a few frames of a large table
// every frame (Troupe's transition and dynamic-pose frames). Staging on any one thread; UploadTo on the rendering
// side.
#pragma once

#include "CoreTypes.h"
#include "GpuBufferView.h"

#include <string>
#include <vector>

class FRHICommandListBase;

class FScatterUploadBuffer
{
public:
	// Prepares room for NumElements elements of NumBytesPerElement bytes each (earlier staging is dropped).
	// bFloat4Buffer: the staged bytes are 32-bit floats in groups of four, one group per float4 element of the
	// destination view; a view of half-precision float4 elements (PF_FloatRGBA) receives them converted. Otherwise
	// the staged bytes are copied as they are, NumBytesPerElement / (view element size) view elements per staged
	// element. A destination element index D therefore addresses view elements from D x that count on.
	void Init(uint32 NumElements, uint32 NumBytesPerElement, bool bFloat4Buffer, const char* DebugName);

	// Stages one element for destination element DestIndex and returns its NumBytesPerElement bytes to fill
	// (zeroed); null once NumElements elements are staged.
	uint8* Add_GetRef(uint32 DestIndex);
	// Stages one element copied from Data (NumBytesPerElement bytes).
	bool Add(uint32 DestIndex, const void* Data);

	// Writes the staged elements into Destination's buffer, in staging order (a later element for the same index
	// wins), and marks the written bytes changed for the backend. Elements that fall past the view's end are
	// skipped whole (false then; the rest are still written). A view whose format does not fit the staged layout
	// (element size not a multiple of the view's element, float4 staging into a non-float4 view) writes nothing
	// and returns false.
	bool UploadTo(FRHICommandListBase& RHICmdList, FRHIUnorderedAccessView* Destination);

	// Drops the staging memory.
	void Release();

	uint32 GetNumStaged() const { return static_cast<uint32>(DestIndices.size()); }
	uint32 GetNumBytesPerElement() const { return NumBytesPerElement; }
	const std::string& GetDebugName() const { return DebugName; }

private:
	std::vector<uint32> DestIndices;
	std::vector<uint8> Data;
	uint32 Capacity = 0;
	uint32 NumBytesPerElement = 0;
	bool bFloat4Buffer = false;
	std::string DebugName;
};

/*
 * Stages elements with their destination indices and then writes them to scattered places in a
 * buffer through a view. Init sets capacity and element size, Add or Add_GetRef fill the index and
 * data arrays in step, and UploadTo copies each element to its index, converting float4 data to
 * halves if the view's format asks for it. Staged data survives an upload; Init or Release drops
 * it.
 */
#include "ScatterUploadBuffer.h"

#include "Math/Float16.h"
#include "RenderLog.h"

#include <algorithm>
#include <cstring>

void FScatterUploadBuffer::Init(uint32 InNumElements, uint32 InNumBytesPerElement, bool bInFloat4Buffer, const char* InDebugName)
{
	Capacity = InNumElements;
	NumBytesPerElement = InNumBytesPerElement;
	bFloat4Buffer = bInFloat4Buffer;
	DebugName = InDebugName ? InDebugName : "";
	DestIndices.clear();
	DestIndices.reserve(InNumElements);
	Data.clear();
	// With the full capacity reserved, later adds do not reallocate, so pointers from Add_GetRef
	// stay valid until the next Init or Release.
	Data.reserve(static_cast<size_t>(InNumElements) * InNumBytesPerElement);
}

uint8* FScatterUploadBuffer::Add_GetRef(uint32 DestIndex)
{
	if (DestIndices.size() >= Capacity)
	{
		return nullptr;
	}
	DestIndices.push_back(DestIndex);
	const size_t Offset = Data.size();
	Data.resize(Offset + NumBytesPerElement, 0);
	return Data.data() + Offset;
}

bool FScatterUploadBuffer::Add(uint32 DestIndex, const void* Source)
{
	uint8* Target = Add_GetRef(DestIndex);
	if (Target == nullptr || Source == nullptr)
	{
		return false;
	}
	std::memcpy(Target, Source, NumBytesPerElement);
	return true;
}

bool FScatterUploadBuffer::UploadTo(FRHICommandListBase&, FRHIUnorderedAccessView* Destination)
{
	if (Destination == nullptr || Destination->GetMutableBuffer() == nullptr)
	{
		return false;
	}
	if (DestIndices.empty())
	{
		return true;
	}
	FRHIBuffer& Buffer = *Destination->GetMutableBuffer();
	const EPixelFormat Format = Destination->GetFormat();
	const uint64 ViewElementBytes = Destination->GetElementBytes();
	const bool bHalfTarget = Format == EPixelFormat::PF_FloatRGBA;
	// Staged bytes per view element: a float4 group for float4 staging, else the view element itself.
	const uint64 SourceUnitBytes = bFloat4Buffer ? 16 : ViewElementBytes;
	// Float4 staging needs a four-channel float view, and an element must be a whole number of
	// units, or the division below would lose bytes.
	if (ViewElementBytes == 0 || NumBytesPerElement == 0 || NumBytesPerElement % SourceUnitBytes != 0 || Buffer.IsLocked() ||
		(bFloat4Buffer && Format != EPixelFormat::PF_A32B32G32R32F && !bHalfTarget))
	{
		UE_LOG(LogRender, Error, "%s: cannot scatter %u-byte elements into %s", DebugName.c_str(), NumBytesPerElement,
			GetPixelFormatName(Format));
		return false;
	}
	// For 48-byte float4 elements and a PF_FloatRGBA view: 3 units of 8 target bytes, 24 in all,
	// so index 5 starts at unit 15, byte 120.
	const uint64 UnitsPerElement = NumBytesPerElement / SourceUnitBytes;
	const uint64 TargetBytesPerElement = UnitsPerElement * ViewElementBytes;
	const uint64 NumViewElements = Destination->GetNumElements();
	uint8* Target = Buffer.GetMutableData();
	bool bAllWritten = true;
	for (size_t Element = 0; Element < DestIndices.size(); ++Element)
	{
		const uint64 FirstUnit = static_cast<uint64>(DestIndices[Element]) * UnitsPerElement;
		// An out-of-range element is skipped while the others are still written; the result then
		// reports false.
		if (FirstUnit + UnitsPerElement > NumViewElements)
		{
			bAllWritten = false;
			continue;
		}
		const uint8* Source = Data.data() + Element * NumBytesPerElement;
		uint8* Out = Target + FirstUnit * ViewElementBytes;
		if (bFloat4Buffer && bHalfTarget)
		{
			const uint64 NumFloats = UnitsPerElement * 4;
			for (uint64 K = 0; K < NumFloats; ++K)
			{
				float Value;
				std::memcpy(&Value, Source + K * 4, 4);
				const uint16 Bits = FFloat16::FloatToHalfBits(Value);
				std::memcpy(Out + K * 2, &Bits, 2);
			}
		}
		else
		{
			std::memcpy(Out, Source, TargetBytesPerElement);
		}
	}
	Buffer.MarkDirty();
	return bAllWritten;
}

void FScatterUploadBuffer::Release()
{
	// Swapping with an empty vector gives up the memory, which clear would keep. With Capacity at
	// zero, adds fail until the next Init.
	std::vector<uint32>().swap(DestIndices);
	std::vector<uint8>().swap(Data);
	Capacity = 0;
}

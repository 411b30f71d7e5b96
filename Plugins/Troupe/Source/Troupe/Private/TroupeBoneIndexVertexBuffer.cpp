/*
 * Stores a bone index for each vertex and influence in a flat byte array, packed as 8-bit or
 * 16-bit values, and uploads it as a GPU buffer with a shader view. Init sizes and zeroes the
 * array, SetIndex and GetIndex address it, and Serialize goes back through Init when loading so
 * both paths obey the same limits. InitRHI copies the bytes as they stand, so the indices must be
 * filled in before it runs.
 */
#include "TroupeBoneIndexVertexBuffer.h"

#include "Serialization/Archive.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr int64 MaxBufferBytes = std::numeric_limits<int32>::max();
}

bool FTroupeBoneIndexVertexBuffer::Init(bool bIn16BitBoneIndices, int32 InMaxInfluences, int32 InNumVertices)
{
	Reset();
	const int64 IndexBytes = bIn16BitBoneIndices ? 2 : 1;
	// The product is formed in 64 bits so it cannot wrap before the comparison: 1,500,000,000
	// vertices with two 8-bit influences need 3,000,000,000 bytes and are refused. Reset has
	// already run, so a refused size leaves the buffer empty.
	if (InMaxInfluences < 0 || InMaxInfluences > MaxSupportedInfluences || InNumVertices < 0 ||
		static_cast<int64>(InNumVertices) * InMaxInfluences * IndexBytes > MaxBufferBytes)
	{
		return false;
	}
	b16BitBoneIndices = bIn16BitBoneIndices;
	MaxInfluences = InMaxInfluences;
	NumVertices = InNumVertices;
	Data.assign(static_cast<size_t>(static_cast<int64>(NumVertices) * MaxInfluences * IndexBytes), 0);
	return true;
}

void FTroupeBoneIndexVertexBuffer::Reset()
{
	Data.clear();
	b16BitBoneIndices = false;
	MaxInfluences = 0;
	NumVertices = 0;
}

void FTroupeBoneIndexVertexBuffer::SetIndex(int32 Vertex, int32 Influence, uint32 RenderBoneIndex)
{
	if (Vertex < 0 || Vertex >= NumVertices || Influence < 0 || Influence >= MaxInfluences)
	{
		return;
	}
	// Entries run vertex by vertex: with four influences, vertex 3, influence 2 is entry 14, which
	// is bytes 28 and 29 in 16-bit mode.
	const size_t Entry = static_cast<size_t>(Influence) + static_cast<size_t>(Vertex) * static_cast<size_t>(MaxInfluences);
	if (b16BitBoneIndices)
	{
		const uint16 Value = static_cast<uint16>(RenderBoneIndex);
		// Data is a byte array, so the value is copied in rather than written through a uint16
		// pointer.
		std::memcpy(Data.data() + Entry * 2, &Value, 2);
	}
	else
	{
		// Bone indices above 255 need 16-bit mode, because this branch keeps just the low byte.
		Data[Entry] = static_cast<uint8>(RenderBoneIndex);
	}
}

uint32 FTroupeBoneIndexVertexBuffer::GetIndex(int32 Vertex, int32 Influence) const
{
	if (Vertex < 0 || Vertex >= NumVertices || Influence < 0 || Influence >= MaxInfluences)
	{
		return 0;
	}
	const size_t Entry = static_cast<size_t>(Influence) + static_cast<size_t>(Vertex) * static_cast<size_t>(MaxInfluences);
	if (b16BitBoneIndices)
	{
		uint16 Value;
		std::memcpy(&Value, Data.data() + Entry * 2, 2);
		return Value;
	}
	return Data[Entry];
}

void FTroupeBoneIndexVertexBuffer::Serialize(FArchive& Ar)
{
	uint32 b16Bit = b16BitBoneIndices ? 1u : 0u;
	int32 InfluenceCount = MaxInfluences;
	int32 VertexCount = NumVertices;
	Ar << b16Bit << InfluenceCount << VertexCount;

	const int32 ElementSize = b16Bit ? 2 : 1;
	int32 SerializedElementSize = ElementSize;
	// When saving, Init has already bounded this product; when loading, the archive's own count
	// replaces it and is checked against the 64-bit product.
	int32 ElementCount = static_cast<int32>(static_cast<int64>(VertexCount) * InfluenceCount);
	if (Ar.IsLoading())
	{
		Ar << SerializedElementSize << ElementCount;
		const bool bHeaderValid = b16Bit <= 1 && SerializedElementSize == ElementSize && VertexCount >= 0 && InfluenceCount >= 0 &&
			InfluenceCount <= MaxSupportedInfluences &&
			static_cast<int64>(ElementCount) == static_cast<int64>(VertexCount) * InfluenceCount;
		// The order matters: the count is validated before Init allocates memory for it.
		if (!bHeaderValid || Ar.IsError() || !Ar.ValidateCount(static_cast<int64>(ElementCount), ElementSize) ||
			!Init(b16Bit == 1, InfluenceCount, VertexCount))
		{
			Reset();
			Ar.SetError();
			return;
		}
		Ar.Serialize(Data.data(), static_cast<int64>(Data.size()));
		if (Ar.IsError())
		{
			Reset();
		}
		return;
	}
	Ar << SerializedElementSize << ElementCount;
	Ar.Serialize(Data.data(), static_cast<int64>(Data.size()));
}

void FTroupeBoneIndexVertexBuffer::InitRHI(FRHICommandListBase& RHICmdList)
{
	// No GPU buffer can be empty; a LOD without vertices is not drawn.
	if (Data.empty())
	{
		return;
	}
	// Vertex fetch reads four indices per stream, eight with the extra stream, whatever MaxInfluences is: the
	// last vertex's fetch would run past the data, so the buffer carries that much zero padding.
	std::vector<uint8> Padded(Data.size() + PaddingBytes, 0);
	std::copy(Data.begin(), Data.end(), Padded.begin());
	VertexBuffer = RHICreateBuffer(RHICmdList,
		{"FTroupeBoneIndexVertexBuffer", static_cast<uint64>(Padded.size()), 0,
			EBufferUsageFlags::Static | EBufferUsageFlags::ShaderResource | EBufferUsageFlags::VertexBuffer},
		Padded.data());
	// One view element covers four indices, 4 bytes in 8-bit mode or 8 bytes in 16-bit mode,
	// whatever MaxInfluences is.
	View = RHICreateShaderResourceView(RHICmdList, VertexBuffer,
		b16BitBoneIndices ? EPixelFormat::PF_R16G16B16A16_UINT : EPixelFormat::PF_R8G8B8A8_UINT);
}

void FTroupeBoneIndexVertexBuffer::ReleaseRHI()
{
	VertexBuffer.reset();
}

/*
 * Describes to the RHI where each vertex attribute is read from, and builds the buffers of simple
 * local meshes. FLocalMeshBuffers takes vertex arrays in SetData, uploads them in InitRHI and
 * describes the result in MakeVertexFactoryData. FLocalVertexFactory turns such a description into
 * a list of streams and a vertex declaration whose elements refer to the streams by index.
 * Attributes without data are still declared and read from a shared null buffer. The order is
 * SetData, InitRHI, MakeVertexFactoryData and then the factory's own InitRHI, since each step uses
 * what the one before it produced.
 */
#include "VertexFactory.h"

#include "DynamicRHI.h"
#include "MeshBatch.h"
#include "RHICommandList.h"
#include "UniformBuffer.h"
#include "VertexFactoryType.h"

#include <algorithm>

// Constructing this static object is what registers the type, so GetVFByName can find it once
// static initialisation has reached it.
const FVertexFactoryType FLocalVertexFactory::StaticType("FLocalVertexFactory", "/Engine/Private/LocalVertexFactory.glsl",
	EVertexFactoryFlags::UsedWithMaterials | EVertexFactoryFlags::SupportsDynamicLighting);

FBufferRHIRef GetNullVertexBuffer()
{
	// Large enough for the widest attribute; never freed, so backends may keep it for the whole run.
	static FBufferRHIRef* Buffer = new FBufferRHIRef(std::make_shared<FRHIBuffer>(
		FRHIBufferDesc{"NullVertexBuffer", 64, 0, EBufferUsageFlags::VertexBuffer | EBufferUsageFlags::Static}));
	return *Buffer;
}

// Null is skipped, so callers can pass optional buffers unchecked. Only the pointer is kept, so
// the buffer must outlive these bindings.
void FMeshDrawShaderBindings::Add(const FRHIUniformBuffer* UniformBuffer)
{
	if (UniformBuffer)
	{
		UniformBuffers.push_back(UniformBuffer);
	}
}

void FMeshDrawShaderBindings::AddSRV(const char* Name, FRHIShaderResourceView* View)
{
	if (Name && View)
	{
		// An entry fills either the view or the texture and leaves the other null, which tells the
		// two kinds apart.
		Resources.push_back({Name, View, nullptr});
	}
}

void FMeshDrawShaderBindings::AddTexture(const char* Name, FRHITexture* Texture)
{
	if (Name && Texture)
	{
		Resources.push_back({Name, nullptr, Texture});
	}
}

void FVertexFactory::GetElementShaderBindings(const FMeshBatchElement& Element, FMeshDrawShaderBindings& Bindings) const
{
	if (Element.UserData)
	{
		// The cast is unchecked: with this implementation, UserData must point to an
		// FRHIUniformBuffer or be null.
		Bindings.Add(static_cast<const FRHIUniformBuffer*>(Element.UserData));
	}
}

void FVertexFactory::ReleaseRHI()
{
	Streams.clear();
	Declaration.reset();
}

// Finds or adds the stream a component reads from and returns an element pointing at it.
// Components that agree on buffer, stream offset, stride and instancing share one stream, so
// interleaved attributes need only one binding and differ in Element.Offset.
FVertexElement FVertexFactory::AccessStreamComponent(const FVertexStreamComponent& Component, uint8 AttributeIndex)
{
	FVertexStream Stream;
	Stream.VertexBuffer = Component.VertexBuffer ? Component.VertexBuffer : GetNullVertexBuffer();
	Stream.Offset = Component.StreamOffset;
	// Stride 0 makes every vertex read the same bytes, so the small null buffer serves a mesh of
	// any size.
	Stream.Stride = Component.VertexBuffer ? Component.Stride : 0;
	Stream.bUseInstanceIndex = Component.bUseInstanceIndex;
	auto Found = std::find_if(Streams.begin(), Streams.end(), [&Stream](const FVertexStream& Existing) {
		return Existing.VertexBuffer == Stream.VertexBuffer && Existing.Offset == Stream.Offset && Existing.Stride == Stream.Stride &&
			Existing.bUseInstanceIndex == Stream.bUseInstanceIndex;
	});
	if (Found == Streams.end())
	{
		Streams.push_back(Stream);
		// push_back may have moved the storage, so the iterator is taken afresh before the index
		// is computed from it.
		Found = Streams.end() - 1;
	}
	FVertexElement Element;
	Element.StreamIndex = static_cast<uint8>(Found - Streams.begin());
	Element.Offset = Component.Offset;
	Element.Type = Component.Type;
	Element.AttributeIndex = AttributeIndex;
	Element.Stride = Stream.Stride;
	Element.bUseInstanceIndex = Component.bUseInstanceIndex;
	return Element;
}

void FVertexFactory::InitDeclaration(const FVertexDeclarationElementList& Elements)
{
	Declaration = std::make_shared<FRHIVertexDeclaration>(Elements);
}

void FLocalVertexFactory::BuildLocalElements(FVertexDeclarationElementList& Elements)
{
	Elements.push_back(AccessStreamComponent(Data.PositionComponent, PositionAttribute));
	// The replacement component has no buffer, which sends AccessStreamComponent to the null one,
	// but it still carries the element type to declare.
	Elements.push_back(AccessStreamComponent(Data.TangentBasisComponents[0].IsSet()
			? Data.TangentBasisComponents[0]
			: FVertexStreamComponent(nullptr, 0, 0, EVertexElementType::VET_Float3),
		TangentXAttribute));
	Elements.push_back(AccessStreamComponent(Data.TangentBasisComponents[1].IsSet()
			? Data.TangentBasisComponents[1]
			: FVertexStreamComponent(nullptr, 0, 0, EVertexElementType::VET_Float4),
		TangentZAttribute));
	// Attributes 5 to 8 always exist; missing channels repeat the last one given (or a null stream).
	FVertexStreamComponent LastUV(nullptr, 0, 0, EVertexElementType::VET_Float2);
	for (uint8 Channel = 0; Channel < 4; ++Channel)
	{
		if (Channel < Data.TextureCoordinates.size() && Data.TextureCoordinates[Channel].IsSet())
		{
			// With only channel 0 given, attributes 5 to 8 all read channel 0. With channels 0 and
			// 2 given, 5 and 6 read channel 0 while 7 and 8 read channel 2.
			LastUV = Data.TextureCoordinates[Channel];
		}
		Elements.push_back(AccessStreamComponent(LastUV, static_cast<uint8>(FirstTexCoordAttribute + Channel)));
	}
	Elements.push_back(AccessStreamComponent(
		Data.ColorComponent.IsSet() ? Data.ColorComponent : FVertexStreamComponent(nullptr, 0, 0, EVertexElementType::VET_Color),
		ColorAttribute));
}

void FLocalVertexFactory::InitRHI(FRHICommandListBase& RHICmdList)
{
	// Stream indices are positions in this list, so a repeated initialisation must start from an
	// empty one or it would keep streams of old buffers.
	Streams.clear();
	FVertexDeclarationElementList Elements;
	BuildLocalElements(Elements);
	InitDeclaration(Elements);
}

// ---- Local mesh buffers ----

namespace
{
template <typename T>
std::shared_ptr<const uint8> ShareStream(std::vector<T>&& Values)
{
	if (Values.empty())
	{
		return nullptr;
	}
	// The vector lives as long as the shared bytes do, so spare capacity is given back first.
	Values.shrink_to_fit();
	auto Owner = std::make_shared<const std::vector<T>>(std::move(Values));
	// The returned pointer addresses the first byte but shares ownership of the whole vector, so
	// the data stays alive until the last holder lets go.
	return std::shared_ptr<const uint8>(Owner, reinterpret_cast<const uint8*>(Owner->data()));
}

FBufferRHIRef MakeStreamBuffer(FRHICommandListBase& RHICmdList, const std::string& Name, const std::shared_ptr<const uint8>& Bytes,
	uint64 Count, uint32 Stride, EBufferUsageFlags Usage)
{
	return RHICreateSharedBuffer(RHICmdList, {Name, Count * Stride, Stride, EBufferUsageFlags::Static | Usage}, Bytes);
}
} // namespace

void FLocalMeshBuffers::SetData(FLocalMeshVertexData InData)
{
	const size_t NumVertices = InData.Positions.size();
	// Every stream is brought to the position count: short or missing ones are padded with
	// defaults and longer ones are cut. With 4 positions and 1 colour, three white entries are
	// added. InitRHI relies on this, as it sizes all vertex buffers from the one count.
	InData.TangentX.resize(NumVertices, FVector3f(1.0f, 0.0f, 0.0f));
	InData.TangentZ.resize(NumVertices, FVector4f(0.0f, 0.0f, 1.0f, 1.0f));
	InData.UV0.resize(NumVertices, FVector2f(0.0f, 0.0f));
	InData.Colors.resize(NumVertices, FColor(255, 255, 255, 255));
	Streams = FLocalMeshSharedStreams();
	// Both counts are read before the arrays are moved away below.
	Streams.NumVertices = static_cast<uint32>(NumVertices);
	Streams.NumIndices = static_cast<uint32>(InData.Indices.size());
	Streams.Positions = ShareStream(std::move(InData.Positions));
	Streams.TangentX = ShareStream(std::move(InData.TangentX));
	Streams.TangentZ = ShareStream(std::move(InData.TangentZ));
	Streams.UV0 = ShareStream(std::move(InData.UV0));
	Streams.Colors = ShareStream(std::move(InData.Colors));
	Streams.Indices = ShareStream(std::move(InData.Indices));
}

void FLocalMeshBuffers::InitRHI(FRHICommandListBase& RHICmdList)
{
	const uint64 NumVertices = Streams.NumVertices;
	const EBufferUsageFlags Vertex = EBufferUsageFlags::VertexBuffer;
	PositionBuffer = MakeStreamBuffer(RHICmdList, Name + ".Positions", Streams.Positions, NumVertices, sizeof(FVector3f),
		Vertex | EBufferUsageFlags::ShaderResource);
	const bool bPacked = Streams.bPackedTangents;
	// Strides here have to agree with those in MakeVertexFactoryData; both follow bPackedTangents,
	// so a new layout must be added in both places.
	TangentXBuffer = MakeStreamBuffer(RHICmdList, Name + ".TangentX", Streams.TangentX, NumVertices,
		bPacked ? sizeof(FPackedNormal) : sizeof(FVector3f), Vertex);
	TangentZBuffer = MakeStreamBuffer(RHICmdList, Name + ".TangentZ", Streams.TangentZ, NumVertices,
		bPacked ? sizeof(FPackedNormal) : sizeof(FVector4f), Vertex);
	UVBuffer = MakeStreamBuffer(RHICmdList, Name + ".UV0", Streams.UV0, NumVertices, sizeof(FVector2f), Vertex);
	ColorBuffer = MakeStreamBuffer(RHICmdList, Name + ".Colors", Streams.Colors, NumVertices, sizeof(FColor), Vertex);
	IndexBuffer = MakeStreamBuffer(RHICmdList, Name + ".Indices", Streams.Indices, Streams.NumIndices, 4, EBufferUsageFlags::IndexBuffer);
}

void FLocalMeshBuffers::ReleaseRHI()
{
	PositionBuffer.reset();
	TangentXBuffer.reset();
	TangentZBuffer.reset();
	UVBuffer.reset();
	ColorBuffer.reset();
	IndexBuffer.reset();
}

// Call after InitRHI, because the components are made from the buffer references held at that
// moment. When the buffers are created again, the factory data must be rebuilt as well.
FLocalVertexFactory::FDataType FLocalMeshBuffers::MakeVertexFactoryData() const
{
	FLocalVertexFactory::FDataType Result;
	Result.PositionComponent = FVertexStreamComponent(PositionBuffer, 0, sizeof(FVector3f), EVertexElementType::VET_Float3);
	if (Streams.bPackedTangents)
	{
		Result.TangentBasisComponents[0] =
			FVertexStreamComponent(TangentXBuffer, 0, sizeof(FPackedNormal), EVertexElementType::VET_PackedNormal);
		Result.TangentBasisComponents[1] =
			FVertexStreamComponent(TangentZBuffer, 0, sizeof(FPackedNormal), EVertexElementType::VET_PackedNormal);
	}
	else
	{
		Result.TangentBasisComponents[0] = FVertexStreamComponent(TangentXBuffer, 0, sizeof(FVector3f), EVertexElementType::VET_Float3);
		Result.TangentBasisComponents[1] = FVertexStreamComponent(TangentZBuffer, 0, sizeof(FVector4f), EVertexElementType::VET_Float4);
	}
	Result.TextureCoordinates.push_back(FVertexStreamComponent(UVBuffer, 0, sizeof(FVector2f), EVertexElementType::VET_Float2));
	Result.ColorComponent = FVertexStreamComponent(ColorBuffer, 0, sizeof(FColor), EVertexElementType::VET_Color);
	return Result;
}

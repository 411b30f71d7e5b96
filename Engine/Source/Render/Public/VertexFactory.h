// Vertex factories: how the vertices of a mesh reach the vertex shader. A factory names its registered type (whose
// GLSL file provides the shader side), owns the vertex declaration built from its stream components (components
// that share a buffer, stride and instancing share one stream; a null stream has stride 0) and may bind further
// per-element resources. Built and used on the rendering side.
#pragma once

#include "CoreMinimal.h"
#include "GpuBufferView.h"
#include "RHIResources.h"
#include "RenderResource.h"

#include <memory>
#include <string>
#include <vector>

class FRHIUniformBuffer;
class FVertexFactoryType;
struct FMeshBatchElement;

// One attribute's source: a buffer, where the attribute sits in each vertex, the vertex stride and its format.
struct FVertexStreamComponent
{
	FBufferRHIRef VertexBuffer;
	uint32 StreamOffset = 0;
	uint16 Offset = 0;
	uint16 Stride = 0;
	EVertexElementType Type = EVertexElementType::VET_None;
	bool bUseInstanceIndex = false;

	FVertexStreamComponent() = default;
	FVertexStreamComponent(FBufferRHIRef InBuffer, uint16 InOffset, uint16 InStride, EVertexElementType InType,
		bool bInUseInstanceIndex = false)
		: VertexBuffer(std::move(InBuffer)), Offset(InOffset), Stride(InStride), Type(InType), bUseInstanceIndex(bInUseInstanceIndex)
	{
	}
	bool IsSet() const { return VertexBuffer != nullptr && Type != EVertexElementType::VET_None; }
};

// A zero-filled buffer bound for attributes a mesh does not have (stride 0: every vertex reads the same zeros).
FBufferRHIRef GetNullVertexBuffer();

// What a draw binds besides the pass's own blocks: uniform blocks by shader name, single resources by name.
class FMeshDrawShaderBindings
{
public:
	void Add(const FRHIUniformBuffer* UniformBuffer);
	void AddSRV(const char* Name, FRHIShaderResourceView* View);
	void AddTexture(const char* Name, FRHITexture* Texture);

	struct FResource
	{
		const char* Name = nullptr;
		FRHIShaderResourceView* View = nullptr;
		FRHITexture* Texture = nullptr;
	};
	const std::vector<const FRHIUniformBuffer*>& GetUniformBuffers() const { return UniformBuffers; }
	const std::vector<FResource>& GetResources() const { return Resources; }

private:
	std::vector<const FRHIUniformBuffer*> UniformBuffers;
	std::vector<FResource> Resources;
};

class FVertexFactory : public FRenderResource
{
public:
	struct FVertexStream
	{
		FBufferRHIRef VertexBuffer;
		uint32 Offset = 0;
		uint16 Stride = 0;
		bool bUseInstanceIndex = false;
	};

	virtual const FVertexFactoryType* GetType() const = 0;

	FRHIVertexDeclaration* GetDeclaration() const { return Declaration.get(); }
	const std::vector<FVertexStream>& GetStreams() const { return Streams; }

	// Per-element bindings; the default binds the element's user data as a uniform buffer when it has any.
	virtual void GetElementShaderBindings(const FMeshBatchElement& Element, FMeshDrawShaderBindings& Bindings) const;

	void ReleaseRHI() override;

protected:
	// The declaration element for Component at AttributeIndex; the component's buffer becomes a stream (shared
	// with an earlier component of the same buffer, stride and instancing).
	FVertexElement AccessStreamComponent(const FVertexStreamComponent& Component, uint8 AttributeIndex);
	void InitDeclaration(const FVertexDeclarationElementList& Elements);

	std::vector<FVertexStream> Streams;
	FVertexDeclarationRHIRef Declaration;
};

// The factory of plain meshes (static and procedural meshes): position, tangents, up to 4 UV channels and a colour
// per vertex, placed by the primitive's transform.
class FLocalVertexFactory : public FVertexFactory
{
public:
	struct FDataType
	{
		FVertexStreamComponent PositionComponent;
		// X tangent and Z tangent (normal; w holds the sign of the binormal).
		FVertexStreamComponent TangentBasisComponents[2];
		std::vector<FVertexStreamComponent> TextureCoordinates;
		FVertexStreamComponent ColorComponent;
	};

	static const FVertexFactoryType StaticType;
	const FVertexFactoryType* GetType() const override { return &StaticType; }

	void SetData(const FDataType& InData) { Data = InData; }
	const FDataType& GetData() const { return Data; }

	// Attribute indices the shader side reads.
	static constexpr uint8 PositionAttribute = 0;
	static constexpr uint8 TangentXAttribute = 1;
	static constexpr uint8 TangentZAttribute = 2;
	static constexpr uint8 FirstTexCoordAttribute = 5;
	static constexpr uint8 ColorAttribute = 13;

	void InitRHI(FRHICommandListBase& RHICmdList) override;

protected:
	// Fills Elements with the local factory's attributes (subclasses append their own).
	void BuildLocalElements(FVertexDeclarationElementList& Elements);

	FDataType Data;
};

// Plain vertex arrays of a mesh LOD, uploaded as one stream each, and the local factory over them. What the
// static, instanced and procedural mesh proxies draw with.
struct FLocalMeshVertexData
{
	std::vector<FVector3f> Positions;
	std::vector<FVector3f> TangentX;
	// Normal in xyz, binormal sign in w.
	std::vector<FVector4f> TangentZ;
	std::vector<FVector2f> UV0;
	std::vector<FColor> Colors;
	std::vector<uint32> Indices;

	int32 NumVertices() const { return static_cast<int32>(Positions.size()); }
};

// The streams of FLocalMeshVertexData as read-only bytes the vertex and index buffers read in place (no copy):
// either the buffers' own (moved in by SetData) or a procedural mesh section's, shared.
struct FLocalMeshSharedStreams
{
	std::shared_ptr<const uint8> Positions;
	std::shared_ptr<const uint8> TangentX;
	std::shared_ptr<const uint8> TangentZ;
	std::shared_ptr<const uint8> UV0;
	std::shared_ptr<const uint8> Colors;
	std::shared_ptr<const uint8> Indices;
	uint32 NumVertices = 0;
	uint32 NumIndices = 0;
	// TangentX and TangentZ hold an FPackedNormal per vertex (a procedural mesh section's), else FVector3f and FVector4f.
	bool bPackedTangents = false;
};

class FLocalMeshBuffers : public FRenderResource
{
public:
	explicit FLocalMeshBuffers(std::string InName) : Name(std::move(InName)) {}

	// Game thread, before InitResource: takes the arrays (missing per-vertex arrays are filled with defaults).
	void SetData(FLocalMeshVertexData InData);
	// Game thread, before InitResource: reads streams kept by their owner, every one NumVertices long (indices
	// NumIndices), all set.
	void SetSharedData(FLocalMeshSharedStreams InStreams) { Streams = std::move(InStreams); }
	const FLocalMeshSharedStreams& GetStreams() const { return Streams; }

	void InitRHI(FRHICommandListBase& RHICmdList) override;
	void ReleaseRHI() override;

	FBufferRHIRef PositionBuffer;
	FBufferRHIRef TangentXBuffer;
	FBufferRHIRef TangentZBuffer;
	FBufferRHIRef UVBuffer;
	FBufferRHIRef ColorBuffer;
	FBufferRHIRef IndexBuffer;
	// The local factory's components over the buffers (valid after InitRHI).
	FLocalVertexFactory::FDataType MakeVertexFactoryData() const;

private:
	std::string Name;
	// The one copy of the mesh on this side; the RHI buffers read it in place.
	FLocalMeshSharedStreams Streams;
};

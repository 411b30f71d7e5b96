// Uniform buffers: a parameter structure registered under its shader name while the program loads
// (IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT, optionally naming its resource members) and immutable blocks of it
// created on the rendering side (TUniformBufferRef). A block is bound by its shader name: its plain bytes go to the
// shader's uniform block of that name (std140, the C++ layout padded to 16-byte rows), and every resource member (a
// buffer view, a UAV, a texture) goes to the shader's resource "<ShaderName>_<Member>". Registration at load time;
// blocks are created and bound on the rendering side.
#pragma once

#include "CoreTypes.h"
#include "RHIBackendResource.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

enum class EUniformBufferUsage : uint8
{
	UniformBuffer_SingleDraw,
	UniformBuffer_SingleFrame,
	UniformBuffer_MultiFrame,
};

enum class EShaderParameterResourceKind : uint8
{
	// An FRHIShaderResourceView* member (a typed buffer view the shader reads).
	SRV,
	// An FRHIUnorderedAccessView* member (an image buffer the shader may write).
	UAV,
	// An FRHITexture* member (a 2-D texture, bilinear, wrapping).
	Texture,
};

struct FShaderParameterResourceMember
{
	const char* Name = nullptr;
	uint32 Offset = 0;
	EShaderParameterResourceKind Kind = EShaderParameterResourceKind::SRV;
};

// One registered parameter structure: its shader name, its C++ name, its size in bytes and its resource members.
class FShaderParametersMetadata
{
public:
	FShaderParametersMetadata(const char* InShaderName, const char* InStructName, uint32 InSize);
	FShaderParametersMetadata(const char* InShaderName, const char* InStructName, uint32 InSize, std::type_index InType,
		std::initializer_list<FShaderParameterResourceMember> InResources = {});
	~FShaderParametersMetadata();
	FShaderParametersMetadata(const FShaderParametersMetadata&) = delete;
	FShaderParametersMetadata& operator=(const FShaderParametersMetadata&) = delete;

	const std::string& GetShaderVariableName() const { return ShaderName; }
	const std::string& GetStructTypeName() const { return StructName; }
	uint32 GetSize() const { return Size; }
	const std::vector<FShaderParameterResourceMember>& GetResourceMembers() const { return Resources; }

	// In registration order.
	static std::vector<const FShaderParametersMetadata*> GetStructList();
	static const FShaderParametersMetadata* FindStructByShaderName(const std::string& ShaderName);
	// The structure registered for a C++ type; null when it was registered without its type.
	static const FShaderParametersMetadata* FindStructByType(std::type_index Type);

private:
	std::string ShaderName;
	std::string StructName;
	uint32 Size;
	std::type_index Type;
	std::vector<FShaderParameterResourceMember> Resources;
};

// In one .cpp: registers StructType under ShaderName. Optional further arguments name resource members:
//   IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FMyParams, "MyParams", SHADER_PARAMETER_SRV(FMyParams, Positions));
#define IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(StructType, ShaderName, ...) \
	static const FShaderParametersMetadata StructType##Metadata(ShaderName, #StructType, sizeof(StructType), \
		std::type_index(typeid(StructType)), {__VA_ARGS__})
#define SHADER_PARAMETER_SRV(StructType, Member) \
	FShaderParameterResourceMember \
	{ \
		#Member, static_cast<uint32>(offsetof(StructType, Member)), EShaderParameterResourceKind::SRV \
	}
#define SHADER_PARAMETER_UAV(StructType, Member) \
	FShaderParameterResourceMember \
	{ \
		#Member, static_cast<uint32>(offsetof(StructType, Member)), EShaderParameterResourceKind::UAV \
	}
#define SHADER_PARAMETER_TEXTURE(StructType, Member) \
	FShaderParameterResourceMember \
	{ \
		#Member, static_cast<uint32>(offsetof(StructType, Member)), EShaderParameterResourceKind::Texture \
	}

// A type-erased, immutable block: its layout and its bytes. What the RHI binds.
class FRHIUniformBuffer
{
public:
	FRHIUniformBuffer(const FShaderParametersMetadata* InLayout, std::shared_ptr<const void> InContents, uint32 InSize,
		EUniformBufferUsage InUsage)
		: Layout(InLayout), Contents(std::move(InContents)), Size(InSize), Usage(InUsage)
	{
	}

	// Null for a block of a structure registered without its type (it cannot be bound).
	const FShaderParametersMetadata* GetLayout() const { return Layout; }
	const void* GetContents() const { return Contents.get(); }
	uint32 GetSize() const { return Size; }
	EUniformBufferUsage GetUsage() const { return Usage; }
	// The resource member at Offset, read as the pointer it holds.
	void* GetResourceAt(uint32 Offset) const;

	mutable FRHIBackendSlot Backend;

private:
	const FShaderParametersMetadata* Layout;
	std::shared_ptr<const void> Contents;
	uint32 Size;
	EUniformBufferUsage Usage;
};

using FUniformBufferRHIRef = std::shared_ptr<FRHIUniformBuffer>;

template <typename StructType>
class TUniformBufferRef
{
public:
	TUniformBufferRef() = default;

	static TUniformBufferRef CreateUniformBufferImmediate(const StructType& Value, EUniformBufferUsage Usage)
	{
		TUniformBufferRef Ref;
		auto Contents = std::make_shared<const StructType>(Value);
		Ref.Typed = Contents;
		Ref.RHI = std::make_shared<FRHIUniformBuffer>(FShaderParametersMetadata::FindStructByType(std::type_index(typeid(StructType))),
			std::shared_ptr<const void>(Contents, Contents.get()), static_cast<uint32>(sizeof(StructType)), Usage);
		return Ref;
	}

	bool IsValid() const { return Typed != nullptr; }
	const StructType* GetContents() const { return Typed.get(); }
	EUniformBufferUsage GetUsage() const { return RHI ? RHI->GetUsage() : EUniformBufferUsage::UniformBuffer_SingleDraw; }
	FRHIUniformBuffer* GetReference() const { return RHI.get(); }
	const FUniformBufferRHIRef& GetRHIRef() const { return RHI; }
	void SafeRelease()
	{
		Typed.reset();
		RHI.reset();
	}

private:
	std::shared_ptr<const StructType> Typed;
	FUniformBufferRHIRef RHI;
};

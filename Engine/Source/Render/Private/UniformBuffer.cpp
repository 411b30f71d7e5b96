/*
 * Keeps a process-wide list of shader parameter structures and reads resource pointers out of
 * uniform buffer contents. Each FShaderParametersMetadata adds itself on construction and removes
 * itself on destruction, and the lookups scan the list by shader name or C++ type. One mutex
 * guards every access. The list does not own its entries, so a pointer returned by a lookup is
 * valid only while that metadata object lives.
 */
#include "UniformBuffer.h"

#include "Logging/LogMacros.h"

#include <algorithm>
#include <cstring>
#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogShaderParameters, Log, All);

namespace
{
struct FStructRegistry
{
	std::mutex Mutex;
	std::vector<const FShaderParametersMetadata*> Structs; // guarded by Mutex
};

// Built on first use, inside the first metadata constructor that needs it. It therefore finishes
// construction before that object does and, for static objects, is destroyed after them, so their
// destructors can still lock it.
FStructRegistry& GetRegistry()
{
	static FStructRegistry Registry;
	return Registry;
}

// Stands for "registered without its C++ type".
struct FUntypedStruct
{
};
} // namespace

// The marker type records that no C++ type was given; FindStructByType refuses to search for it,
// so such a structure can be found by name only.
FShaderParametersMetadata::FShaderParametersMetadata(const char* InShaderName, const char* InStructName, uint32 InSize)
	: FShaderParametersMetadata(InShaderName, InStructName, InSize, std::type_index(typeid(FUntypedStruct)))
{
}

FShaderParametersMetadata::FShaderParametersMetadata(const char* InShaderName, const char* InStructName, uint32 InSize,
	std::type_index InType, std::initializer_list<FShaderParameterResourceMember> InResources)
	: ShaderName(InShaderName), StructName(InStructName), Size(InSize), Type(InType), Resources(InResources)
{
	for (const FShaderParameterResourceMember& Member : Resources)
	{
		// A member holds a pointer, so all its bytes must fit: on a 64-bit build with Size 16,
		// offset 8 passes and offset 12 is reported. The error is only logged, and registration
		// goes on.
		if (Member.Offset + sizeof(void*) > Size)
		{
			UE_LOG(LogShaderParameters, Error, "Shader parameter structure %s: member %s lies outside the structure", ShaderName,
				Member.Name);
		}
	}
	FStructRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	if (std::any_of(Registry.Structs.begin(), Registry.Structs.end(),
			[this](const FShaderParametersMetadata* Other) { return Other->ShaderName == ShaderName; }))
	{
		UE_LOG(LogShaderParameters, Error, "Shader parameter structure %s is registered twice", ShaderName);
	}
	Registry.Structs.push_back(this);
}

FShaderParametersMetadata::~FShaderParametersMetadata()
{
	FStructRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	std::erase(Registry.Structs, this);
}

std::vector<const FShaderParametersMetadata*> FShaderParametersMetadata::GetStructList()
{
	FStructRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	// Returns a copy, so the caller can iterate without holding the lock.
	return Registry.Structs;
}

const FShaderParametersMetadata* FShaderParametersMetadata::FindStructByShaderName(const std::string& InShaderName)
{
	FStructRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	for (const FShaderParametersMetadata* Struct : Registry.Structs)
	{
		if (Struct->ShaderName == InShaderName)
		{
			return Struct;
		}
	}
	return nullptr;
}

const FShaderParametersMetadata* FShaderParametersMetadata::FindStructByType(std::type_index InType)
{
	if (InType == std::type_index(typeid(FUntypedStruct)))
	{
		return nullptr;
	}
	FStructRegistry& Registry = GetRegistry();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	for (const FShaderParametersMetadata* Struct : Registry.Structs)
	{
		if (Struct->Type == InType)
		{
			return Struct;
		}
	}
	return nullptr;
}

void* FRHIUniformBuffer::GetResourceAt(uint32 Offset) const
{
	if (!Contents || Offset + sizeof(void*) > Size)
	{
		return nullptr;
	}
	void* Pointer = nullptr;
	// Copying the bytes avoids reading a pointer object through a raw byte address, which would
	// raise alignment and aliasing questions.
	std::memcpy(&Pointer, static_cast<const uint8*>(Contents.get()) + Offset, sizeof(Pointer));
	return Pointer;
}

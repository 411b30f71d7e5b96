// Registry of vertex-factory types: each type has a unique name, the shader file that implements it and its
// capability flags. Types register themselves from static initialisers (before any module starts) and are found by
// name by the shader and mesh-pass code. Registration at load time only; lookups from any thread afterwards.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <vector>

enum class EVertexFactoryFlags : uint32
{
	None = 0,
	UsedWithMaterials = 1u << 1,
	SupportsDynamicLighting = 1u << 3,
	SupportsPrecisePrevWorldPos = 1u << 4,
	SupportsPrimitiveIdStream = 1u << 7,
	SupportsManualVertexFetch = 1u << 14,
};

constexpr EVertexFactoryFlags operator|(EVertexFactoryFlags A, EVertexFactoryFlags B)
{
	return static_cast<EVertexFactoryFlags>(static_cast<uint32>(A) | static_cast<uint32>(B));
}
constexpr bool EnumHasAllFlags(EVertexFactoryFlags Value, EVertexFactoryFlags Flags)
{
	return (static_cast<uint32>(Value) & static_cast<uint32>(Flags)) == static_cast<uint32>(Flags);
}

class FVertexFactoryType
{
public:
	// Registers the type; a second type with the same name is refused (logged) and stays unregistered.
	FVertexFactoryType(const char* InName, const char* InShaderFilename, EVertexFactoryFlags InFlags);
	~FVertexFactoryType();
	FVertexFactoryType(const FVertexFactoryType&) = delete;
	FVertexFactoryType& operator=(const FVertexFactoryType&) = delete;

	const std::string& GetName() const { return Name; }
	const std::string& GetShaderFilename() const { return ShaderFilename; }
	EVertexFactoryFlags GetFlags() const { return Flags; }
	bool IsRegistered() const { return bRegistered; }

	// Types in registration order.
	static std::vector<const FVertexFactoryType*> GetTypeList();
	// Case-sensitive, as shader code spells the names; null when none.
	static const FVertexFactoryType* GetVFByName(const std::string& Name);

private:
	std::string Name;
	std::string ShaderFilename;
	EVertexFactoryFlags Flags;
	bool bRegistered = false;
};

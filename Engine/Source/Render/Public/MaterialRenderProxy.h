// The rendering side of materials. A material's shading model (UMaterial::ShadingModelName) names the GLSL program
// that shades it ("/Engine/Private/Materials/<Name>.glsl"); FMaterialRenderProxy holds what the program reads: the
// blend mode, the texture, scalar and vector parameters in force, and the "Material" uniform block. Proxies are
// shared per UMaterialInterface through FMaterialRenderProxyCache, which refreshes them on the game thread when a
// parameter (or a texture it names) changed; their render data is swapped in by a render command.
//
// Shading models of this renderer:
//   "DefaultLit"   - vertex colour x vector "BaseColor" (x texture "BaseColorTexture" when set), lit.
//   "Unlit"        - the same without lighting.
//   "VoxelPalette" - chunk faces: the vertex colour's red byte + 1 is the voxel type, whose colour comes from the
//                    texture "Palette" (256 x 1, set by the game; white when unset); the green byte / 51 is the face
//                    code 0..5, which picks the tile of texture "TextureAtlas" (6 tiles in a row), multiplied in
//                    with the weight of scalar "AtlasStrength" (0..1, default 1) when set. Lit.
#pragma once

#include "CoreMinimal.h"
#include "RHIResources.h"
#include "UObject/WeakObjectPtr.h"
#include "UniformBuffer.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class FTextureResource;
class UMaterialInterface;

enum class EMaterialBlend : uint8
{
	Opaque,
	Masked,
	Translucent,
	Additive,
};

// Layout of the "Material" uniform block (std140).
struct alignas(16) FMaterialUniformShaderParameters
{
	FVector4f BaseColor = FVector4f(1.0f, 1.0f, 1.0f, 1.0f);
	// Bit n: texture slot n below is bound.
	uint32 TextureMask = 0;
	float OpacityMaskClip = 0.333f;
	float Unused0 = 0.0f;
	float Unused1 = 0.0f;
	// x: "AtlasStrength".
	FVector4f Scalars = FVector4f(1.0f, 0.0f, 0.0f, 0.0f);
};

class FMaterialRenderProxy
{
public:
	struct FTextureParameter
	{
		std::string Name;
		std::shared_ptr<FTextureResource> Texture;
	};
	struct FRenderData
	{
		std::string ShadingModel = "DefaultLit";
		EMaterialBlend Blend = EMaterialBlend::Opaque;
		bool bTwoSided = false;
		std::vector<FTextureParameter> Textures;
		std::vector<std::pair<std::string, float>> Scalars;
		std::vector<std::pair<std::string, FLinearColor>> Vectors;
	};

	// Texture slots the programs read, by parameter name (bit order of TextureMask).
	static constexpr const char* TextureSlots[] = {"BaseColorTexture", "TextureAtlas", "Palette"};

	explicit FMaterialRenderProxy(std::string InName) : Name(std::move(InName)) {}

	const std::string& GetName() const { return Name; }

	// Rendering side.
	const FRenderData& GetRenderData() const { return Data; }
	const std::string& GetShadingModel() const { return Data.ShadingModel; }
	// "/Engine/Private/Materials/<ShadingModel>.glsl".
	std::string GetShaderFile() const;
	const FRHIUniformBuffer* GetUniformBuffer() const { return UniformBuffer.get(); }
	// The texture of a parameter, or null.
	FTextureResource* FindTexture(const std::string& ParameterName) const;
	bool IsTwoSided() const { return Data.bTwoSided; }
	bool IsTranslucent() const { return Data.Blend == EMaterialBlend::Translucent || Data.Blend == EMaterialBlend::Additive; }

	// Rendering side: installs new data (and rebuilds the uniform block).
	void SetRenderData_RenderThread(FRenderData InData);

	// The default surface material (DefaultLit, white), for sections without a material.
	static const FMaterialRenderProxy* GetDefaultSurface();

private:
	std::string Name;
	FRenderData Data;
	FUniformBufferRHIRef UniformBuffer;
};

// Game thread. One proxy per material interface, kept as long as the material lives or a proxy holds it.
class FMaterialRenderProxyCache
{
public:
	static FMaterialRenderProxyCache& Get();

	// Null for a null material.
	std::shared_ptr<FMaterialRenderProxy> FindOrCreate(const UMaterialInterface* Material);
	// Rebuilds proxies whose material (or a parent, or a texture it names) changed; drops entries of materials that
	// are gone. Once a frame before rendering.
	void Refresh();
	void Reset();

	// What a material resolves to right now (parameters along its parent chain).
	static FMaterialRenderProxy::FRenderData BuildRenderData(const UMaterialInterface& Material);

private:
	struct FEntry
	{
		TWeakObjectPtr<UMaterialInterface> Material;
		uint64 Signature = 0;
		std::shared_ptr<FMaterialRenderProxy> Proxy;
	};
	static uint64 ComputeSignature(const UMaterialInterface& Material);
	std::unordered_map<const UMaterialInterface*, FEntry> Entries;
};

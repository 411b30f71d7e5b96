// A material: the shading model the renderer runs (by name), how it blends, and its parameters with their
// default values. Loaded from content; game thread only.
#pragma once

#include "Materials/MaterialInterface.h"

enum EBlendMode : uint8
{
	BLEND_Opaque,
	BLEND_Masked,
	BLEND_Translucent,
	BLEND_Additive,
};

class UMaterial : public UMaterialInterface
{
	GENERATED_CLASS(UMaterial, UMaterialInterface)

public:
	UMaterial();

	// Which of the renderer's programs draws this material ("VoxelPalette", "DefaultLit", ...).
	std::string ShadingModelName = "DefaultLit";
	EBlendMode BlendMode = BLEND_Opaque;
	bool TwoSided = false;

	std::vector<FTextureParameterValue> TextureParameterDefaults;
	std::vector<FScalarParameterValue> ScalarParameterDefaults;
	std::vector<FVectorParameterValue> VectorParameterDefaults;

	virtual UMaterial* GetMaterial() override { return this; }
	virtual const UMaterial* GetMaterial() const override { return this; }
	virtual bool GetTextureParameterValue(const std::string& ParameterName, UTexture*& OutValue) const override;
	virtual bool GetScalarParameterValue(const std::string& ParameterName, float& OutValue) const override;
	virtual bool GetVectorParameterValue(const std::string& ParameterName, FLinearColor& OutValue) const override;
};

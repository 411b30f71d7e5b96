// A material instance: a parent (material or instance) plus the parameter values it overrides. Lookups fall
// back along the parent chain. Game thread only.
#pragma once

#include "Materials/MaterialInterface.h"

class UMaterialInstance : public UMaterialInterface
{
	GENERATED_CLASS(UMaterialInstance, UMaterialInterface)

public:
	UMaterialInstance();

	UMaterialInterface* Parent = nullptr;
	std::vector<FTextureParameterValue> TextureParameterValues;
	std::vector<FScalarParameterValue> ScalarParameterValues;
	std::vector<FVectorParameterValue> VectorParameterValues;

	virtual UMaterial* GetMaterial() override;
	virtual const UMaterial* GetMaterial() const override;
	virtual bool GetTextureParameterValue(const std::string& ParameterName, UTexture*& OutValue) const override;
	virtual bool GetScalarParameterValue(const std::string& ParameterName, float& OutValue) const override;
	virtual bool GetVectorParameterValue(const std::string& ParameterName, FLinearColor& OutValue) const override;

protected:
	// Sets or adds this instance's own value.
	void SetTextureParameterValueInternal(const std::string& ParameterName, UTexture* Value);
	void SetScalarParameterValueInternal(const std::string& ParameterName, float Value);
	void SetVectorParameterValueInternal(const std::string& ParameterName, const FLinearColor& Value);

	// A parent chain longer than this is taken as a loop (an instance made its own ancestor).
	static constexpr int32 MaxParentDepth = 64;
};

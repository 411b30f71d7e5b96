// A material instance made at run time whose parameters the game changes (a chunk's atlas, a thumbnail's).
// Game thread only.
#pragma once

#include "Materials/MaterialInstance.h"

#include <string>

class UMaterialInstanceDynamic : public UMaterialInstance
{
	GENERATED_CLASS(UMaterialInstanceDynamic, UMaterialInstance)

public:
	UMaterialInstanceDynamic();

	// A new instance of ParentMaterial owned by InOuter (the transient package when null); null without a parent.
	static UMaterialInstanceDynamic* Create(UMaterialInterface* ParentMaterial, UObject* InOuter, const std::string& Name = std::string());

	void SetTextureParameterValue(const std::string& ParameterName, UTexture* Value);
	void SetScalarParameterValue(const std::string& ParameterName, float Value);
	void SetVectorParameterValue(const std::string& ParameterName, const FLinearColor& Value);

	UTexture* K2_GetTextureParameterValue(const std::string& ParameterName) const;
	float K2_GetScalarParameterValue(const std::string& ParameterName) const;
};

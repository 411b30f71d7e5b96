// A material instance whose values are fixed by content (a loaded asset). Game thread only.
#pragma once

#include "Materials/MaterialInstance.h"

class UMaterialInstanceConstant : public UMaterialInstance
{
	GENERATED_CLASS(UMaterialInstanceConstant, UMaterialInstance)

public:
	UMaterialInstanceConstant();

	// For the content loader and tests; the values are otherwise fixed.
	void SetTextureParameterValueEditorOnly(const std::string& ParameterName, UTexture* Value);
	void SetScalarParameterValueEditorOnly(const std::string& ParameterName, float Value);
	void SetVectorParameterValueEditorOnly(const std::string& ParameterName, const FLinearColor& Value);
};

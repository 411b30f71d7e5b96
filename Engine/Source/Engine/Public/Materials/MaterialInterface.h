// Base of materials and material instances: what a mesh section is drawn with. A material names the shading the
// renderer runs and the default values of its parameters; instances override parameters and defer the rest to
// their parent. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <string>
#include <vector>

class UMaterial;
class UTexture;

struct FTextureParameterValue
{
	std::string ParameterName;
	UTexture* ParameterValue = nullptr;
};

struct FScalarParameterValue
{
	std::string ParameterName;
	float ParameterValue = 0.0f;
};

struct FVectorParameterValue
{
	std::string ParameterName;
	FLinearColor ParameterValue = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
};

class UMaterialInterface : public UObject
{
	GENERATED_CLASS(UMaterialInterface, UObject)

public:
	UMaterialInterface();

	// The material at the root of the parent chain (null for an instance without one).
	virtual UMaterial* GetMaterial() { return nullptr; }
	virtual const UMaterial* GetMaterial() const { return nullptr; }

	// The value in force for this interface: its own, else its parent's, else the material's default. False
	// when no level of the chain has the parameter.
	virtual bool GetTextureParameterValue(const std::string& ParameterName, UTexture*& OutValue) const { return false; }
	virtual bool GetScalarParameterValue(const std::string& ParameterName, float& OutValue) const { return false; }
	virtual bool GetVectorParameterValue(const std::string& ParameterName, FLinearColor& OutValue) const { return false; }

	// Bumped whenever a parameter of this interface changes, so a renderer can refresh what it bound.
	uint64 GetParameterRevision() const { return ParameterRevision; }

protected:
	void ParametersChanged() { ++ParameterRevision; }

private:
	uint64 ParameterRevision = 0;
};

/*
 * Creates material instances at run time on top of a given parent and gives access to their
 * parameters by name. Setters forward to the inherited internal ones, while the K2 getters turn a
 * lookup with an output argument into a plain return value.
 */
#include "Materials/MaterialInstanceDynamic.h"

IMPLEMENT_CLASS(UMaterialInstanceDynamic);

UMaterialInstanceDynamic::UMaterialInstanceDynamic() = default;

UMaterialInstanceDynamic* UMaterialInstanceDynamic::Create(UMaterialInterface* ParentMaterial, UObject* InOuter, const std::string& Name)
{
	// No instance is made without a valid parent.
	if (!IsValid(ParentMaterial))
	{
		return nullptr;
	}
	// With no outer given, the transient package holds the instance. RF_Transient marks it as not
	// to be saved.
	UMaterialInstanceDynamic* Instance = NewObject<UMaterialInstanceDynamic>(InOuter ? InOuter : GetTransientPackage(), Name, RF_Transient);
	if (Instance)
	{
		Instance->Parent = ParentMaterial;
	}
	return Instance;
}

void UMaterialInstanceDynamic::SetTextureParameterValue(const std::string& ParameterName, UTexture* Value)
{
	SetTextureParameterValueInternal(ParameterName, Value);
}

void UMaterialInstanceDynamic::SetScalarParameterValue(const std::string& ParameterName, float Value)
{
	SetScalarParameterValueInternal(ParameterName, Value);
}

void UMaterialInstanceDynamic::SetVectorParameterValue(const std::string& ParameterName, const FLinearColor& Value)
{
	SetVectorParameterValueInternal(ParameterName, Value);
}

UTexture* UMaterialInstanceDynamic::K2_GetTextureParameterValue(const std::string& ParameterName) const
{
	UTexture* Value = nullptr;
	GetTextureParameterValue(ParameterName, Value);
	return Value;
}

float UMaterialInstanceDynamic::K2_GetScalarParameterValue(const std::string& ParameterName) const
{
	// This is the result when the lookup writes nothing, so a caller cannot tell it from a stored
	// zero.
	float Value = 0.0f;
	GetScalarParameterValue(ParameterName, Value);
	return Value;
}

/*
 * Answers parameter queries from the material's own default lists. The three getters share one
 * linear search by exact name and differ in the list and value type. A material ends the lookup
 * that a UMaterialInstance passes up its parent chain.
 */
#include "Materials/Material.h"

IMPLEMENT_CLASS(UMaterial);

UMaterial::UMaterial() = default;

namespace
{
template <typename TParameter, typename TValue>
bool FindParameter(const std::vector<TParameter>& Parameters, const std::string& Name, TValue& OutValue)
{
	for (const TParameter& Parameter : Parameters)
	{
		// With duplicate names the first entry wins. OutValue is left untouched when nothing
		// matches.
		if (Parameter.ParameterName == Name)
		{
			OutValue = Parameter.ParameterValue;
			return true;
		}
	}
	return false;
}
} // namespace

bool UMaterial::GetTextureParameterValue(const std::string& ParameterName, UTexture*& OutValue) const
{
	return FindParameter(TextureParameterDefaults, ParameterName, OutValue);
}

bool UMaterial::GetScalarParameterValue(const std::string& ParameterName, float& OutValue) const
{
	return FindParameter(ScalarParameterDefaults, ParameterName, OutValue);
}

bool UMaterial::GetVectorParameterValue(const std::string& ParameterName, FLinearColor& OutValue) const
{
	return FindParameter(VectorParameterDefaults, ParameterName, OutValue);
}

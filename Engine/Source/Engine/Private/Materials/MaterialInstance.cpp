/*
 * Resolves material parameters through a chain of parents, where the nearest override wins.
 * Getters use LookUpChain, which searches the instance lists on the way up and asks the first
 * parent that is not an instance. Setters write to this instance alone and then call
 * ParametersChanged. GetMaterial walks the same chain to find the base material, and
 * MaxParentDepth bounds both walks.
 */
#include "Materials/MaterialInstance.h"

#include "Materials/Material.h"

IMPLEMENT_ABSTRACT_CLASS(UMaterialInstance);

UMaterialInstance::UMaterialInstance() = default;

namespace
{
template <typename TParameter, typename TValue>
bool FindOwn(const std::vector<TParameter>& Parameters, const std::string& Name, TValue& OutValue)
{
	for (const TParameter& Parameter : Parameters)
	{
		if (Parameter.ParameterName == Name)
		{
			OutValue = Parameter.ParameterValue;
			return true;
		}
	}
	return false;
}

template <typename TParameter, typename TValue>
void SetOwn(std::vector<TParameter>& Parameters, const std::string& Name, const TValue& Value)
{
	// Overwriting in place keeps one entry per name; a second entry would be hidden by the first
	// in FindOwn.
	for (TParameter& Parameter : Parameters)
	{
		if (Parameter.ParameterName == Name)
		{
			Parameter.ParameterValue = Value;
			return;
		}
	}
	TParameter Parameter;
	Parameter.ParameterName = Name;
	Parameter.ParameterValue = Value;
	Parameters.push_back(Parameter);
}

// Walks this instance and its instance ancestors, then asks the first non-instance parent.
template <typename TValue, typename TOwn, typename TAsk>
bool LookUpChain(const UMaterialInstance* Start, TValue& OutValue, TOwn Own, TAsk Ask, int32 MaxDepth)
{
	const UMaterialInstance* Instance = Start;
	// The bound ends the walk if the parents form a loop. Start counts as one step, so a chain of
	// two instances and a material takes two.
	for (int32 Depth = 0; Instance && Depth < MaxDepth; ++Depth)
	{
		// If the child lacks a scalar, its parent instance holds 0.5 and the material defaults to
		// 0.8, the second step returns 0.5 and the material is not asked.
		if (Own(*Instance, OutValue))
		{
			return true;
		}
		const UMaterialInterface* Parent = Instance->Parent;
		if (!IsValid(Parent))
		{
			return false;
		}
		if (const UMaterialInstance* ParentInstance = Cast<const UMaterialInstance>(Parent))
		{
			Instance = ParentInstance;
			continue;
		}
		return Ask(*Parent, OutValue);
	}
	return false;
}
} // namespace

UMaterial* UMaterialInstance::GetMaterial()
{
	// The static_cast selects the const overload; without it this would call itself endlessly.
	return const_cast<UMaterial*>(static_cast<const UMaterialInstance*>(this)->GetMaterial());
}

const UMaterial* UMaterialInstance::GetMaterial() const
{
	const UMaterialInterface* Current = Parent;
	// Counting starts at Parent rather than this instance but includes the base material, so it
	// reaches as far as LookUpChain.
	for (int32 Depth = 0; IsValid(Current) && Depth < MaxParentDepth; ++Depth)
	{
		if (const UMaterialInstance* Instance = Cast<const UMaterialInstance>(Current))
		{
			Current = Instance->Parent;
			continue;
		}
		return Current->GetMaterial();
	}
	// Null covers a missing or invalid parent and a chain longer than the bound.
	return nullptr;
}

bool UMaterialInstance::GetTextureParameterValue(const std::string& ParameterName, UTexture*& OutValue) const
{
	return LookUpChain(
		this, OutValue, [&](const UMaterialInstance& I, UTexture*& V) { return FindOwn(I.TextureParameterValues, ParameterName, V); },
		[&](const UMaterialInterface& P, UTexture*& V) { return P.GetTextureParameterValue(ParameterName, V); }, MaxParentDepth);
}

bool UMaterialInstance::GetScalarParameterValue(const std::string& ParameterName, float& OutValue) const
{
	return LookUpChain(
		this, OutValue, [&](const UMaterialInstance& I, float& V) { return FindOwn(I.ScalarParameterValues, ParameterName, V); },
		[&](const UMaterialInterface& P, float& V) { return P.GetScalarParameterValue(ParameterName, V); }, MaxParentDepth);
}

bool UMaterialInstance::GetVectorParameterValue(const std::string& ParameterName, FLinearColor& OutValue) const
{
	return LookUpChain(
		this, OutValue, [&](const UMaterialInstance& I, FLinearColor& V) { return FindOwn(I.VectorParameterValues, ParameterName, V); },
		[&](const UMaterialInterface& P, FLinearColor& V) { return P.GetVectorParameterValue(ParameterName, V); }, MaxParentDepth);
}

void UMaterialInstance::SetTextureParameterValueInternal(const std::string& ParameterName, UTexture* Value)
{
	SetOwn(TextureParameterValues, ParameterName, Value);
	// Runs after the list is updated, and also when the new value equals the old one.
	ParametersChanged();
}

void UMaterialInstance::SetScalarParameterValueInternal(const std::string& ParameterName, float Value)
{
	SetOwn(ScalarParameterValues, ParameterName, Value);
	ParametersChanged();
}

void UMaterialInstance::SetVectorParameterValueInternal(const std::string& ParameterName, const FLinearColor& Value)
{
	SetOwn(VectorParameterValues, ParameterName, Value);
	ParametersChanged();
}

/*
 * Holds the per-slot override materials of a mesh and looks slots up by name. The override list
 * grows on demand and may be shorter than the mesh's slot list; slots outside it read as null.
 */
#include "Components/MeshComponent.h"

#include <algorithm>

IMPLEMENT_ABSTRACT_CLASS(UMeshComponent);

UMeshComponent::UMeshComponent() = default;

int32 UMeshComponent::GetNumMaterials() const
{
	return static_cast<int32>(OverrideMaterials.size());
}

UMaterialInterface* UMeshComponent::GetMaterial(int32 ElementIndex) const
{
	if (ElementIndex < 0 || ElementIndex >= static_cast<int32>(OverrideMaterials.size()))
	{
		return nullptr;
	}
	return OverrideMaterials[ElementIndex];
}

void UMeshComponent::SetMaterial(int32 ElementIndex, UMaterialInterface* Material)
{
	// Slots beyond any real mesh's material count make no sense; the cap keeps a bad index from growing the list.
	constexpr int32 MaxMaterialSlots = 256;
	if (ElementIndex < 0 || ElementIndex >= MaxMaterialSlots)
	{
		return;
	}
	if (static_cast<size_t>(ElementIndex) >= OverrideMaterials.size())
	{
		// Skipped slots become null: setting slot 3 on an empty list makes four entries, with 0 to
		// 2 null.
		OverrideMaterials.resize(ElementIndex + 1, nullptr);
	}
	// Setting the same material again does not dirty the render state.
	if (OverrideMaterials[ElementIndex] != Material)
	{
		OverrideMaterials[ElementIndex] = Material;
		MarkRenderStateDirty();
	}
}

int32 UMeshComponent::GetMaterialIndex(const std::string& MaterialSlotName) const
{
	const std::vector<std::string> Names = GetMaterialSlotNames();
	// With duplicate names the first slot wins.
	const auto It = std::find(Names.begin(), Names.end(), MaterialSlotName);
	return It == Names.end() ? INDEX_NONE : static_cast<int32>(It - Names.begin());
}

bool UMeshComponent::IsMaterialSlotNameValid(const std::string& MaterialSlotName) const
{
	return GetMaterialIndex(MaterialSlotName) != INDEX_NONE;
}

void UMeshComponent::EmptyOverrideMaterials()
{
	if (!OverrideMaterials.empty())
	{
		OverrideMaterials.clear();
		MarkRenderStateDirty();
	}
}

/*
 * Draws its bounds and default materials from an assigned mesh, while override materials take
 * precedence slot by slot. Changing the mesh refreshes bounds and render state.
 */
#include "Components/StaticMeshComponent.h"

#include "Engine/StaticMesh.h"

IMPLEMENT_CLASS(UStaticMeshComponent);

UStaticMeshComponent::UStaticMeshComponent() = default;

bool UStaticMeshComponent::SetStaticMesh(UStaticMesh* NewMesh)
{
	// Assigning the same mesh returns false and skips the refresh.
	if (NewMesh == StaticMesh)
	{
		return false;
	}
	StaticMesh = NewMesh;
	UpdateBounds();
	MarkRenderStateDirty();
	return true;
}

int32 UStaticMeshComponent::GetNumMaterials() const
{
	const int32 MeshSlots = StaticMesh ? static_cast<int32>(StaticMesh->StaticMaterials.size()) : 0;
	const int32 Overrides = GetNumOverrideMaterials();
	// Overrides may outnumber the mesh's slots: 2 slots and 3 overrides give 3, so the last
	// override stays within the count.
	return MeshSlots > Overrides ? MeshSlots : Overrides;
}

UMaterialInterface* UStaticMeshComponent::GetMaterial(int32 ElementIndex) const
{
	if (UMaterialInterface* Override = UMeshComponent::GetMaterial(ElementIndex))
	{
		return Override;
	}
	return StaticMesh ? StaticMesh->GetMaterial(ElementIndex) : nullptr;
}

std::vector<std::string> UStaticMeshComponent::GetMaterialSlotNames() const
{
	std::vector<std::string> Names;
	if (StaticMesh)
	{
		for (const FStaticMaterial& Material : StaticMesh->StaticMaterials)
		{
			Names.push_back(Material.MaterialSlotName);
		}
	}
	return Names;
}

FBoxSphereBounds UStaticMeshComponent::CalcBounds(const FTransform& LocalToWorld) const
{
	// Without a mesh, the bounds shrink to a point at the component's location.
	if (!StaticMesh)
	{
		return FBoxSphereBounds(FBox(LocalToWorld.GetLocation(), LocalToWorld.GetLocation()));
	}
	return StaticMesh->GetBounds().TransformBy(LocalToWorld);
}

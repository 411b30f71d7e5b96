// Base of the components that draw a mesh: keeps the per-slot override materials and answers the material
// queries from them; subclasses add the mesh. Game thread only.
#pragma once

#include "Components/PrimitiveComponent.h"

#include <vector>

class UMaterialInterface;

class UMeshComponent : public UPrimitiveComponent
{
	GENERATED_CLASS(UMeshComponent, UPrimitiveComponent)

public:
	UMeshComponent();

	// Per element; a null entry means "the mesh's own material".
	std::vector<UMaterialInterface*> OverrideMaterials;

	// The base counts the override list; mesh subclasses count their mesh's materials.
	virtual int32 GetNumMaterials() const override;
	virtual UMaterialInterface* GetMaterial(int32 ElementIndex) const override;
	virtual void SetMaterial(int32 ElementIndex, UMaterialInterface* Material) override;
	// Element index of the first slot name equal to MaterialSlotName (from GetMaterialSlotNames, which mesh
	// subclasses provide); INDEX_NONE when none.
	virtual int32 GetMaterialIndex(const std::string& MaterialSlotName) const override;
	virtual bool IsMaterialSlotNameValid(const std::string& MaterialSlotName) const override;
	void EmptyOverrideMaterials();
	int32 GetNumOverrideMaterials() const { return static_cast<int32>(OverrideMaterials.size()); }
};

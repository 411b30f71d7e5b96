// A mesh component that places one static mesh asset; its material slots come from the mesh unless overridden.
// Game thread only.
#pragma once

#include "Components/MeshComponent.h"

#include <string>
#include <vector>

class UStaticMesh;

class UStaticMeshComponent : public UMeshComponent
{
	GENERATED_CLASS(UStaticMeshComponent, UMeshComponent)

public:
	UStaticMeshComponent();

	// False when the mesh is already the one set.
	virtual bool SetStaticMesh(UStaticMesh* NewMesh);
	UStaticMesh* GetStaticMesh() const { return StaticMesh; }

	virtual int32 GetNumMaterials() const override;
	virtual UMaterialInterface* GetMaterial(int32 ElementIndex) const override;
	virtual std::vector<std::string> GetMaterialSlotNames() const override;
	virtual FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;

private:
	UStaticMesh* StaticMesh = nullptr;
};

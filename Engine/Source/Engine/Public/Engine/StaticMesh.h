// A static mesh asset: one level of detail of triangle geometry (positions, normals, UVs, colours, indices)
// split into sections, each drawn with one of the mesh's material slots. Content files load into it; it keeps the
// data on the CPU for the components that place it and for the renderer. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObjectMinimal.h"

#include <string>
#include <vector>

class UMaterialInterface;

struct FStaticMaterial
{
	UMaterialInterface* MaterialInterface = nullptr;
	std::string MaterialSlotName;
};

// A run of triangles of the index buffer drawn with one material slot.
struct FStaticMeshSection
{
	int32 MaterialIndex = 0;
	int32 FirstIndex = 0;
	int32 NumTriangles = 0;
};

struct FStaticMeshGeometry
{
	std::vector<FVector3f> Positions;
	std::vector<FVector3f> Normals;
	std::vector<FVector2f> UV0;
	std::vector<FColor> Colors;
	std::vector<uint32> Indices;
	std::vector<FStaticMeshSection> Sections;
};

class UStaticMesh : public UObject
{
	GENERATED_CLASS(UStaticMesh, UObject)

public:
	UStaticMesh();

	std::vector<FStaticMaterial> StaticMaterials;

	// Replaces the geometry. Fails (and keeps the old one) when the arrays disagree in length, an index names a
	// vertex that does not exist, or a section lies outside the index buffer.
	bool SetGeometry(FStaticMeshGeometry InGeometry);
	const FStaticMeshGeometry& GetGeometry() const { return Geometry; }

	int32 GetNumVertices() const { return static_cast<int32>(Geometry.Positions.size()); }
	int32 GetNumTriangles() const { return static_cast<int32>(Geometry.Indices.size() / 3); }
	int32 GetNumSections() const { return static_cast<int32>(Geometry.Sections.size()); }
	FBox GetBoundingBox() const { return BoundingBox; }
	FBoxSphereBounds GetBounds() const;

	UMaterialInterface* GetMaterial(int32 MaterialIndex) const;
	int32 GetMaterialIndex(const std::string& MaterialSlotName) const;

	// Bumped with every change of the geometry, so a renderer can tell when to upload again.
	uint64 GetRevision() const { return Revision; }

private:
	FStaticMeshGeometry Geometry;
	FBox BoundingBox = FBox(ForceInit);
	uint64 Revision = 0;
};

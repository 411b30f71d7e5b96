// A mesh component whose sections are filled at run time from vertex arrays (positions, triangle indices,
// normals, tangents, UVs, colours) with one material slot per section. Holds the data on the CPU so tests can read
// back what a caller built and the renderer can upload it. Game thread only.
#pragma once

#include "Components/MeshComponent.h"
#include "CoreMinimal.h"

#include <vector>

// Tangent of a vertex: the X tangent and whether the Y tangent (binormal) is flipped.
struct FProcMeshTangent
{
	FVector TangentX = FVector(1.0, 0.0, 0.0);
	bool bFlipTangentY = false;

	FProcMeshTangent() = default;
	FProcMeshTangent(const FVector& InTangentX, bool bInFlipTangentY) : TangentX(InTangentX), bFlipTangentY(bInFlipTangentY) {}
	FProcMeshTangent(double X, double Y, double Z) : TangentX(X, Y, Z) {}

	bool operator==(const FProcMeshTangent& Other) const = default;
};

// One section as stored: arrays of equal length per vertex (UV1-UV3 empty unless given), three indices per
// triangle, colours as the 8-bit values the GPU receives.
struct FProcMeshSection
{
	std::vector<FVector> Positions;
	std::vector<FVector> Normals;
	std::vector<FProcMeshTangent> Tangents;
	std::vector<FColor> Colors;
	std::vector<FVector2D> UV0;
	std::vector<FVector2D> UV1;
	std::vector<FVector2D> UV2;
	std::vector<FVector2D> UV3;
	std::vector<uint32> Indices;
	FBox SectionLocalBox = FBox(ForceInit);
	bool bEnableCollision = false;
	bool bSectionVisible = true;

	int32 NumVertices() const { return static_cast<int32>(Positions.size()); }
	bool IsEmpty() const { return Positions.empty(); }
	void Reset();
};

class UProceduralMeshComponent : public UMeshComponent
{
	GENERATED_CLASS(UProceduralMeshComponent, UMeshComponent)

public:
	UProceduralMeshComponent();

	// Replaces section SectionIndex (sections below it that do not exist yet are created empty). Per-vertex arrays
	// shorter than Vertices are padded (normals up, tangents along X, white, UV 0); longer ones are cut; triangle
	// indices outside the vertices drop their whole triangle, as does an incomplete last triangle. Colours become
	// 8-bit values, through the sRGB curve when bSRGBConversion is set.
	void CreateMeshSection_LinearColor(int32 SectionIndex, const std::vector<FVector>& Vertices, const std::vector<int32>& Triangles,
		const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0, const std::vector<FLinearColor>& VertexColors,
		const std::vector<FProcMeshTangent>& Tangents, bool bCreateCollision, bool bSRGBConversion = false);
	void CreateMeshSection_LinearColor(int32 SectionIndex, const std::vector<FVector>& Vertices, const std::vector<int32>& Triangles,
		const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0, const std::vector<FVector2D>& UV1,
		const std::vector<FVector2D>& UV2, const std::vector<FVector2D>& UV3, const std::vector<FLinearColor>& VertexColors,
		const std::vector<FProcMeshTangent>& Tangents, bool bCreateCollision, bool bSRGBConversion = false);
	// Colours given as 8-bit values already.
	void CreateMeshSection(int32 SectionIndex, const std::vector<FVector>& Vertices, const std::vector<int32>& Triangles,
		const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0, const std::vector<FColor>& VertexColors,
		const std::vector<FProcMeshTangent>& Tangents, bool bCreateCollision);

	// Empties one section (its slot and material stay) / removes every section.
	void ClearMeshSection(int32 SectionIndex);
	void ClearAllMeshSections();

	void SetMeshSectionVisible(int32 SectionIndex, bool bNewVisibility);
	bool IsMeshSectionVisible(int32 SectionIndex) const;

	int32 GetNumSections() const { return static_cast<int32>(ProcMeshSections.size()); }
	// Null for an index without a section.
	const FProcMeshSection* GetProcMeshSection(int32 SectionIndex) const;
	const std::vector<FProcMeshSection>& GetProcMeshSections() const { return ProcMeshSections; }

	// Bumped whenever any section changes, so a renderer can tell when to upload again.
	uint64 GetMeshRevision() const { return MeshRevision; }

	// A box round each triangle of the sections created with collision that comes near QueryBox (its world-space
	// bounds): exact for the axis-aligned faces of voxel meshes, a little generous for slanted triangles.
	virtual void GetCollisionElements(const FBox& QueryBox, std::vector<FCollisionElement>& OutElements) const override;
	virtual int32 GetNumMaterials() const override;
	virtual FBoxSphereBounds CalcBounds(const FTransform& LocalToWorld) const override;

private:
	void SectionChanged();
	void CreateSectionInternal(int32 SectionIndex, const std::vector<FVector>& Vertices, const std::vector<int32>& Triangles,
		const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0, const std::vector<FVector2D>* UV1,
		const std::vector<FVector2D>* UV2, const std::vector<FVector2D>* UV3, const FLinearColor* LinearColors,
		const FColor* Colors, size_t NumColors, const std::vector<FProcMeshTangent>& Tangents, bool bCreateCollision,
		bool bSRGBConversion);

	std::vector<FProcMeshSection> ProcMeshSections;
	FBoxSphereBounds LocalBounds;
	uint64 MeshRevision = 0;
};

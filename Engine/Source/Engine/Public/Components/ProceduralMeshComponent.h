// A mesh component whose sections are filled at run time from vertex arrays (positions, triangle indices,
// normals, tangents, UVs, colours) with one material slot per section. Holds one compact copy of the data on the
// CPU (floats, bytes and packed normals), which collision reads, tests read back and the renderer's buffers share.
// Game thread only.
#pragma once

#include "Components/MeshComponent.h"
#include "CoreMinimal.h"

#include <memory>
#include <type_traits>
#include <utility>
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

// The allocator of a section's arrays: sizing an array (resize(n)) leaves the new values unset instead of zeroing
// them, for writers that size an array once and fill every value (the voxel mesher). Values given explicitly
// (resize(n, v), push_back, assign) are constructed as usual. The types are trivially copyable, so the storage
// holds them as soon as it is allocated.
template <typename T>
struct TProcMeshAllocator : std::allocator<T>
{
	static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

	template <typename U>
	struct rebind
	{
		using other = TProcMeshAllocator<U>;
	};

	TProcMeshAllocator() = default;
	template <typename U>
	TProcMeshAllocator(const TProcMeshAllocator<U>&) noexcept
	{
	}

	template <typename U>
	void construct(U*) noexcept
	{
	}
	template <typename U, typename... TArgs>
	void construct(U* Pointer, TArgs&&... Args)
	{
		::new (static_cast<void*>(Pointer)) U(std::forward<TArgs>(Args)...);
	}
};

template <typename T>
using TProcMeshArray = std::vector<T, TProcMeshAllocator<T>>;

// A read-only array of a section (positions, one UV channel, indices, ...), made once when the section is created
// and shared as it is with the render side's buffers, so a section's mesh exists once after upload.
template <typename T>
class TProcMeshStream
{
public:
	TProcMeshStream() = default;
	explicit TProcMeshStream(TProcMeshArray<T>&& Values) : Values(std::make_shared<const TProcMeshArray<T>>(std::move(Values))) {}

	size_t size() const { return Values ? Values->size() : 0; }
	bool empty() const { return size() == 0; }
	const T* data() const { return Values ? Values->data() : nullptr; }
	const T& operator[](size_t Index) const { return (*Values)[Index]; }
	const T* begin() const { return data(); }
	const T* end() const { return data() + size(); }
	std::vector<T> ToVector() const { return std::vector<T>(begin(), end()); }
	size_t GetAllocatedSize() const { return Values ? Values->capacity() * sizeof(T) : 0; }
	// The stream's bytes, alive as long as the returned pointer (null when empty).
	std::shared_ptr<const uint8> GetSharedBytes() const
	{
		return empty() ? nullptr : std::shared_ptr<const uint8>(Values, reinterpret_cast<const uint8*>(Values->data()));
	}

private:
	std::shared_ptr<const TProcMeshArray<T>> Values;
};

// One section as stored, in the compact form the GPU receives: arrays of equal length per vertex (UV1-UV3 empty
// unless given), three indices per triangle, colours as 8-bit values, normals and tangents packed in 32 bits each.
// The same arrays serve the collision queries (positions and indices) and, shared, the render side's buffers.
struct FProcMeshSection
{
	TProcMeshStream<FVector3f> Positions;
	// The X tangent in xyz; w is -1 when the Y tangent is flipped, else 1.
	TProcMeshStream<FPackedNormal> TangentX;
	// The normal in xyz; w carries the same sign.
	TProcMeshStream<FPackedNormal> TangentZ;
	TProcMeshStream<FColor> Colors;
	TProcMeshStream<FVector2f> UV0;
	TProcMeshStream<FVector2f> UV1;
	TProcMeshStream<FVector2f> UV2;
	TProcMeshStream<FVector2f> UV3;
	TProcMeshStream<uint32> Indices;
	FBox SectionLocalBox = FBox(ForceInit);
	bool bEnableCollision = false;
	bool bSectionVisible = true;

	int32 NumVertices() const { return static_cast<int32>(Positions.size()); }
	bool IsEmpty() const { return Positions.empty(); }
	void Reset();

	// One vertex read back in the component's API types (Vertex below NumVertices()).
	FVector GetPosition(int32 Vertex) const { return FVector(Positions[static_cast<size_t>(Vertex)]); }
	FVector GetNormal(int32 Vertex) const;
	FProcMeshTangent GetTangent(int32 Vertex) const;
	// Channel 0-3; (0, 0) for a channel that was not given.
	FVector2D GetUV(int32 Channel, int32 Vertex) const;
	// Heap bytes the section's arrays hold.
	size_t GetAllocatedSize() const;
};

// A section's arrays in the stored form, filled by a caller that builds them directly (the voxel mesher) and moved
// into the section as they are: no conversion, no copy.
struct FProcMeshSectionStreams
{
	TProcMeshArray<FVector3f> Positions;
	// The X tangent in xyz; w is -1 when the Y tangent is flipped, else 1.
	TProcMeshArray<FPackedNormal> TangentX;
	// The normal in xyz; w carries the same sign.
	TProcMeshArray<FPackedNormal> TangentZ;
	TProcMeshArray<FColor> Colors;
	TProcMeshArray<FVector2f> UV0;
	TProcMeshArray<uint32> Indices;

	void Clear();
	int32 NumVertices() const { return static_cast<int32>(Positions.size()); }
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

	// The arrays in the stored form, taken as they are (Streams is left empty). The same rules as above: per-vertex
	// arrays of another length than Positions are padded or cut, triangles naming missing vertices are dropped.
	void CreateMeshSectionFromStreams(int32 SectionIndex, FProcMeshSectionStreams&& Streams, bool bCreateCollision);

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
	// Moves the arrays (all NumVertices long, indices checked) and UV channels 1-3 (empty when not given) in.
	void StoreSection(int32 SectionIndex, FProcMeshSectionStreams&& Streams, bool bCreateCollision,
		TProcMeshArray<FVector2f> (&ExtraUVs)[3]);
	void CreateSectionInternal(int32 SectionIndex, const std::vector<FVector>& Vertices, const std::vector<int32>& Triangles,
		const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0, const std::vector<FVector2D>* UV1,
		const std::vector<FVector2D>* UV2, const std::vector<FVector2D>* UV3, const FLinearColor* LinearColors, const FColor* Colors,
		size_t NumColors, const std::vector<FProcMeshTangent>& Tangents, bool bCreateCollision, bool bSRGBConversion);

	std::vector<FProcMeshSection> ProcMeshSections;
	FBoxSphereBounds LocalBounds;
	uint64 MeshRevision = 0;
};

/*
 * Turns caller-supplied vertex data into indexed mesh sections and keeps bounds, collision and
 * render state in step with them. Vectors are converted into streams first, while ready-made
 * streams come in directly; both routes bring the streams to the vertex count and drop bad
 * triangles before StoreSection takes the data over. Changes to section geometry end in
 * SectionChanged, which merges the section boxes into LocalBounds before the component bounds are
 * refreshed. Collision is then answered with one world-space box per triangle.
 */
#include "Components/ProceduralMeshComponent.h"

#include <limits>

IMPLEMENT_CLASS(UProceduralMeshComponent);

void FProcMeshSection::Reset()
{
	*this = FProcMeshSection();
}

FVector FProcMeshSection::GetNormal(int32 Vertex) const
{
	// The index is not checked here, so the caller must pass an existing vertex; GetUV, by
	// contrast, answers a bad index with (0, 0).
	return FVector(TangentZ[static_cast<size_t>(Vertex)].ToVector3f());
}

FProcMeshTangent FProcMeshSection::GetTangent(int32 Vertex) const
{
	const FVector4f Tangent = TangentX[static_cast<size_t>(Vertex)].ToVector4f();
	// The fourth component carries the handedness: negative means the flip flag was set when the
	// section was built.
	return FProcMeshTangent(FVector(Tangent.X, Tangent.Y, Tangent.Z), Tangent.W < 0.0f);
}

FVector2D FProcMeshSection::GetUV(int32 Channel, int32 Vertex) const
{
	const TProcMeshStream<FVector2f>* Streams[] = {&UV0, &UV1, &UV2, &UV3};
	// The channel has to be checked before the vertex, because the size test already indexes the
	// stream table with it. A channel that was never filled has size zero and so reads as (0, 0).
	if (Channel < 0 || Channel > 3 || Vertex < 0 || static_cast<size_t>(Vertex) >= Streams[Channel]->size())
	{
		return FVector2D(0.0, 0.0);
	}
	const FVector2f& UV = (*Streams[Channel])[static_cast<size_t>(Vertex)];
	return FVector2D(UV.X, UV.Y);
}

size_t FProcMeshSection::GetAllocatedSize() const
{
	return Positions.GetAllocatedSize() + TangentX.GetAllocatedSize() + TangentZ.GetAllocatedSize() + Colors.GetAllocatedSize() +
		UV0.GetAllocatedSize() + UV1.GetAllocatedSize() + UV2.GetAllocatedSize() + UV3.GetAllocatedSize() + Indices.GetAllocatedSize();
}

void FProcMeshSectionStreams::Clear()
{
	*this = FProcMeshSectionStreams();
}

UProceduralMeshComponent::UProceduralMeshComponent()
{
	// Gives CalcBounds a valid, zero-size box to transform before any section exists.
	LocalBounds = FBoxSphereBounds(FBox(FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)));
}

namespace
{
// The first Count values of In in single precision, padded with (0, 0).
TProcMeshArray<FVector2f> MakeUVs(const std::vector<FVector2D>& In, size_t Count)
{
	TProcMeshArray<FVector2f> Out(Count, FVector2f(0.0f, 0.0f));
	for (size_t Vertex = 0; Vertex < Count && Vertex < In.size(); ++Vertex)
	{
		Out[Vertex] = FVector2f(static_cast<float>(In[Vertex].X), static_cast<float>(In[Vertex].Y));
	}
	return Out;
}

// A triangle naming a vertex that does not exist would make the renderer read past the vertex buffer: such
// triangles (and an incomplete last one) go; a well-formed list is kept as it is, in place.
void DropTrianglesOfMissingVertices(TProcMeshArray<uint32>& Indices, size_t NumVertices)
{
	// Rounds down to full triangles: 8 indices give 6, and the last two are cut by the resize
	// below.
	const size_t Whole = Indices.size() - Indices.size() % 3;
	size_t Kept = 0;
	for (size_t Triangle = 0; Triangle < Whole; Triangle += 3)
	{
		if (Indices[Triangle] >= NumVertices || Indices[Triangle + 1] >= NumVertices || Indices[Triangle + 2] >= NumVertices)
		{
			continue;
		}
		// Survivors slide down over dropped triangles, and nothing is copied until the first drop.
		// With three triangles and the middle one bad, the third moves to slots 3 to 5 and the
		// list ends at 6.
		if (Kept != Triangle)
		{
			Indices[Kept] = Indices[Triangle];
			Indices[Kept + 1] = Indices[Triangle + 1];
			Indices[Kept + 2] = Indices[Triangle + 2];
		}
		Kept += 3;
	}
	if (Kept != Indices.size())
	{
		Indices.resize(Kept);
		Indices.shrink_to_fit();
	}
}
} // namespace

void UProceduralMeshComponent::CreateSectionInternal(int32 SectionIndex, const std::vector<FVector>& Vertices,
	const std::vector<int32>& Triangles, const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0,
	const std::vector<FVector2D>* UV1, const std::vector<FVector2D>* UV2, const std::vector<FVector2D>* UV3,
	const FLinearColor* LinearColors, const FColor* Colors, size_t NumColors, const std::vector<FProcMeshTangent>& Tangents,
	bool bCreateCollision, bool bSRGBConversion)
{
	// The vertex count sets the length of the per-vertex streams. Shorter inputs are padded with
	// defaults and surplus entries are ignored, so callers may pass empty normals, tangents, UVs
	// or colours. A negative section index does nothing.
	if (SectionIndex < 0)
	{
		return;
	}
	const size_t NumVertices = Vertices.size();
	FProcMeshSectionStreams Streams;
	Streams.Positions.reserve(NumVertices);
	for (const FVector& Position : Vertices)
	{
		Streams.Positions.emplace_back(Position);
	}
	Streams.TangentX.resize(NumVertices);
	Streams.TangentZ.resize(NumVertices);
	for (size_t Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		// Defaults for vertices without their own data: tangent along X, normal along Z, no flip.
		FVector3f Tangent(1.0f, 0.0f, 0.0f);
		FVector3f Normal(0.0f, 0.0f, 1.0f);
		float Sign = 1.0f;
		if (Vertex < Tangents.size())
		{
			Tangent = FVector3f(Tangents[Vertex].TangentX);
			Sign = Tangents[Vertex].bFlipTangentY ? -1.0f : 1.0f;
		}
		if (Vertex < Normals.size())
		{
			Normal = FVector3f(Normals[Vertex]);
		}
		Streams.TangentX[Vertex] = FPackedNormal(Tangent.X, Tangent.Y, Tangent.Z, Sign);
		Streams.TangentZ[Vertex] = FPackedNormal(Normal.X, Normal.Y, Normal.Z, Sign);
	}
	Streams.UV0 = MakeUVs(UV0, NumVertices);
	TProcMeshArray<FVector2f> ExtraUVs[3];
	const std::vector<FVector2D>* ExtraSources[3] = {UV1, UV2, UV3};
	for (int32 Channel = 0; Channel < 3; ++Channel)
	{
		// Unused extra channels stay empty instead of being padded like UV0, so they take up no
		// vertex memory.
		if (ExtraSources[Channel] && !ExtraSources[Channel]->empty())
		{
			ExtraUVs[Channel] = MakeUVs(*ExtraSources[Channel], NumVertices);
		}
	}
	Streams.Colors.assign(NumVertices, FColor(255, 255, 255, 255));
	for (size_t Vertex = 0; Vertex < NumVertices && Vertex < NumColors; ++Vertex)
	{
		// One of the two colour pointers is in use per call. Both may be null when the caller's
		// colour list is empty, but then NumColors is zero and neither is read.
		Streams.Colors[Vertex] = LinearColors ? LinearColors[Vertex].ToFColor(bSRGBConversion) : Colors[Vertex];
	}

	// A negative index names no vertex: it becomes one past every index a 32-bit buffer can hold, which the
	// triangle filter drops.
	Streams.Indices.reserve(Triangles.size());
	for (const int32 Index : Triangles)
	{
		Streams.Indices.push_back(Index < 0 ? std::numeric_limits<uint32>::max() : static_cast<uint32>(Index));
	}
	DropTrianglesOfMissingVertices(Streams.Indices, NumVertices);
	StoreSection(SectionIndex, std::move(Streams), bCreateCollision, ExtraUVs);
}

void UProceduralMeshComponent::CreateMeshSectionFromStreams(int32 SectionIndex, FProcMeshSectionStreams&& Streams, bool bCreateCollision)
{
	if (SectionIndex < 0)
	{
		// The streams are emptied on this path too, so the caller finds them cleared whether or
		// not a section was made.
		Streams.Clear();
		return;
	}
	const size_t NumVertices = Streams.Positions.size();
	// Brings each stream to the vertex count, cutting long ones and filling short ones with the
	// same defaults as CreateSectionInternal.
	Streams.TangentX.resize(NumVertices, FPackedNormal(1.0f, 0.0f, 0.0f, 1.0f));
	Streams.TangentZ.resize(NumVertices, FPackedNormal(0.0f, 0.0f, 1.0f, 1.0f));
	Streams.Colors.resize(NumVertices, FColor(255, 255, 255, 255));
	Streams.UV0.resize(NumVertices, FVector2f(0.0f, 0.0f));

	DropTrianglesOfMissingVertices(Streams.Indices, NumVertices);
	TProcMeshArray<FVector2f> NoExtraUVs[3];
	StoreSection(SectionIndex, std::move(Streams), bCreateCollision, NoExtraUVs);
}

void UProceduralMeshComponent::StoreSection(int32 SectionIndex, FProcMeshSectionStreams&& Streams, bool bCreateCollision,
	TProcMeshArray<FVector2f> (&ExtraUVs)[3])
{
	if (static_cast<size_t>(SectionIndex) >= ProcMeshSections.size())
	{
		// Storing section 5 in an empty list also creates blank sections 0 to 4. Growth can move
		// the existing sections in memory, so the reference below is taken only afterwards.
		ProcMeshSections.resize(static_cast<size_t>(SectionIndex) + 1);
	}
	FProcMeshSection& Section = ProcMeshSections[static_cast<size_t>(SectionIndex)];
	// Visibility survives a rebuild: a section hidden by the caller stays hidden when its geometry
	// is replaced.
	const bool bWasVisible = Section.bSectionVisible;
	Section.Reset();
	Section.bSectionVisible = bWasVisible;
	// In single precision, as the positions are: the same box, without a conversion per vertex.
	if (!Streams.Positions.empty())
	{
		// The box has to be computed before the positions are moved out below. Starting from the
		// first vertex keeps the origin out of the box when the mesh lies away from it.
		FVector3f Min = Streams.Positions.front();
		FVector3f Max = Min;
		for (const FVector3f& Position : Streams.Positions)
		{
			Min = Min.ComponentMin(Position);
			Max = Max.ComponentMax(Position);
		}
		Section.SectionLocalBox = FBox(FVector(Min), FVector(Max));
	}
	Section.Positions = TProcMeshStream<FVector3f>(std::move(Streams.Positions));
	Section.TangentX = TProcMeshStream<FPackedNormal>(std::move(Streams.TangentX));
	Section.TangentZ = TProcMeshStream<FPackedNormal>(std::move(Streams.TangentZ));
	Section.Colors = TProcMeshStream<FColor>(std::move(Streams.Colors));
	Section.UV0 = TProcMeshStream<FVector2f>(std::move(Streams.UV0));
	TProcMeshStream<FVector2f>* Extra[3] = {&Section.UV1, &Section.UV2, &Section.UV3};
	for (int32 Channel = 0; Channel < 3; ++Channel)
	{
		if (!ExtraUVs[Channel].empty())
		{
			*Extra[Channel] = TProcMeshStream<FVector2f>(std::move(ExtraUVs[Channel]));
		}
	}
	Section.Indices = TProcMeshStream<uint32>(std::move(Streams.Indices));
	Section.bEnableCollision = bCreateCollision;
	// Moved-from arrays are only guaranteed to be valid, not empty, so they are cleared
	// explicitly.
	Streams.Clear();
	SectionChanged();
}

void UProceduralMeshComponent::CreateMeshSection_LinearColor(int32 SectionIndex, const std::vector<FVector>& Vertices,
	const std::vector<int32>& Triangles, const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0,
	const std::vector<FLinearColor>& VertexColors, const std::vector<FProcMeshTangent>& Tangents, bool bCreateCollision,
	bool bSRGBConversion)
{
	CreateSectionInternal(SectionIndex, Vertices, Triangles, Normals, UV0, nullptr, nullptr, nullptr, VertexColors.data(), nullptr,
		VertexColors.size(), Tangents, bCreateCollision, bSRGBConversion);
}

void UProceduralMeshComponent::CreateMeshSection_LinearColor(int32 SectionIndex, const std::vector<FVector>& Vertices,
	const std::vector<int32>& Triangles, const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0,
	const std::vector<FVector2D>& UV1, const std::vector<FVector2D>& UV2, const std::vector<FVector2D>& UV3,
	const std::vector<FLinearColor>& VertexColors, const std::vector<FProcMeshTangent>& Tangents, bool bCreateCollision,
	bool bSRGBConversion)
{
	CreateSectionInternal(SectionIndex, Vertices, Triangles, Normals, UV0, &UV1, &UV2, &UV3, VertexColors.data(), nullptr,
		VertexColors.size(), Tangents, bCreateCollision, bSRGBConversion);
}

void UProceduralMeshComponent::CreateMeshSection(int32 SectionIndex, const std::vector<FVector>& Vertices,
	const std::vector<int32>& Triangles, const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0,
	const std::vector<FColor>& VertexColors, const std::vector<FProcMeshTangent>& Tangents, bool bCreateCollision)
{
	// The conversion flag has no effect here, because FColor values are copied as they are.
	CreateSectionInternal(SectionIndex, Vertices, Triangles, Normals, UV0, nullptr, nullptr, nullptr, nullptr, VertexColors.data(),
		VertexColors.size(), Tangents, bCreateCollision, false);
}

void UProceduralMeshComponent::ClearMeshSection(int32 SectionIndex)
{
	if (SectionIndex >= 0 && static_cast<size_t>(SectionIndex) < ProcMeshSections.size())
	{
		// The slot stays, so the indices of other sections do not shift. Unlike a rebuild, this
		// also puts visibility back to its default.
		ProcMeshSections[static_cast<size_t>(SectionIndex)].Reset();
		SectionChanged();
	}
}

void UProceduralMeshComponent::ClearAllMeshSections()
{
	ProcMeshSections.clear();
	SectionChanged();
}

void UProceduralMeshComponent::SetMeshSectionVisible(int32 SectionIndex, bool bNewVisibility)
{
	if (SectionIndex >= 0 && static_cast<size_t>(SectionIndex) < ProcMeshSections.size())
	{
		ProcMeshSections[static_cast<size_t>(SectionIndex)].bSectionVisible = bNewVisibility;
		// Bounds are left alone, since hidden sections count towards them as well; only the
		// revision and the render state change.
		++MeshRevision;
		MarkRenderStateDirty();
	}
}

bool UProceduralMeshComponent::IsMeshSectionVisible(int32 SectionIndex) const
{
	return SectionIndex >= 0 && static_cast<size_t>(SectionIndex) < ProcMeshSections.size() &&
		ProcMeshSections[static_cast<size_t>(SectionIndex)].bSectionVisible;
}

const FProcMeshSection* UProceduralMeshComponent::GetProcMeshSection(int32 SectionIndex) const
{
	if (SectionIndex < 0 || static_cast<size_t>(SectionIndex) >= ProcMeshSections.size())
	{
		return nullptr;
	}
	// Points into the section array, so it must not be kept across calls that add or clear
	// sections.
	return &ProcMeshSections[static_cast<size_t>(SectionIndex)];
}

int32 UProceduralMeshComponent::GetNumMaterials() const
{
	// The larger count wins, so each section has a slot even without an override: 2 overrides and
	// 5 sections give 5.
	const int32 Overrides = GetNumOverrideMaterials();
	const int32 Sections = GetNumSections();
	return Overrides > Sections ? Overrides : Sections;
}

FBoxSphereBounds UProceduralMeshComponent::CalcBounds(const FTransform& LocalToWorld) const
{
	return LocalBounds.TransformBy(LocalToWorld);
}

void UProceduralMeshComponent::SectionChanged()
{
	FBox Box(ForceInit);
	for (const FProcMeshSection& Section : ProcMeshSections)
	{
		Box += Section.SectionLocalBox;
	}
	// LocalBounds must be set before UpdateBounds, which reaches it through CalcBounds. If no
	// section supplies a valid box, it falls back to the zero-size box used at construction.
	LocalBounds = Box.IsValid ? FBoxSphereBounds(Box) : FBoxSphereBounds(FBox(FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)));
	++MeshRevision;
	UpdateBounds();
	MarkRenderStateDirty();
}

void UProceduralMeshComponent::GetCollisionElements(const FBox& QueryBox, std::vector<FCollisionElement>& OutElements) const
{
	// One test against the whole component's bounds avoids walking the triangles when the query is
	// nowhere near.
	if (!Bounds.GetBox().Intersect(QueryBox))
	{
		return;
	}
	const FTransform& ToWorld = GetComponentTransform();
	for (const FProcMeshSection& Section : ProcMeshSections)
	{
		// Only the collision flag and the presence of a triangle count here; a hidden section
		// still collides.
		if (!Section.bEnableCollision || Section.Indices.size() < 3)
		{
			continue;
		}
		for (size_t Index = 0; Index + 2 < Section.Indices.size(); Index += 3)
		{
			FBox TriangleBox(ForceInit);
			for (size_t Corner = 0; Corner < 3; ++Corner)
			{
				// Corners go to world space before the box is fitted, so the box is aligned to the
				// world axes. Indices were filtered when the section was stored, so each one names
				// an existing position.
				TriangleBox += ToWorld.TransformPosition(FVector(Section.Positions[Section.Indices[Index + Corner]]));
			}
			if (!TriangleBox.Intersect(QueryBox))
			{
				continue;
			}
			FVector Center;
			FVector Extent;
			TriangleBox.GetCenterAndExtents(Center, Extent);
			// The transform is a bare translation because rotation and scale are already in the
			// corners. A triangle (0,0,0), (100,0,0), (0,100,50) becomes a box centred at
			// (50,50,25) with half-sizes (50,50,25), so a slope collides as a solid block; a
			// triangle flat along an axis gives a box with no thickness there.
			OutElements.push_back(FCollisionElement{FCollisionShape::MakeBox(Extent), FTransform(Center)});
		}
	}
}

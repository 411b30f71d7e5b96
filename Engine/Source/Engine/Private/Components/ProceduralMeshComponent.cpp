#include "Components/ProceduralMeshComponent.h"

IMPLEMENT_CLASS(UProceduralMeshComponent);

void FProcMeshSection::Reset()
{
	Positions.clear();
	Normals.clear();
	Tangents.clear();
	Colors.clear();
	UV0.clear();
	UV1.clear();
	UV2.clear();
	UV3.clear();
	Indices.clear();
	SectionLocalBox = FBox(ForceInit);
	bEnableCollision = false;
	bSectionVisible = true;
}

UProceduralMeshComponent::UProceduralMeshComponent()
{
	LocalBounds = FBoxSphereBounds(FBox(FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)));
}

namespace
{
template <typename T>
void CopyPadded(std::vector<T>& Out, const std::vector<T>& In, size_t Count, const T& Default)
{
	Out.assign(In.begin(), In.begin() + static_cast<std::ptrdiff_t>(In.size() < Count ? In.size() : Count));
	Out.resize(Count, Default);
}
}

void UProceduralMeshComponent::CreateSectionInternal(int32 SectionIndex, const std::vector<FVector>& Vertices,
	const std::vector<int32>& Triangles, const std::vector<FVector>& Normals, const std::vector<FVector2D>& UV0,
	const std::vector<FVector2D>* UV1, const std::vector<FVector2D>* UV2, const std::vector<FVector2D>* UV3,
	const FLinearColor* LinearColors, const FColor* Colors, size_t NumColors, const std::vector<FProcMeshTangent>& Tangents,
	bool bCreateCollision, bool bSRGBConversion)
{
	if (SectionIndex < 0)
	{
		return;
	}
	if (static_cast<size_t>(SectionIndex) >= ProcMeshSections.size())
	{
		ProcMeshSections.resize(static_cast<size_t>(SectionIndex) + 1);
	}
	FProcMeshSection& Section = ProcMeshSections[static_cast<size_t>(SectionIndex)];
	const bool bWasVisible = Section.bSectionVisible;
	Section.Reset();
	Section.bSectionVisible = bWasVisible;

	const size_t NumVertices = Vertices.size();
	Section.Positions = Vertices;
	CopyPadded(Section.Normals, Normals, NumVertices, FVector(0.0, 0.0, 1.0));
	CopyPadded(Section.Tangents, Tangents, NumVertices, FProcMeshTangent());
	CopyPadded(Section.UV0, UV0, NumVertices, FVector2D(0.0, 0.0));
	if (UV1 && !UV1->empty())
	{
		CopyPadded(Section.UV1, *UV1, NumVertices, FVector2D(0.0, 0.0));
	}
	if (UV2 && !UV2->empty())
	{
		CopyPadded(Section.UV2, *UV2, NumVertices, FVector2D(0.0, 0.0));
	}
	if (UV3 && !UV3->empty())
	{
		CopyPadded(Section.UV3, *UV3, NumVertices, FVector2D(0.0, 0.0));
	}
	Section.Colors.resize(NumVertices, FColor(255, 255, 255, 255));
	for (size_t Vertex = 0; Vertex < NumVertices && Vertex < NumColors; ++Vertex)
	{
		Section.Colors[Vertex] = LinearColors ? LinearColors[Vertex].ToFColor(bSRGBConversion) : Colors[Vertex];
	}

	// A triangle naming a vertex that does not exist would make the renderer read past the vertex buffer.
	Section.Indices.reserve(Triangles.size());
	for (size_t Triangle = 0; Triangle + 2 < Triangles.size(); Triangle += 3)
	{
		const int32 A = Triangles[Triangle];
		const int32 B = Triangles[Triangle + 1];
		const int32 C = Triangles[Triangle + 2];
		const int64 Limit = static_cast<int64>(NumVertices);
		if (A < 0 || B < 0 || C < 0 || A >= Limit || B >= Limit || C >= Limit)
		{
			continue;
		}
		Section.Indices.push_back(static_cast<uint32>(A));
		Section.Indices.push_back(static_cast<uint32>(B));
		Section.Indices.push_back(static_cast<uint32>(C));
	}

	for (const FVector& Position : Section.Positions)
	{
		Section.SectionLocalBox += Position;
	}
	Section.bEnableCollision = bCreateCollision;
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
	CreateSectionInternal(SectionIndex, Vertices, Triangles, Normals, UV0, nullptr, nullptr, nullptr, nullptr, VertexColors.data(),
		VertexColors.size(), Tangents, bCreateCollision, false);
}

void UProceduralMeshComponent::ClearMeshSection(int32 SectionIndex)
{
	if (SectionIndex >= 0 && static_cast<size_t>(SectionIndex) < ProcMeshSections.size())
	{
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
		++MeshRevision;
		MarkRenderStateDirty();
	}
}

bool UProceduralMeshComponent::IsMeshSectionVisible(int32 SectionIndex) const
{
	return SectionIndex >= 0 && static_cast<size_t>(SectionIndex) < ProcMeshSections.size()
		&& ProcMeshSections[static_cast<size_t>(SectionIndex)].bSectionVisible;
}

const FProcMeshSection* UProceduralMeshComponent::GetProcMeshSection(int32 SectionIndex) const
{
	if (SectionIndex < 0 || static_cast<size_t>(SectionIndex) >= ProcMeshSections.size())
	{
		return nullptr;
	}
	return &ProcMeshSections[static_cast<size_t>(SectionIndex)];
}

int32 UProceduralMeshComponent::GetNumMaterials() const
{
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
	LocalBounds = Box.IsValid ? FBoxSphereBounds(Box) : FBoxSphereBounds(FBox(FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)));
	++MeshRevision;
	UpdateBounds();
	MarkRenderStateDirty();
}

void UProceduralMeshComponent::GetCollisionElements(const FBox& QueryBox, std::vector<FCollisionElement>& OutElements) const
{
	if (!Bounds.GetBox().Intersect(QueryBox))
	{
		return;
	}
	const FTransform& ToWorld = GetComponentTransform();
	for (const FProcMeshSection& Section : ProcMeshSections)
	{
		if (!Section.bEnableCollision || Section.Indices.size() < 3)
		{
			continue;
		}
		for (size_t Index = 0; Index + 2 < Section.Indices.size(); Index += 3)
		{
			FBox TriangleBox(ForceInit);
			for (size_t Corner = 0; Corner < 3; ++Corner)
			{
				TriangleBox += ToWorld.TransformPosition(Section.Positions[Section.Indices[Index + Corner]]);
			}
			if (!TriangleBox.Intersect(QueryBox))
			{
				continue;
			}
			FVector Center;
			FVector Extent;
			TriangleBox.GetCenterAndExtents(Center, Extent);
			OutElements.push_back(FCollisionElement{FCollisionShape::MakeBox(Extent), FTransform(Center)});
		}
	}
}

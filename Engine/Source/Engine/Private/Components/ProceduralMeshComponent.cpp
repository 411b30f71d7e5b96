#include "Components/ProceduralMeshComponent.h"

IMPLEMENT_CLASS(UProceduralMeshComponent);

void FProcMeshSection::Reset()
{
	*this = FProcMeshSection();
}

FVector FProcMeshSection::GetNormal(int32 Vertex) const
{
	const FVector4f& Basis = TangentZ[static_cast<size_t>(Vertex)];
	return FVector(Basis.X, Basis.Y, Basis.Z);
}

FProcMeshTangent FProcMeshSection::GetTangent(int32 Vertex) const
{
	return FProcMeshTangent(FVector(TangentX[static_cast<size_t>(Vertex)]), TangentZ[static_cast<size_t>(Vertex)].W < 0.0f);
}

FVector2D FProcMeshSection::GetUV(int32 Channel, int32 Vertex) const
{
	const TProcMeshStream<FVector2f>* Streams[] = {&UV0, &UV1, &UV2, &UV3};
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

UProceduralMeshComponent::UProceduralMeshComponent()
{
	LocalBounds = FBoxSphereBounds(FBox(FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)));
}

namespace
{
// The first Count values of In in single precision, padded with Default.
TProcMeshStream<FVector2f> MakeUVStream(const std::vector<FVector2D>& In, size_t Count)
{
	std::vector<FVector2f> Out(Count, FVector2f(0.0f, 0.0f));
	for (size_t Vertex = 0; Vertex < Count && Vertex < In.size(); ++Vertex)
	{
		Out[Vertex] = FVector2f(static_cast<float>(In[Vertex].X), static_cast<float>(In[Vertex].Y));
	}
	return TProcMeshStream<FVector2f>(std::move(Out));
}
} // namespace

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
	std::vector<FVector3f> Positions;
	Positions.reserve(NumVertices);
	for (const FVector& Position : Vertices)
	{
		Positions.emplace_back(Position);
		Section.SectionLocalBox += FVector(Positions.back());
	}
	std::vector<FVector3f> TangentX(NumVertices, FVector3f(1.0f, 0.0f, 0.0f));
	std::vector<FVector4f> TangentZ(NumVertices, FVector4f(0.0f, 0.0f, 1.0f, 1.0f));
	for (size_t Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		if (Vertex < Tangents.size())
		{
			TangentX[Vertex] = FVector3f(Tangents[Vertex].TangentX);
			TangentZ[Vertex].W = Tangents[Vertex].bFlipTangentY ? -1.0f : 1.0f;
		}
		if (Vertex < Normals.size())
		{
			TangentZ[Vertex].X = static_cast<float>(Normals[Vertex].X);
			TangentZ[Vertex].Y = static_cast<float>(Normals[Vertex].Y);
			TangentZ[Vertex].Z = static_cast<float>(Normals[Vertex].Z);
		}
	}
	Section.UV0 = MakeUVStream(UV0, NumVertices);
	if (UV1 && !UV1->empty())
	{
		Section.UV1 = MakeUVStream(*UV1, NumVertices);
	}
	if (UV2 && !UV2->empty())
	{
		Section.UV2 = MakeUVStream(*UV2, NumVertices);
	}
	if (UV3 && !UV3->empty())
	{
		Section.UV3 = MakeUVStream(*UV3, NumVertices);
	}
	std::vector<FColor> SectionColors(NumVertices, FColor(255, 255, 255, 255));
	for (size_t Vertex = 0; Vertex < NumVertices && Vertex < NumColors; ++Vertex)
	{
		SectionColors[Vertex] = LinearColors ? LinearColors[Vertex].ToFColor(bSRGBConversion) : Colors[Vertex];
	}

	// A triangle naming a vertex that does not exist would make the renderer read past the vertex buffer.
	std::vector<uint32> Indices;
	Indices.reserve(Triangles.size() - Triangles.size() % 3);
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
		Indices.push_back(static_cast<uint32>(A));
		Indices.push_back(static_cast<uint32>(B));
		Indices.push_back(static_cast<uint32>(C));
	}
	Indices.shrink_to_fit();

	Section.Positions = TProcMeshStream<FVector3f>(std::move(Positions));
	Section.TangentX = TProcMeshStream<FVector3f>(std::move(TangentX));
	Section.TangentZ = TProcMeshStream<FVector4f>(std::move(TangentZ));
	Section.Colors = TProcMeshStream<FColor>(std::move(SectionColors));
	Section.Indices = TProcMeshStream<uint32>(std::move(Indices));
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
	return SectionIndex >= 0 && static_cast<size_t>(SectionIndex) < ProcMeshSections.size() &&
		ProcMeshSections[static_cast<size_t>(SectionIndex)].bSectionVisible;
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
				TriangleBox += ToWorld.TransformPosition(FVector(Section.Positions[Section.Indices[Index + Corner]]));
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

/*
 * Holds a triangle mesh with its material slots and loads both from JSON text. The loader parses
 * the arrays into an FStaticMeshGeometry and passes it to SetGeometry, which checks counts,
 * indices and section ranges against each other. Accepted geometry replaces the old, rebuilds the
 * bounding box and raises Revision; refused geometry leaves all three as they were.
 */
#include "Engine/StaticMesh.h"

#include "Dom/JsonObject.h"
#include "Materials/MaterialInterface.h"
#include "Serialization/JsonSerializer.h"
#include "UObject/ObjectLoader.h"

IMPLEMENT_CLASS(UStaticMesh);

UStaticMesh::UStaticMesh() = default;

bool UStaticMesh::SetGeometry(FStaticMeshGeometry InGeometry)
{
	const size_t NumVertices = InGeometry.Positions.size();
	// Normals, UVs and colors are optional, but one that is present needs exactly one entry per
	// vertex.
	const auto Matches = [NumVertices](size_t Size) { return Size == 0 || Size == NumVertices; };
	if (!Matches(InGeometry.Normals.size()) || !Matches(InGeometry.UV0.size()) || !Matches(InGeometry.Colors.size()) ||
		InGeometry.Indices.size() % 3 != 0)
	{
		return false;
	}
	for (const uint32 Index : InGeometry.Indices)
	{
		if (Index >= NumVertices)
		{
			return false;
		}
	}
	// Indices without sections get one section over the whole mesh with material 0, so 12 indices
	// make a section of 4 triangles.
	if (InGeometry.Sections.empty() && !InGeometry.Indices.empty())
	{
		InGeometry.Sections.push_back(FStaticMeshSection{0, 0, static_cast<int32>(InGeometry.Indices.size() / 3)});
	}
	for (const FStaticMeshSection& Section : InGeometry.Sections)
	{
		// The sum is done in 64 bits because three times a large triangle count could overflow 32.
		// First index 6 with 2 triangles ends at 12, which needs at least 12 indices.
		const int64 End = static_cast<int64>(Section.FirstIndex) + 3 * static_cast<int64>(Section.NumTriangles);
		if (Section.FirstIndex < 0 || Section.NumTriangles < 0 || Section.MaterialIndex < 0 ||
			End > static_cast<int64>(InGeometry.Indices.size()))
		{
			return false;
		}
	}
	Geometry = std::move(InGeometry);
	// The box stays invalid until a position is added, so a mesh without vertices is left with an
	// invalid box and GetBounds returns a zero-size one at the origin.
	BoundingBox = FBox(ForceInit);
	for (const FVector3f& Position : Geometry.Positions)
	{
		BoundingBox += FVector(Position.X, Position.Y, Position.Z);
	}
	++Revision;
	return true;
}

FBoxSphereBounds UStaticMesh::GetBounds() const
{
	return BoundingBox.IsValid ? FBoxSphereBounds(BoundingBox) : FBoxSphereBounds(FBox(FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)));
}

UMaterialInterface* UStaticMesh::GetMaterial(int32 MaterialIndex) const
{
	if (MaterialIndex < 0 || static_cast<size_t>(MaterialIndex) >= StaticMaterials.size())
	{
		return nullptr;
	}
	return StaticMaterials[static_cast<size_t>(MaterialIndex)].MaterialInterface;
}

// Slot names are not required to be unique; the lowest matching slot wins.
int32 UStaticMesh::GetMaterialIndex(const std::string& MaterialSlotName) const
{
	for (size_t Slot = 0; Slot < StaticMaterials.size(); ++Slot)
	{
		if (StaticMaterials[Slot].MaterialSlotName == MaterialSlotName)
		{
			return static_cast<int32>(Slot);
		}
	}
	return INDEX_NONE;
}

// Content format (Content/<path>.json):
//   {"Vertices": [[x, y, z], ...], "Normals": [[x, y, z], ...], "UV0": [[u, v], ...], "Colors": ["RRGGBB", ...],
//    "Triangles": [i, j, k, ...], "Sections": [{"MaterialIndex": 0, "FirstIndex": 0, "NumTriangles": n}],
//    "Materials": [{"Slot": "Body", "Material": "/Game/Path/MI_X.MI_X"}]}
namespace
{
constexpr size_t MaxMeshVertices = 1u << 20;

// Appends a JSON array of N-number arrays to Out. A field that cannot be read as an array counts
// as absent and succeeds with nothing added; false means too many items or a malformed one, and
// Out may then hold the items before it.
template <typename TVectorType, int32 N>
bool ReadVectors(const FJsonObject& Object, const char* Field, std::vector<TVectorType>& Out)
{
	const FJsonArray* Items = nullptr;
	if (!Object.TryGetArrayField(Field, Items) || !Items)
	{
		return true;
	}
	if (Items->size() > MaxMeshVertices)
	{
		return false;
	}
	for (const std::shared_ptr<FJsonValue>& Item : *Items)
	{
		const FJsonArray* Parts = nullptr;
		if (!Item || !Item->TryGetArray(Parts) || !Parts || Parts->size() != static_cast<size_t>(N))
		{
			return false;
		}
		float Values[3] = {};
		for (int32 Part = 0; Part < N; ++Part)
		{
			double Number = 0.0;
			if (!(*Parts)[static_cast<size_t>(Part)] || !(*Parts)[static_cast<size_t>(Part)]->TryGetNumber(Number))
			{
				return false;
			}
			Values[Part] = static_cast<float>(Number);
		}
		// The choice is made at compile time because a two-component vector has no three-value
		// constructor to compile against.
		if constexpr (N == 3)
		{
			Out.emplace_back(Values[0], Values[1], Values[2]);
		}
		else
		{
			Out.emplace_back(Values[0], Values[1]);
		}
	}
	return true;
}
} // namespace

REGISTER_ASSET_LOADER(UStaticMesh, [](UStaticMesh& Asset, const std::string& Text) -> bool {
	std::shared_ptr<FJsonObject> Root;
	if (!FJsonSerializer::Deserialize(Text, Root) || !Root)
	{
		return false;
	}
	FStaticMeshGeometry Geometry;
	// Missing vertices pass here as well, but SetGeometry then refuses any triangle, since no
	// index lies below a vertex count of zero.
	if (!ReadVectors<FVector3f, 3>(*Root, "Vertices", Geometry.Positions) ||
		!ReadVectors<FVector3f, 3>(*Root, "Normals", Geometry.Normals) || !ReadVectors<FVector2f, 2>(*Root, "UV0", Geometry.UV0))
	{
		return false;
	}
	std::vector<std::string> Colors;
	if (Root->TryGetStringArrayField("Colors", Colors))
	{
		for (const std::string& Color : Colors)
		{
			Geometry.Colors.push_back(FColor::FromHex(Color));
		}
	}
	const FJsonArray* Triangles = nullptr;
	// Triangles is the one array that must be present, though it may be empty. The cap equals
	// three indices for each of the 1048576 allowed vertices.
	if (!Root->TryGetArrayField("Triangles", Triangles) || !Triangles || Triangles->size() > 3 * MaxMeshVertices)
	{
		return false;
	}
	for (const std::shared_ptr<FJsonValue>& Index : *Triangles)
	{
		int64 Value = 0;
		// This coarse range check makes the cast to uint32 lossless; SetGeometry compares the
		// index with the real vertex count.
		if (!Index || !Index->TryGetNumber(Value) || Value < 0 || Value > static_cast<int64>(MaxMeshVertices))
		{
			return false;
		}
		Geometry.Indices.push_back(static_cast<uint32>(Value));
	}
	const FJsonArray* Sections = nullptr;
	if (Root->TryGetArrayField("Sections", Sections) && Sections)
	{
		for (const std::shared_ptr<FJsonValue>& SectionValue : *Sections)
		{
			const std::shared_ptr<FJsonObject>* Section = nullptr;
			FStaticMeshSection Parsed;
			// All three numbers are required, and one incomplete section fails the load. Their
			// ranges are checked later in SetGeometry.
			if (!SectionValue || !SectionValue->TryGetObject(Section) || !Section || !*Section ||
				!(*Section)->TryGetNumberField("MaterialIndex", Parsed.MaterialIndex) ||
				!(*Section)->TryGetNumberField("FirstIndex", Parsed.FirstIndex) ||
				!(*Section)->TryGetNumberField("NumTriangles", Parsed.NumTriangles))
			{
				return false;
			}
			Geometry.Sections.push_back(Parsed);
		}
	}
	const FJsonArray* Materials = nullptr;
	if (Root->TryGetArrayField("Materials", Materials) && Materials)
	{
		for (const std::shared_ptr<FJsonValue>& MaterialValue : *Materials)
		{
			const std::shared_ptr<FJsonObject>* Material = nullptr;
			if (!MaterialValue || !MaterialValue->TryGetObject(Material) || !Material || !*Material)
			{
				return false;
			}
			FStaticMaterial Slot;
			(*Material)->TryGetStringField("Slot", Slot.MaterialSlotName);
			std::string Path;
			if ((*Material)->TryGetStringField("Material", Path))
			{
				Slot.MaterialInterface = LoadObject<UMaterialInterface>(nullptr, Path);
			}
			// The slot is added even when it names no material, because GetMaterial looks slots up
			// by position and skipping one would shift those after it.
			Asset.StaticMaterials.push_back(Slot);
		}
	}
	return Asset.SetGeometry(std::move(Geometry));
});

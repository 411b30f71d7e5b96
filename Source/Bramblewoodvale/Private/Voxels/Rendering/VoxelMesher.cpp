#include "Voxels/Rendering/VoxelMesher.h"

#include "Voxels/Core/VoxelType.h"

#include <cmath>

namespace
{
// Cube corners as (x, y, z) picks of the cell's low (0) or high (1) side.
constexpr uint8 CornerSide[8][3] = {
	{0, 0, 0}, // c0
	{0, 1, 0}, // c1
	{1, 1, 0}, // c2
	{1, 0, 0}, // c3
	{1, 0, 1}, // c4
	{1, 1, 1}, // c5
	{0, 1, 1}, // c6
	{0, 0, 1}, // c7
};

constexpr uint8 FaceCorners[6][4] = {
	{0, 1, 2, 3}, // -Z
	{0, 7, 6, 1}, // -X
	{4, 5, 6, 7}, // +Z
	{1, 6, 5, 2}, // +Y
	{3, 2, 5, 4}, // +X
	{0, 3, 4, 7}, // -Y
};

constexpr int8 FaceNormal[6][3] = {{0, 0, -1}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}};
constexpr int8 FaceTangent[6][3] = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};

// UV turn in quarter turns, by Rotation, FaceOneDirection and face. The atlas art is drawn against this table.
constexpr uint8 UVQuarterTurns[4][6][6] = {
	{{0, 3, 0, 3, 0, 0}, {2, 1, 0, 2, 0, 1}, {3, 0, 3, 0, 3, 3}, {0, 1, 2, 0, 0, 3}, {1, 2, 1, 0, 1, 1}, {0, 1, 0, 1, 2, 2}},
	{{1, 3, 1, 3, 0, 0}, {3, 0, 3, 1, 3, 0}, {0, 2, 2, 0, 1, 3}, {1, 2, 1, 1, 1, 0}, {2, 0, 0, 2, 1, 1}, {1, 1, 3, 1, 2, 2}},
	{{2, 3, 2, 3, 0, 0}, {0, 3, 2, 0, 0, 3}, {1, 2, 1, 2, 1, 1}, {2, 1, 0, 2, 2, 1}, {3, 0, 3, 0, 3, 1}, {2, 1, 2, 1, 2, 2}},
	{{3, 3, 3, 3, 0, 0}, {1, 2, 1, 3, 1, 0}, {2, 0, 0, 0, 1, 1}, {3, 0, 3, 1, 3, 2}, {0, 0, 2, 0, 1, 3}, {3, 1, 1, 1, 2, 2}},
};

// Face code in fifths (0 -> 0.0 ... 5 -> 1.0), by FaceOneDirection, Rotation and face.
constexpr uint8 FaceCodeFifths[6][4][6] = {
	{{5, 1, 0, 2, 3, 4}, {5, 4, 0, 1, 2, 3}, {5, 3, 0, 4, 1, 2}, {5, 2, 0, 3, 4, 1}},
	{{1, 0, 3, 2, 5, 4}, {1, 4, 3, 0, 2, 5}, {1, 5, 3, 4, 0, 2}, {1, 2, 3, 5, 4, 0}},
	{{2, 1, 4, 0, 3, 5}, {2, 5, 4, 1, 0, 3}, {2, 3, 4, 5, 1, 0}, {2, 0, 4, 3, 5, 1}},
	{{3, 5, 1, 2, 0, 4}, {3, 4, 1, 5, 2, 0}, {3, 0, 1, 4, 5, 2}, {3, 2, 1, 0, 4, 5}},
	{{4, 1, 2, 5, 3, 0}, {4, 0, 2, 1, 5, 3}, {4, 3, 2, 0, 1, 5}, {4, 5, 2, 3, 0, 1}},
	{{0, 3, 5, 2, 1, 4}, {0, 4, 5, 3, 2, 1}, {0, 1, 5, 4, 3, 2}, {0, 2, 5, 1, 4, 3}},
};

constexpr float FifthValues[6] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};

// Corner UVs before the turn, in corner order.
constexpr float BaseUV[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};

FVector2D TurnUV(float U, float V, int32 QuarterTurns)
{
	switch (QuarterTurns)
	{
	case 1: return FVector2D(1.0f - V, U);
	case 2: return FVector2D(1.0f - U, 1.0f - V);
	case 3: return FVector2D(V, 1.0f - U);
	default: return FVector2D(U, V);
	}
}

int32 UVQuarterTurnsOf(uint8 Rotation, uint8 FaceOneDirection, int32 Face)
{
	const uint8 R = Rotation > 3 ? 0 : Rotation;
	const uint8 F = FaceOneDirection > 5 ? 0 : FaceOneDirection;
	return UVQuarterTurns[R][F][Face];
}
} // namespace

void FVoxelMeshBuffers::Reset()
{
	Vertices.clear();
	Triangles.clear();
	Normals.clear();
	UV0.clear();
	VertexColors.clear();
	Tangents.clear();
	VertexCount = 0;
}

void FVoxelMeshBuffers::Reserve(int32 Faces)
{
	const size_t Corners = static_cast<size_t>(Faces) * 4;
	Vertices.reserve(Corners);
	Triangles.reserve(static_cast<size_t>(Faces) * 6);
	Normals.reserve(Corners);
	UV0.reserve(Corners);
	VertexColors.reserve(Corners);
	Tangents.reserve(Corners);
}

void FVoxelCompactMeshBuffers::Reset()
{
	Streams.Positions.clear();
	Streams.TangentX.clear();
	Streams.TangentZ.clear();
	Streams.Colors.clear();
	Streams.UV0.clear();
	Streams.Indices.clear();
	VertexCount = 0;
}

float FVoxelMesher::PaletteCoordinate(uint8 VoxelType)
{
	return static_cast<float>(static_cast<int32>(VoxelType) - 1) / static_cast<float>(VoxelTypeReflectedMax - 1);
}

float FVoxelMesher::FaceCode(uint8 FaceOneDirection, uint8 Rotation, int32 Face)
{
	const uint8 F = FaceOneDirection > 5 ? 0 : FaceOneDirection;
	const uint8 R = Rotation > 3 ? 0 : Rotation;
	return FifthValues[FaceCodeFifths[F][R][Face]];
}

int32 FVoxelMesher::UVRotationDegrees(uint8 Rotation, uint8 FaceOneDirection, int32 Face)
{
	return 90 * UVQuarterTurnsOf(Rotation, FaceOneDirection, Face);
}

void FVoxelMesher::AppendCubeFaces(double I, double J, double K, const FVector& HalfExtent, float VoxelSize, const bool Faces[NumFaces],
	FVoxelMeshBuffers& Section, float Palette, const FVoxelState& State)
{
	const double Size = VoxelSize;
	const double Low[3] = {Size * I - HalfExtent.X, Size * J - HalfExtent.Y, Size * K - HalfExtent.Z};
	const double High[3] = {Size * I + Size - HalfExtent.X, Size * J + Size - HalfExtent.Y, Size * K + Size - HalfExtent.Z};
	for (int32 Face = 0; Face < NumFaces; ++Face)
	{
		if (!Faces[Face])
		{
			continue;
		}
		const int32 Base = Section.VertexCount;
		const FVector Normal(FaceNormal[Face][0], FaceNormal[Face][1], FaceNormal[Face][2]);
		const FProcMeshTangent Tangent(FVector(FaceTangent[Face][0], FaceTangent[Face][1], FaceTangent[Face][2]), false);
		const FLinearColor Color(Palette, FaceCode(State.FaceOneDirection, State.Rotation, Face), 0.0f, 1.0f);
		const int32 Turns = UVQuarterTurnsOf(State.Rotation, State.FaceOneDirection, Face);
		for (int32 Corner = 0; Corner < 4; ++Corner)
		{
			const uint8* Side = CornerSide[FaceCorners[Face][Corner]];
			Section.Vertices.emplace_back(Side[0] ? High[0] : Low[0], Side[1] ? High[1] : Low[1], Side[2] ? High[2] : Low[2]);
			Section.Normals.push_back(Normal);
			Section.UV0.push_back(TurnUV(BaseUV[Corner][0], BaseUV[Corner][1], Turns));
			Section.VertexColors.push_back(Color);
			Section.Tangents.push_back(Tangent);
		}
		const int32 Indices[6] = {Base, Base + 2, Base + 1, Base, Base + 3, Base + 2};
		Section.Triangles.insert(Section.Triangles.end(), Indices, Indices + 6);
		Section.VertexCount += 4;
	}
}

FRotator FVoxelMesher::MakeVoxelRotation(uint8 FaceOneDirection, uint8 Rotation)
{
	FVector Direction(0.0, 0.0, 1.0);
	switch (FaceOneDirection)
	{
	case 1: Direction = FVector(-1.0, 0.0, 0.0); break;
	case 2: Direction = FVector(0.0, 1.0, 0.0); break;
	case 3: Direction = FVector(1.0, 0.0, 0.0); break;
	case 4: Direction = FVector(0.0, -1.0, 0.0); break;
	case 5: Direction = FVector(0.0, 0.0, -1.0); break;
	default: break;
	}
	const FQuat FaceTurn = FQuat::FindBetweenNormals(FVector(0.0, 0.0, 1.0), Direction);
	const float HalfAngle = FMath::DegreesToRadians(-45.0f * static_cast<float>(Rotation % 4));
	const FQuat Twist(0.0, 0.0, static_cast<double>(std::sin(HalfAngle)), static_cast<double>(std::cos(HalfAngle)));
	return (Twist * FaceTurn).Rotator();
}

FTransform FVoxelMesher::MakeVLOTransform(int32 I, int32 J, int32 K, int32 ChunkSize, float VoxelSize, const FVector& RootLocation,
	const FVoxelState& State)
{
	const FRotator Rotation = MakeVoxelRotation(State.FaceOneDirection, State.Rotation);
	const FQuat Quat = Rotation.Quaternion();
	const double Size = VoxelSize;
	const double HalfCells = static_cast<double>(ChunkSize) / 2.0;
	const FVector CellCentre((I - HalfCells + 0.5) * Size, (J - HalfCells + 0.5) * Size, (K - HalfCells + 0.5) * Size);
	const FVector Pivot = Quat.RotateVector(FVector(0.0, 0.0, -Size / 2.0));
	return FTransform(Quat, RootLocation + CellCentre + Pivot, FVector(1.0, 1.0, 1.0));
}

namespace
{
// Writes the faces of one cell in the component's API types, through AppendCubeFaces.
struct FApiFaceWriter
{
	FVector HalfExtent;
	float VoxelSize = 0.0f;

	FApiFaceWriter(int32 ChunkSize, float InVoxelSize) : VoxelSize(InVoxelSize)
	{
		const double Half = ChunkSize * static_cast<double>(InVoxelSize) / 2.0;
		HalfExtent = FVector(Half, Half, Half);
	}

	void Write(FVoxelMeshBuffers& Section, int32 I, int32 J, int32 K, uint8 FaceMask, uint8 Type, const FVoxelState& State) const
	{
		bool Faces[FVoxelMesher::NumFaces];
		for (int32 Face = 0; Face < FVoxelMesher::NumFaces; ++Face)
		{
			Faces[Face] = (FaceMask >> Face) & 1;
		}
		FVoxelMesher::AppendCubeFaces(I, J, K, HalfExtent, VoxelSize, Faces, Section, FVoxelMesher::PaletteCoordinate(Type), State);
	}

	static void Prepare(FVoxelMeshBuffers& Section, int32 Faces) { Section.Reserve(Faces); }
};

// The stored colour channels: the palette coordinate of each type and the face code of each fifth, quantised as
// FLinearColor::ToFColor(false) quantises them.
struct FColorBytes
{
	uint8 Palette[256];
	uint8 Fifth[6];
	FColor Base;

	FColorBytes()
	{
		for (int32 Type = 0; Type < 256; ++Type)
		{
			Palette[Type] = FLinearColor(FVoxelMesher::PaletteCoordinate(static_cast<uint8>(Type)), 0.0f, 0.0f, 1.0f).ToFColor(false).R;
		}
		for (int32 Code = 0; Code < 6; ++Code)
		{
			Fifth[Code] = FLinearColor(0.0f, FifthValues[Code], 0.0f, 1.0f).ToFColor(false).G;
		}
		Base = FLinearColor(0.0f, 0.0f, 0.0f, 1.0f).ToFColor(false);
	}

	static const FColorBytes& Get()
	{
		static const FColorBytes Bytes;
		return Bytes;
	}
};

// Writes the faces of one cell straight in the stored form. Every value is the one the component makes of
// AppendCubeFaces' output: corner coordinates are computed in double as there and rounded once, colours are
// quantised per channel as FLinearColor::ToFColor(false) does, and the rest are exact small numbers.
struct FCompactFaceWriter
{
	// Per cell along an axis: the low and high coordinate of the cell.
	std::vector<float> Low;
	std::vector<float> High;
	const FColorBytes& ColorBytes = FColorBytes::Get();
	FVector2f TurnedUV[4][4];

	FCompactFaceWriter(int32 ChunkSize, float VoxelSize)
	{
		const double Size = VoxelSize;
		const double Half = ChunkSize * static_cast<double>(VoxelSize) / 2.0;
		Low.resize(static_cast<size_t>(ChunkSize));
		High.resize(static_cast<size_t>(ChunkSize));
		for (int32 Cell = 0; Cell < ChunkSize; ++Cell)
		{
			const double I = Cell;
			Low[static_cast<size_t>(Cell)] = static_cast<float>(Size * I - Half);
			High[static_cast<size_t>(Cell)] = static_cast<float>(Size * I + Size - Half);
		}
		for (int32 Turns = 0; Turns < 4; ++Turns)
		{
			for (int32 Corner = 0; Corner < 4; ++Corner)
			{
				const FVector2D UV = TurnUV(BaseUV[Corner][0], BaseUV[Corner][1], Turns);
				TurnedUV[Turns][Corner] = FVector2f(static_cast<float>(UV.X), static_cast<float>(UV.Y));
			}
		}
	}

	// Sizes the streams for all the section's faces; Write fills them in order.
	static void Prepare(FVoxelCompactMeshBuffers& Section, int32 Faces)
	{
		const size_t Corners = static_cast<size_t>(Faces) * 4;
		FProcMeshSectionStreams& Out = Section.Streams;
		Out.Positions.resize(Corners);
		Out.TangentX.resize(Corners);
		Out.TangentZ.resize(Corners);
		Out.Colors.resize(Corners);
		Out.UV0.resize(Corners);
		Out.Indices.resize(static_cast<size_t>(Faces) * 6);
	}

	// The stream positions of the next vertex and index.
	struct FCursor
	{
		FVector3f* Positions;
		FPackedNormal* TangentX;
		FPackedNormal* TangentZ;
		FColor* Colors;
		FVector2f* UV0;
		uint32* Indices;
		uint32 Base;
	};

	// One face, its tables folded into constants.
	template <int32 Face>
	void WriteFace(FCursor& Out, const float (&Sides)[3][2], FColor Color, uint8 F, uint8 R) const
	{
		Color.G = ColorBytes.Fifth[FaceCodeFifths[F][R][Face]];
		const FVector2f* UVs = TurnedUV[UVQuarterTurns[R][F][Face]];
		constexpr FPackedNormal Tangent(FaceTangent[Face][0], FaceTangent[Face][1], FaceTangent[Face][2], 1.0f);
		constexpr FPackedNormal Normal(FaceNormal[Face][0], FaceNormal[Face][1], FaceNormal[Face][2], 1.0f);
		for (int32 Corner = 0; Corner < 4; ++Corner)
		{
			const uint8* Side = CornerSide[FaceCorners[Face][Corner]];
			Out.Positions[Corner] = FVector3f(Sides[0][Side[0]], Sides[1][Side[1]], Sides[2][Side[2]]);
			Out.TangentX[Corner] = Tangent;
			Out.TangentZ[Corner] = Normal;
			Out.Colors[Corner] = Color;
			Out.UV0[Corner] = UVs[Corner];
		}
		const uint32 Base = Out.Base;
		Out.Indices[0] = Base;
		Out.Indices[1] = Base + 2;
		Out.Indices[2] = Base + 1;
		Out.Indices[3] = Base;
		Out.Indices[4] = Base + 3;
		Out.Indices[5] = Base + 2;
		Out.Positions += 4;
		Out.TangentX += 4;
		Out.TangentZ += 4;
		Out.Colors += 4;
		Out.UV0 += 4;
		Out.Indices += 6;
		Out.Base += 4;
	}

	void Write(FVoxelCompactMeshBuffers& Section, int32 I, int32 J, int32 K, uint8 FaceMask, uint8 Type, const FVoxelState& State) const
	{
		FProcMeshSectionStreams& Streams = Section.Streams;
		const size_t First = static_cast<size_t>(Section.VertexCount);
		FCursor Out{Streams.Positions.data() + First, Streams.TangentX.data() + First, Streams.TangentZ.data() + First,
			Streams.Colors.data() + First, Streams.UV0.data() + First, Streams.Indices.data() + First / 4 * 6, static_cast<uint32>(First)};
		const float Sides[3][2] = {{Low[static_cast<size_t>(I)], High[static_cast<size_t>(I)]},
			{Low[static_cast<size_t>(J)], High[static_cast<size_t>(J)]}, {Low[static_cast<size_t>(K)], High[static_cast<size_t>(K)]}};
		const uint8 F = State.FaceOneDirection > 5 ? 0 : State.FaceOneDirection;
		const uint8 R = State.Rotation > 3 ? 0 : State.Rotation;
		FColor Color = ColorBytes.Base;
		Color.R = ColorBytes.Palette[Type];
		if (FaceMask & (1 << FVoxelMesher::NegZ))
		{
			WriteFace<FVoxelMesher::NegZ>(Out, Sides, Color, F, R);
		}
		if (FaceMask & (1 << FVoxelMesher::NegX))
		{
			WriteFace<FVoxelMesher::NegX>(Out, Sides, Color, F, R);
		}
		if (FaceMask & (1 << FVoxelMesher::PosZ))
		{
			WriteFace<FVoxelMesher::PosZ>(Out, Sides, Color, F, R);
		}
		if (FaceMask & (1 << FVoxelMesher::PosY))
		{
			WriteFace<FVoxelMesher::PosY>(Out, Sides, Color, F, R);
		}
		if (FaceMask & (1 << FVoxelMesher::PosX))
		{
			WriteFace<FVoxelMesher::PosX>(Out, Sides, Color, F, R);
		}
		if (FaceMask & (1 << FVoxelMesher::NegY))
		{
			WriteFace<FVoxelMesher::NegY>(Out, Sides, Color, F, R);
		}
		Section.VertexCount = static_cast<int32>(Out.Base);
	}
};

// A cell with faces to write, found in loop order.
struct FCellFaces
{
	int32 Index = 0;
	int32 Section = 0;
	uint16 I = 0;
	uint16 J = 0;
	uint16 K = 0;
	uint8 FaceMask = 0;
};

enum ECellKind : uint8
{
	CellAir = 0,
	// A cube (its faces are written).
	CellCube = 1,
	// A separately drawn instance.
	CellInstance = 2,
	// A cube of an atlas section.
	CellAtlas = 4,
};

template <typename TBuffers, typename TWriter>
void BuildChunkMeshWith(const FVoxelMeshInput& Input, TVoxelChunkMesh<TBuffers>& Out)
{
	Out.Reset();
	const int32 S = Input.ChunkSize;
	if (S <= 0 || Input.VoxelTypes == nullptr)
	{
		return;
	}
	const int32 Count = S * S * S;
	const int32 NumTypes = Input.NumVoxelTypes;
	const int32 NumStates = Input.VoxelStates ? Input.NumVoxelStates : 0;
	const bool bProvider = Input.VLOMeshAvailable != nullptr;
	const auto TypeAt = [&](int32 Index) -> uint8 { return Index < NumTypes ? Input.VoxelTypes[Index] : 0; };
	const FVoxelState DefaultState;

	// In memory order, so the states are read once and in sequence: each cell's kind, and whether it covers its
	// neighbours' faces, in a grid padded by one empty cell on every side (neighbour reads need no bounds checks).
	// A VLO voxel whose type has no mesh loses its flag first, so the faces between two such cubes stay hidden
	// whichever of the two the loop meets first. A face shows unless its neighbour is a solid cube: AIR, VLO and
	// cells past the stored types all show it.
	const int32 P = S + 2;
	std::vector<uint8> Covers(static_cast<size_t>(P) * P * P, 0);
	std::vector<uint8> Kinds(static_cast<size_t>(Count), CellAir);
	for (int32 K = 0, Index = 0; K < S; ++K)
	{
		for (int32 J = 0; J < S; ++J)
		{
			uint8* CoversRow = Covers.data() + (1 + P * ((J + 1) + P * (K + 1)));
			for (int32 I = 0; I < S; ++I, ++Index)
			{
				const uint8 Type = TypeAt(Index);
				bool bVLO = false;
				bool bAtlas = false;
				if (Index < NumStates)
				{
					FVoxelState& State = Input.VoxelStates[Index];
					if (bProvider && State.bIsVLO && Type != 0 && !Input.VLOMeshAvailable[Type])
					{
						State.bIsVLO = false;
					}
					bVLO = State.bIsVLO;
					bAtlas = State.AtlasOverride >= 1;
				}
				if (Type == 0)
				{
					continue;
				}
				CoversRow[I] = bVLO ? 0 : 1;
				Kinds[static_cast<size_t>(Index)] =
					static_cast<uint8>((bVLO && bProvider) ? CellInstance : (CellCube | (bAtlas ? CellAtlas : CellAir)));
			}
		}
	}
	// Neighbour steps in the padded grid, by face: the neighbour of a face is the cell along its normal (di, dj, dk).
	int32 Step[FVoxelMesher::NumFaces];
	for (int32 Face = 0; Face < FVoxelMesher::NumFaces; ++Face)
	{
		Step[Face] = FaceNormal[Face][0] + P * (FaceNormal[Face][1] + P * FaceNormal[Face][2]);
	}

	int32 LastAtlas = -1;
	int32 VLOListOfType[256];
	for (int32& Entry : VLOListOfType)
	{
		Entry = -1;
	}

	// In the chunk's loop order (x outermost): instances, the sections in the order their first voxel is met, the
	// faces each cube shows and how many faces each section gets, so the buffers are sized once before the faces
	// are written.
	std::vector<FCellFaces> Cells;
	Cells.reserve(static_cast<size_t>(Count));
	std::vector<int32> SectionFaces(1, 0);
	for (int32 I = 0; I < S; ++I)
	{
		for (int32 J = 0; J < S; ++J)
		{
			for (int32 K = 0; K < S; ++K)
			{
				const int32 Index = I + S * (J + S * K);
				const uint8 Kind = Kinds[static_cast<size_t>(Index)];
				if (Kind == CellAir)
				{
					continue;
				}
				if (Kind == CellInstance)
				{
					// Types without a mesh lost their flag above, so this one has a mesh.
					const uint8 Type = TypeAt(Index);
					int32& List = VLOListOfType[Type];
					if (List < 0)
					{
						List = static_cast<int32>(Out.VLOLists.size());
						Out.VLOLists.push_back(FVoxelVLOList{Type, {}});
					}
					Out.VLOLists[static_cast<size_t>(List)].Transforms.push_back(
						FVoxelMesher::MakeVLOTransform(I, J, K, S, Input.VoxelSize, Input.RootLocation, Input.VoxelStates[Index]));
					continue;
				}
				// The atlas section exists from its first voxel on, even one with no face showing, so section numbers
				// follow the order in which voxels are met.
				int32 Section = 0;
				if (Kind & CellAtlas)
				{
					const int64 AtlasId = Input.VoxelStates[Index].AtlasOverride;
					if (LastAtlas < 0 || Out.AtlasSections[static_cast<size_t>(LastAtlas)].AtlasId != AtlasId)
					{
						LastAtlas = -1;
						for (size_t Atlas = 0; Atlas < Out.AtlasSections.size(); ++Atlas)
						{
							if (Out.AtlasSections[Atlas].AtlasId == AtlasId)
							{
								LastAtlas = static_cast<int32>(Atlas);
								break;
							}
						}
						if (LastAtlas < 0)
						{
							LastAtlas = static_cast<int32>(Out.AtlasSections.size());
							Out.AtlasSections.push_back(TVoxelAtlasSection<TBuffers>{AtlasId, {}});
							SectionFaces.push_back(0);
						}
					}
					Section = LastAtlas + 1;
				}
				const uint8* Cell = Covers.data() + ((I + 1) + P * ((J + 1) + P * (K + 1)));
				uint8 FaceMask = 0;
				int32 NumCellFaces = 0;
				for (int32 Face = 0; Face < FVoxelMesher::NumFaces; ++Face)
				{
					const uint8 bShows = Cell[Step[Face]] ^ 1;
					FaceMask |= static_cast<uint8>(bShows << Face);
					NumCellFaces += bShows;
				}
				if (FaceMask == 0)
				{
					continue;
				}
				Cells.push_back(
					FCellFaces{Index, Section, static_cast<uint16>(I), static_cast<uint16>(J), static_cast<uint16>(K), FaceMask});
				SectionFaces[static_cast<size_t>(Section)] += NumCellFaces;
			}
		}
	}

	const auto SectionBuffers = [&](int32 Section) -> TBuffers& {
		return Section == 0 ? Out.Section0 : Out.AtlasSections[static_cast<size_t>(Section - 1)].Buffers;
	};
	for (size_t Section = 0; Section < SectionFaces.size(); ++Section)
	{
		TWriter::Prepare(SectionBuffers(static_cast<int32>(Section)), SectionFaces[Section]);
	}
	const TWriter Writer(S, Input.VoxelSize);
	for (const FCellFaces& Cell : Cells)
	{
		const FVoxelState& State = Cell.Index < NumStates ? Input.VoxelStates[Cell.Index] : DefaultState;
		Writer.Write(SectionBuffers(Cell.Section), Cell.I, Cell.J, Cell.K, Cell.FaceMask, TypeAt(Cell.Index), State);
	}
}
} // namespace

void FVoxelMesher::BuildChunkMesh(const FVoxelMeshInput& Input, FVoxelChunkMesh& Out)
{
	BuildChunkMeshWith<FVoxelMeshBuffers, FApiFaceWriter>(Input, Out);
}

void FVoxelMesher::BuildChunkMesh(const FVoxelMeshInput& Input, FVoxelCompactChunkMesh& Out)
{
	BuildChunkMeshWith<FVoxelCompactMeshBuffers, FCompactFaceWriter>(Input, Out);
}

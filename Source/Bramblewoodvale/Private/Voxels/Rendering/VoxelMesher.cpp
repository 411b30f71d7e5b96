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

// Neighbour cell of each face as (di, dj, dk).
constexpr int8 FaceNeighbour[6][3] = {{0, 0, -1}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}};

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

void FVoxelChunkMesh::Reset()
{
	Section0.Reset();
	AtlasSections.clear();
	VLOLists.clear();
}

int32 FVoxelChunkMesh::NumFaces() const
{
	int32 Faces = Section0.NumFaces();
	for (const FVoxelAtlasSection& Section : AtlasSections)
	{
		Faces += Section.Buffers.NumFaces();
	}
	return Faces;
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

void FVoxelMesher::BuildChunkMesh(const FVoxelMeshInput& Input, FVoxelChunkMesh& Out)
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
	const auto TypeAt = [&](int32 Index) -> uint8 { return Index < NumTypes ? Input.VoxelTypes[Index] : 0; };

	// Clearing the flag of VLO voxels without a mesh before any face is decided keeps the faces between two cubes
	// hidden whichever of the two the loop meets first.
	if (Input.VLOMeshAvailable)
	{
		for (int32 Index = 0; Index < Count && Index < NumStates; ++Index)
		{
			FVoxelState& State = Input.VoxelStates[Index];
			const uint8 Type = TypeAt(Index);
			if (State.bIsVLO && Type != 0 && !Input.VLOMeshAvailable[Type])
			{
				State.bIsVLO = false;
			}
		}
	}

	// A face shows unless its neighbour is a solid cube: AIR, VLO and cells past the stored types all show it.
	std::vector<uint8> Covers(static_cast<size_t>(Count), 0);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const bool bVLO = Index < NumStates && Input.VoxelStates[Index].bIsVLO;
		Covers[static_cast<size_t>(Index)] = (TypeAt(Index) != 0 && !bVLO) ? 1 : 0;
	}

	const FVector HalfExtent(S * static_cast<double>(Input.VoxelSize) / 2.0, S * static_cast<double>(Input.VoxelSize) / 2.0,
		S * static_cast<double>(Input.VoxelSize) / 2.0);
	const FVoxelState DefaultState;
	int32 LastAtlas = -1;
	int32 VLOListOfType[256];
	for (int32& Entry : VLOListOfType)
	{
		Entry = -1;
	}

	for (int32 I = 0; I < S; ++I)
	{
		for (int32 J = 0; J < S; ++J)
		{
			for (int32 K = 0; K < S; ++K)
			{
				const int32 Index = I + S * (J + S * K);
				const uint8 Type = TypeAt(Index);
				if (Type == 0)
				{
					continue;
				}
				const FVoxelState& State = Index < NumStates ? Input.VoxelStates[Index] : DefaultState;
				if (State.bIsVLO && Input.VLOMeshAvailable)
				{
					// Types without a mesh lost their flag above, so this one has a mesh.
					int32& List = VLOListOfType[Type];
					if (List < 0)
					{
						List = static_cast<int32>(Out.VLOLists.size());
						Out.VLOLists.push_back(FVoxelVLOList{Type, {}});
					}
					Out.VLOLists[static_cast<size_t>(List)].Transforms.push_back(
						MakeVLOTransform(I, J, K, S, Input.VoxelSize, Input.RootLocation, State));
					continue;
				}

				const int32 Cell[3] = {I, J, K};
				bool Faces[NumFaces];
				bool bAny = false;
				for (int32 Face = 0; Face < NumFaces; ++Face)
				{
					const int32 NI = Cell[0] + FaceNeighbour[Face][0];
					const int32 NJ = Cell[1] + FaceNeighbour[Face][1];
					const int32 NK = Cell[2] + FaceNeighbour[Face][2];
					const bool bOutside = NI < 0 || NJ < 0 || NK < 0 || NI >= S || NJ >= S || NK >= S;
					Faces[Face] = bOutside || !Covers[static_cast<size_t>(NI + S * (NJ + S * NK))];
					bAny |= Faces[Face];
				}
				// The atlas section exists from its first voxel on, even one with no face showing, so section numbers
				// follow the order in which voxels are met.
				FVoxelMeshBuffers* Section = &Out.Section0;
				if (State.AtlasOverride >= 1)
				{
					if (LastAtlas < 0 || Out.AtlasSections[static_cast<size_t>(LastAtlas)].AtlasId != State.AtlasOverride)
					{
						LastAtlas = -1;
						for (size_t Atlas = 0; Atlas < Out.AtlasSections.size(); ++Atlas)
						{
							if (Out.AtlasSections[Atlas].AtlasId == State.AtlasOverride)
							{
								LastAtlas = static_cast<int32>(Atlas);
								break;
							}
						}
						if (LastAtlas < 0)
						{
							LastAtlas = static_cast<int32>(Out.AtlasSections.size());
							Out.AtlasSections.push_back(FVoxelAtlasSection{State.AtlasOverride, {}});
						}
					}
					Section = &Out.AtlasSections[static_cast<size_t>(LastAtlas)].Buffers;
				}
				if (!bAny)
				{
					continue;
				}
				AppendCubeFaces(I, J, K, HalfExtent, Input.VoxelSize, Faces, *Section, PaletteCoordinate(Type), State);
			}
		}
	}
}

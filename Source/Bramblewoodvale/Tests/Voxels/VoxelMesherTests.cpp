#include "Voxels/Rendering/VoxelMesher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace
{
constexpr int32 S = 16;
constexpr int32 Count = S * S * S;

int32 IndexOf(int32 X, int32 Y, int32 Z)
{
	return X + S * (Y + S * Z);
}

// A chunk's arrays plus the mesher's input over them.
struct FChunkFixture
{
	std::vector<uint8> Types = std::vector<uint8>(Count, 0);
	std::vector<FVoxelState> States = std::vector<FVoxelState>(Count);
	std::array<bool, 256> VLOMeshes{};
	bool bHasProvider = false;

	void Set(int32 X, int32 Y, int32 Z, uint8 Type) { Types[static_cast<size_t>(IndexOf(X, Y, Z))] = Type; }
	FVoxelState& State(int32 X, int32 Y, int32 Z) { return States[static_cast<size_t>(IndexOf(X, Y, Z))]; }

	FVoxelChunkMesh Build(const FVector& Root = FVector(0.0, 0.0, 0.0))
	{
		FVoxelMeshInput Input;
		Input.VoxelTypes = Types.data();
		Input.NumVoxelTypes = static_cast<int32>(Types.size());
		Input.VoxelStates = States.data();
		Input.NumVoxelStates = static_cast<int32>(States.size());
		Input.RootLocation = Root;
		Input.VLOMeshAvailable = bHasProvider ? VLOMeshes.data() : nullptr;
		FVoxelChunkMesh Mesh;
		FVoxelMesher::BuildChunkMesh(Input, Mesh);
		return Mesh;
	}
};

FVector Cross(const FVector& A, const FVector& B)
{
	return FVector(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
}

double Dot(const FVector& A, const FVector& B)
{
	return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

// Checks the shape every section must have and that each triangle winds against its face normal.
void ExpectWellFormed(const FVoxelMeshBuffers& Section)
{
	const size_t N = static_cast<size_t>(Section.VertexCount);
	ASSERT_EQ(Section.Vertices.size(), N);
	ASSERT_EQ(Section.Normals.size(), N);
	ASSERT_EQ(Section.UV0.size(), N);
	ASSERT_EQ(Section.VertexColors.size(), N);
	ASSERT_EQ(Section.Tangents.size(), N);
	ASSERT_EQ(Section.Triangles.size(), N / 4 * 6);
	for (size_t T = 0; T + 2 < Section.Triangles.size(); T += 3)
	{
		const FVector& V0 = Section.Vertices[static_cast<size_t>(Section.Triangles[T])];
		const FVector& V1 = Section.Vertices[static_cast<size_t>(Section.Triangles[T + 1])];
		const FVector& V2 = Section.Vertices[static_cast<size_t>(Section.Triangles[T + 2])];
		const FVector Normal = Section.Normals[static_cast<size_t>(Section.Triangles[T])];
		const FVector Winding = Cross(V1 - V0, V2 - V0);
		EXPECT_LT(Dot(Winding, Normal), 0.0) << "triangle " << T / 3;
		EXPECT_FALSE(Section.Tangents[static_cast<size_t>(Section.Triangles[T])].bFlipTangentY);
	}
}

// A quad as its face normal and the sorted set of its corners, so comparisons ignore emission order.
using FQuadKey = std::tuple<int, int, int, std::set<std::tuple<double, double, double>>>;

std::set<FQuadKey> QuadsOf(const FVoxelMeshBuffers& Section)
{
	std::set<FQuadKey> Quads;
	for (int32 Base = 0; Base < Section.VertexCount; Base += 4)
	{
		std::set<std::tuple<double, double, double>> Corners;
		for (int32 C = 0; C < 4; ++C)
		{
			const FVector& V = Section.Vertices[static_cast<size_t>(Base + C)];
			Corners.insert({V.X, V.Y, V.Z});
		}
		const FVector& N = Section.Normals[static_cast<size_t>(Base)];
		Quads.insert({static_cast<int>(N.X), static_cast<int>(N.Y), static_cast<int>(N.Z), Corners});
	}
	return Quads;
}

// The plainest mesher from the documented rules, one voxel and one face at a time into fresh buffers; the real one
// must give the same bytes on any chunk.
FVoxelChunkMesh ReferenceMesh(const FVoxelMeshInput& Input)
{
	FVoxelChunkMesh Mesh;
	const int32 N = Input.ChunkSize;
	const auto TypeAt = [&](int32 X, int32 Y, int32 Z) -> uint8 {
		const int32 Index = X + N * (Y + N * Z);
		return Index < Input.NumVoxelTypes ? Input.VoxelTypes[Index] : 0;
	};
	std::vector<FVoxelState> States(static_cast<size_t>(N * N * N));
	for (int32 Index = 0; Index < N * N * N && Index < Input.NumVoxelStates; ++Index)
	{
		States[static_cast<size_t>(Index)] = Input.VoxelStates[Index];
		const uint8 Type = Index < Input.NumVoxelTypes ? Input.VoxelTypes[Index] : 0;
		if (Input.VLOMeshAvailable && Type != 0 && !Input.VLOMeshAvailable[Type])
		{
			States[static_cast<size_t>(Index)].bIsVLO = false;
		}
	}
	const auto StateAt = [&](int32 X, int32 Y, int32 Z) -> const FVoxelState& { return States[static_cast<size_t>(X + N * (Y + N * Z))]; };
	const auto Covers = [&](int32 X, int32 Y, int32 Z) {
		return X >= 0 && Y >= 0 && Z >= 0 && X < N && Y < N && Z < N && TypeAt(X, Y, Z) != 0 && !StateAt(X, Y, Z).bIsVLO;
	};
	const int32 Corners[6][4][3] = {
		{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
		{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
		{{1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}},
		{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
		{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
		{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
	};
	const int32 Normals[6][3] = {{0, 0, -1}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}};
	const int32 Tangents[6][3] = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
	const double Size = Input.VoxelSize;
	const double Half = N * Size / 2.0;
	for (int32 X = 0; X < N; ++X)
	{
		for (int32 Y = 0; Y < N; ++Y)
		{
			for (int32 Z = 0; Z < N; ++Z)
			{
				const uint8 Type = TypeAt(X, Y, Z);
				const FVoxelState& State = StateAt(X, Y, Z);
				if (Type == 0)
				{
					continue;
				}
				if (State.bIsVLO && Input.VLOMeshAvailable)
				{
					auto List = std::find_if(Mesh.VLOLists.begin(), Mesh.VLOLists.end(),
						[&](const FVoxelVLOList& L) { return L.VoxelType == Type; });
					if (List == Mesh.VLOLists.end())
					{
						List = Mesh.VLOLists.insert(Mesh.VLOLists.end(), FVoxelVLOList{Type, {}});
					}
					List->Transforms.push_back(FVoxelMesher::MakeVLOTransform(X, Y, Z, N, Input.VoxelSize, Input.RootLocation, State));
					continue;
				}
				FVoxelMeshBuffers* Section = &Mesh.Section0;
				if (State.AtlasOverride >= 1)
				{
					auto Atlas = std::find_if(Mesh.AtlasSections.begin(), Mesh.AtlasSections.end(),
						[&](const FVoxelAtlasSection& A) { return A.AtlasId == State.AtlasOverride; });
					if (Atlas == Mesh.AtlasSections.end())
					{
						Atlas = Mesh.AtlasSections.insert(Mesh.AtlasSections.end(), FVoxelAtlasSection{State.AtlasOverride, {}});
					}
					Section = &Atlas->Buffers;
				}
				const int32 Cell[3] = {X, Y, Z};
				for (int32 Face = 0; Face < 6; ++Face)
				{
					if (Covers(X + Normals[Face][0], Y + Normals[Face][1], Z + Normals[Face][2]))
					{
						continue;
					}
					const int32 Base = Section->VertexCount;
					const float Code = FVoxelMesher::FaceCode(State.FaceOneDirection, State.Rotation, Face);
					const int32 Turns = FVoxelMesher::UVRotationDegrees(State.Rotation, State.FaceOneDirection, Face) / 90;
					const float BaseUV[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
					for (int32 C = 0; C < 4; ++C)
					{
						double Position[3];
						for (int32 Axis = 0; Axis < 3; ++Axis)
						{
							Position[Axis] = Corners[Face][C][Axis] ? Size * Cell[Axis] + Size - Half : Size * Cell[Axis] - Half;
						}
						Section->Vertices.emplace_back(Position[0], Position[1], Position[2]);
						Section->Normals.emplace_back(Normals[Face][0], Normals[Face][1], Normals[Face][2]);
						Section->Tangents.emplace_back(FVector(Tangents[Face][0], Tangents[Face][1], Tangents[Face][2]), false);
						Section->VertexColors.emplace_back(FVoxelMesher::PaletteCoordinate(Type), Code, 0.0f, 1.0f);
						float U = BaseUV[C][0], V = BaseUV[C][1];
						for (int32 Turn = 0; Turn < Turns; ++Turn)
						{
							const float NewU = 1.0f - V;
							V = U;
							U = NewU;
						}
						Section->UV0.emplace_back(U, V);
					}
					for (const int32 Offset : {0, 2, 1, 0, 3, 2})
					{
						Section->Triangles.push_back(Base + Offset);
					}
					Section->VertexCount += 4;
				}
			}
		}
	}
	return Mesh;
}

template <typename T>
void ExpectSameBytes(const std::vector<T>& Actual, const std::vector<T>& Expected, const char* Stream)
{
	ASSERT_EQ(Actual.size(), Expected.size()) << Stream;
	// An empty vector's data() may be null, which memcmp must not be given even for no bytes.
	if (!Actual.empty())
	{
		EXPECT_EQ(std::memcmp(Actual.data(), Expected.data(), Actual.size() * sizeof(T)), 0) << Stream;
	}
}

void ExpectSameBuffers(const FVoxelMeshBuffers& Actual, const FVoxelMeshBuffers& Expected)
{
	EXPECT_EQ(Actual.VertexCount, Expected.VertexCount);
	ExpectSameBytes(Actual.Vertices, Expected.Vertices, "positions");
	ExpectSameBytes(Actual.Normals, Expected.Normals, "normals");
	ExpectSameBytes(Actual.UV0, Expected.UV0, "UVs");
	ExpectSameBytes(Actual.VertexColors, Expected.VertexColors, "colours");
	ExpectSameBytes(Actual.Triangles, Expected.Triangles, "indices");
	// Tangents have padding after their flag, so they compare field by field (the sign bit of a zero included).
	ASSERT_EQ(Actual.Tangents.size(), Expected.Tangents.size());
	for (size_t T = 0; T < Actual.Tangents.size(); ++T)
	{
		EXPECT_EQ(std::memcmp(&Actual.Tangents[T].TangentX, &Expected.Tangents[T].TangentX, sizeof(FVector)), 0) << "tangent " << T;
		EXPECT_EQ(Actual.Tangents[T].bFlipTangentY, Expected.Tangents[T].bFlipTangentY) << "tangent " << T;
	}
}

template <typename T>
void ExpectSameStream(const TProcMeshStream<T>& Actual, const TProcMeshStream<T>& Expected, const char* Stream)
{
	ASSERT_EQ(Actual.size(), Expected.size()) << Stream;
	// As above: no memcmp on an empty stream's null data.
	if (Actual.size() > 0)
	{
		EXPECT_EQ(std::memcmp(Actual.data(), Expected.data(), Actual.size() * sizeof(T)), 0) << Stream;
	}
}

// The section the chunk actor stores (the stored-form streams, moved in) against the one CreateMeshSection_LinearColor
// makes of the API-typed mesh: the same bytes in every stream, the same box.
void ExpectSameStoredSection(FVoxelCompactMeshBuffers& Compact, const FVoxelMeshBuffers& Api)
{
	UProceduralMeshComponent* FromApi = NewObject<UProceduralMeshComponent>();
	FromApi->CreateMeshSection_LinearColor(0, Api.Vertices, Api.Triangles, Api.Normals, Api.UV0, Api.VertexColors, Api.Tangents, true,
		false);
	UProceduralMeshComponent* FromStreams = NewObject<UProceduralMeshComponent>();
	EXPECT_EQ(Compact.VertexCount, Api.VertexCount);
	FromStreams->CreateMeshSectionFromStreams(0, std::move(Compact.Streams), true);
	const FProcMeshSection& Expected = *FromApi->GetProcMeshSection(0);
	const FProcMeshSection& Actual = *FromStreams->GetProcMeshSection(0);
	ExpectSameStream(Actual.Positions, Expected.Positions, "positions");
	ExpectSameStream(Actual.TangentX, Expected.TangentX, "tangents");
	ExpectSameStream(Actual.TangentZ, Expected.TangentZ, "normals");
	ExpectSameStream(Actual.Colors, Expected.Colors, "colours");
	ExpectSameStream(Actual.UV0, Expected.UV0, "UVs");
	ExpectSameStream(Actual.Indices, Expected.Indices, "indices");
	EXPECT_EQ(Actual.SectionLocalBox, Expected.SectionLocalBox);
	EXPECT_TRUE(Actual.UV1.empty());
}

TEST(VoxelMesher, OneVoxelGivesSixFacesWoundAgainstTheirNormals)
{
	FChunkFixture Chunk;
	Chunk.Set(0, 0, 0, 2);
	const FVoxelChunkMesh Mesh = Chunk.Build();
	EXPECT_EQ(Mesh.Section0.VertexCount, 24);
	EXPECT_EQ(Mesh.Section0.Vertices.size(), 24u);
	EXPECT_EQ(Mesh.Section0.Triangles.size(), 36u);
	EXPECT_TRUE(Mesh.AtlasSections.empty());
	EXPECT_TRUE(Mesh.VLOLists.empty());
	ExpectWellFormed(Mesh.Section0);

	// The cell (0, 0, 0) spans -800..-700 around the chunk centre, and the faces come in the order -Z -X +Z +Y +X -Y.
	const FVector ExpectedNormals[6] = {FVector(0, 0, -1), FVector(-1, 0, 0), FVector(0, 0, 1), FVector(0, 1, 0), FVector(1, 0, 0),
		FVector(0, -1, 0)};
	for (int32 Face = 0; Face < 6; ++Face)
	{
		EXPECT_EQ(Mesh.Section0.Normals[static_cast<size_t>(Face * 4)], ExpectedNormals[Face]);
	}
	EXPECT_EQ(Mesh.Section0.Vertices[0], FVector(-800.0, -800.0, -800.0));
	EXPECT_EQ(Mesh.Section0.Vertices[2], FVector(-700.0, -700.0, -800.0));
	EXPECT_EQ(Mesh.Section0.Tangents[4].TangentX, FVector(0.0, 1.0, 0.0));
	EXPECT_EQ(Mesh.Section0.Tangents[16].TangentX, FVector(0.0, -1.0, 0.0));
	const std::vector<int32> FirstQuad(Mesh.Section0.Triangles.begin(), Mesh.Section0.Triangles.begin() + 6);
	EXPECT_EQ(FirstQuad, (std::vector<int32>{0, 2, 1, 0, 3, 2}));
}

TEST(VoxelMesher, NeighboursHideSharedFacesButChunkBordersNeverDo)
{
	FChunkFixture Pair;
	Pair.Set(4, 4, 4, 1);
	Pair.Set(5, 4, 4, 1);
	EXPECT_EQ(Pair.Build().Section0.NumFaces(), 10);

	// The same pair across a chunk border: each chunk emits all six faces of its voxel.
	FChunkFixture Left;
	FChunkFixture Right;
	Left.Set(15, 4, 4, 1);
	Right.Set(0, 4, 4, 1);
	EXPECT_EQ(Left.Build().Section0.NumFaces() + Right.Build().Section0.NumFaces(), 12);

	FChunkFixture Full;
	Full.Types.assign(Count, 9);
	const FVoxelChunkMesh FullMesh = Full.Build();
	EXPECT_EQ(FullMesh.Section0.NumFaces(), 6 * S * S);
	ExpectWellFormed(FullMesh.Section0);
}

TEST(VoxelMesher, CheckerboardIsTheWorstCase)
{
	FChunkFixture Chunk;
	for (int32 Z = 0; Z < S; ++Z)
	{
		for (int32 Y = 0; Y < S; ++Y)
		{
			for (int32 X = 0; X < S; ++X)
			{
				if ((X + Y + Z) % 2 == 0)
				{
					Chunk.Set(X, Y, Z, static_cast<uint8>(1 + (X + Y) % 255));
				}
			}
		}
	}
	const FVoxelChunkMesh Mesh = Chunk.Build();
	EXPECT_EQ(Mesh.Section0.NumFaces(), 6 * Count / 2);
	EXPECT_EQ(Mesh.Section0.Triangles.size(), static_cast<size_t>(36 * Count / 2));
	ExpectWellFormed(Mesh.Section0);
	EXPECT_EQ(QuadsOf(Mesh.Section0).size(), static_cast<size_t>(6 * Count / 2));
}

TEST(VoxelMesher, ColourCarriesPaletteAndFaceCode)
{
	EXPECT_EQ(FVoxelMesher::PaletteCoordinate(1), 0.0f);
	EXPECT_EQ(FVoxelMesher::PaletteCoordinate(255), 254.0f / 255.0f);
	EXPECT_EQ(FVoxelMesher::PaletteCoordinate(128), 127.0f / 255.0f);

	FChunkFixture Chunk;
	Chunk.Set(3, 3, 3, 255);
	const FVoxelChunkMesh Mesh = Chunk.Build();
	const float ExpectedCodes[6] = {1.0f, 0.2f, 0.0f, 0.4f, 0.6f, 0.8f};
	for (int32 Face = 0; Face < 6; ++Face)
	{
		for (int32 Corner = 0; Corner < 4; ++Corner)
		{
			const FLinearColor& Color = Mesh.Section0.VertexColors[static_cast<size_t>(Face * 4 + Corner)];
			EXPECT_EQ(Color.R, 254.0f / 255.0f);
			EXPECT_EQ(Color.G, ExpectedCodes[Face]) << "face " << Face;
			EXPECT_EQ(Color.B, 0.0f);
			EXPECT_EQ(Color.A, 1.0f);
		}
	}

	// Face one turned to +X with one quarter turn: +X reads 0.0, -X 1.0, and the sides follow the table.
	const float Turned[6] = {0.6f, 0.8f, 0.2f, 1.0f, 0.4f, 0.0f};
	for (int32 Face = 0; Face < 6; ++Face)
	{
		EXPECT_EQ(FVoxelMesher::FaceCode(3, 1, Face), Turned[Face]);
		// Out-of-range facing or rotation read as 0.
		EXPECT_EQ(FVoxelMesher::FaceCode(9, 7, Face), ExpectedCodes[Face]);
	}
}

TEST(VoxelMesher, UVsTurnByTheRotationTable)
{
	struct FCase
	{
		uint8 Rotation;
		uint8 Facing;
		int32 Face;
		int32 Degrees;
	};
	const FCase Cases[] = {{0, 0, 1, 270}, {0, 1, 0, 180}, {1, 1, 3, 90}, {2, 4, 5, 90}, {3, 5, 2, 90}, {3, 3, 5, 180}, {2, 3, 1, 90}};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FVoxelMesher::UVRotationDegrees(Case.Rotation, Case.Facing, Case.Face), Case.Degrees);
	}

	FChunkFixture Chunk;
	Chunk.Set(1, 1, 1, 4);
	Chunk.State(1, 1, 1).FaceOneDirection = 1;
	const FVoxelChunkMesh Mesh = Chunk.Build();
	// -Z is turned by 180: (0,1) (1,1) (1,0) (0,0) become (1,0) (0,0) (0,1) (1,1); -X by 90: (0,0) (0,1) (1,1) (1,0).
	const FVector2D NegZ[4] = {FVector2D(1, 0), FVector2D(0, 0), FVector2D(0, 1), FVector2D(1, 1)};
	const FVector2D NegX[4] = {FVector2D(0, 0), FVector2D(0, 1), FVector2D(1, 1), FVector2D(1, 0)};
	const FVector2D PosZ[4] = {FVector2D(0, 1), FVector2D(1, 1), FVector2D(1, 0), FVector2D(0, 0)};
	for (int32 Corner = 0; Corner < 4; ++Corner)
	{
		EXPECT_EQ(Mesh.Section0.UV0[static_cast<size_t>(Corner)], NegZ[Corner]);
		EXPECT_EQ(Mesh.Section0.UV0[static_cast<size_t>(4 + Corner)], NegX[Corner]);
		EXPECT_EQ(Mesh.Section0.UV0[static_cast<size_t>(8 + Corner)], PosZ[Corner]);
	}
}

// Every cell of the two tables the voxel material reads, faces in the order -Z, -X, +Z, +Y, +X, -Y.
TEST(VoxelMesher, EveryUVRotationAndFaceCodeMatchesTheMaterialsTables)
{
	// UV turn in degrees by rotation (outer) and face-one direction (inner).
	const int32 UVDegrees[4 * 6][6] = {
		{0, 270, 0, 270, 0, 0}, // rotation 0, face one 0
		{180, 90, 0, 180, 0, 90}, // rotation 0, face one 1
		{270, 0, 270, 0, 270, 270}, // rotation 0, face one 2
		{0, 90, 180, 0, 0, 270}, // rotation 0, face one 3
		{90, 180, 90, 0, 90, 90}, // rotation 0, face one 4
		{0, 90, 0, 90, 180, 180}, // rotation 0, face one 5
		{90, 270, 90, 270, 0, 0}, // rotation 1, face one 0
		{270, 0, 270, 90, 270, 0}, // rotation 1, face one 1
		{0, 180, 180, 0, 90, 270}, // rotation 1, face one 2
		{90, 180, 90, 90, 90, 0}, // rotation 1, face one 3
		{180, 0, 0, 180, 90, 90}, // rotation 1, face one 4
		{90, 90, 270, 90, 180, 180}, // rotation 1, face one 5
		{180, 270, 180, 270, 0, 0}, // rotation 2, face one 0
		{0, 270, 180, 0, 0, 270}, // rotation 2, face one 1
		{90, 180, 90, 180, 90, 90}, // rotation 2, face one 2
		{180, 90, 0, 180, 180, 90}, // rotation 2, face one 3
		{270, 0, 270, 0, 270, 90}, // rotation 2, face one 4
		{180, 90, 180, 90, 180, 180}, // rotation 2, face one 5
		{270, 270, 270, 270, 0, 0}, // rotation 3, face one 0
		{90, 180, 90, 270, 90, 0}, // rotation 3, face one 1
		{180, 0, 0, 0, 90, 90}, // rotation 3, face one 2
		{270, 0, 270, 90, 270, 180}, // rotation 3, face one 3
		{0, 0, 180, 0, 90, 270}, // rotation 3, face one 4
		{270, 90, 90, 90, 180, 180}, // rotation 3, face one 5
	};
	for (int32 Row = 0; Row < 4 * 6; ++Row)
	{
		const uint8 Rotation = static_cast<uint8>(Row / 6);
		const uint8 Facing = static_cast<uint8>(Row % 6);
		for (int32 Face = 0; Face < 6; ++Face)
		{
			EXPECT_EQ(FVoxelMesher::UVRotationDegrees(Rotation, Facing, Face), UVDegrees[Row][Face])
				<< "rotation " << int(Rotation) << ", face one " << int(Facing) << ", face " << Face;
		}
	}

	// Face code by face-one direction (outer) and rotation (inner).
	const float Codes[6 * 4][6] = {
		{1.0f, 0.2f, 0.0f, 0.4f, 0.6f, 0.8f}, // face one 0, rotation 0
		{1.0f, 0.8f, 0.0f, 0.2f, 0.4f, 0.6f}, // face one 0, rotation 1
		{1.0f, 0.6f, 0.0f, 0.8f, 0.2f, 0.4f}, // face one 0, rotation 2
		{1.0f, 0.4f, 0.0f, 0.6f, 0.8f, 0.2f}, // face one 0, rotation 3
		{0.2f, 0.0f, 0.6f, 0.4f, 1.0f, 0.8f}, // face one 1, rotation 0
		{0.2f, 0.8f, 0.6f, 0.0f, 0.4f, 1.0f}, // face one 1, rotation 1
		{0.2f, 1.0f, 0.6f, 0.8f, 0.0f, 0.4f}, // face one 1, rotation 2
		{0.2f, 0.4f, 0.6f, 1.0f, 0.8f, 0.0f}, // face one 1, rotation 3
		{0.4f, 0.2f, 0.8f, 0.0f, 0.6f, 1.0f}, // face one 2, rotation 0
		{0.4f, 1.0f, 0.8f, 0.2f, 0.0f, 0.6f}, // face one 2, rotation 1
		{0.4f, 0.6f, 0.8f, 1.0f, 0.2f, 0.0f}, // face one 2, rotation 2
		{0.4f, 0.0f, 0.8f, 0.6f, 1.0f, 0.2f}, // face one 2, rotation 3
		{0.6f, 1.0f, 0.2f, 0.4f, 0.0f, 0.8f}, // face one 3, rotation 0
		{0.6f, 0.8f, 0.2f, 1.0f, 0.4f, 0.0f}, // face one 3, rotation 1
		{0.6f, 0.0f, 0.2f, 0.8f, 1.0f, 0.4f}, // face one 3, rotation 2
		{0.6f, 0.4f, 0.2f, 0.0f, 0.8f, 1.0f}, // face one 3, rotation 3
		{0.8f, 0.2f, 0.4f, 1.0f, 0.6f, 0.0f}, // face one 4, rotation 0
		{0.8f, 0.0f, 0.4f, 0.2f, 1.0f, 0.6f}, // face one 4, rotation 1
		{0.8f, 0.6f, 0.4f, 0.0f, 0.2f, 1.0f}, // face one 4, rotation 2
		{0.8f, 1.0f, 0.4f, 0.6f, 0.0f, 0.2f}, // face one 4, rotation 3
		{0.0f, 0.6f, 1.0f, 0.4f, 0.2f, 0.8f}, // face one 5, rotation 0
		{0.0f, 0.8f, 1.0f, 0.6f, 0.4f, 0.2f}, // face one 5, rotation 1
		{0.0f, 0.2f, 1.0f, 0.8f, 0.6f, 0.4f}, // face one 5, rotation 2
		{0.0f, 0.4f, 1.0f, 0.2f, 0.8f, 0.6f}, // face one 5, rotation 3
	};
	for (int32 Row = 0; Row < 6 * 4; ++Row)
	{
		const uint8 Facing = static_cast<uint8>(Row / 4);
		const uint8 Rotation = static_cast<uint8>(Row % 4);
		for (int32 Face = 0; Face < 6; ++Face)
		{
			EXPECT_EQ(FVoxelMesher::FaceCode(Facing, Rotation, Face), Codes[Row][Face])
				<< "face one " << int(Facing) << ", rotation " << int(Rotation) << ", face " << Face;
		}
	}
}

TEST(VoxelMesher, RandomChunksMatchThePlainReferenceByteForByte)
{
	struct FCase
	{
		int32 ChunkSize;
		float VoxelSize;
		int32 AirPercent;
		bool bProvider;
		bool bShortArrays;
	};
	const FCase Cases[] = {
		{16, 100.0f, 50, false, false},
		{16, 100.0f, 20, true, false},
		{16, 37.5f, 80, true, false},
		{7, 12.25f, 40, true, true},
		{1, 100.0f, 0, false, false},
	};
	std::mt19937 Generator(1234);
	// One mesh of each form reused across chunks, as the chunk actor does, so stale capacity or sections cannot leak
	// through.
	FVoxelChunkMesh Mesh;
	FVoxelCompactChunkMesh Compact;
	for (const FCase& Case : Cases)
	{
		const int32 N = Case.ChunkSize;
		const int32 Cells = N * N * N;
		std::vector<uint8> Types(static_cast<size_t>(Cells));
		std::vector<FVoxelState> States(static_cast<size_t>(Cells));
		std::array<bool, 256> Meshes{};
		for (bool& Available : Meshes)
		{
			Available = Generator() % 2 == 0;
		}
		const int64 Atlases[] = {0, 0, 0, 0, 2, 5, -1, 9};
		for (int32 Index = 0; Index < Cells; ++Index)
		{
			Types[static_cast<size_t>(Index)] =
				static_cast<int32>(Generator() % 100) < Case.AirPercent ? 0 : static_cast<uint8>(1 + Generator() % 255);
			FVoxelState& State = States[static_cast<size_t>(Index)];
			State.FaceOneDirection = static_cast<uint8>(Generator() % 8);
			State.Rotation = static_cast<uint8>(Generator() % 6);
			State.AtlasOverride = Atlases[Generator() % 8];
			State.bIsVLO = Generator() % 10 == 0;
		}
		FVoxelMeshInput Input;
		Input.VoxelTypes = Types.data();
		Input.NumVoxelTypes = Case.bShortArrays ? Cells - 50 : Cells;
		Input.VoxelStates = States.data();
		Input.NumVoxelStates = Case.bShortArrays ? Cells - 90 : Cells;
		Input.ChunkSize = N;
		Input.VoxelSize = Case.VoxelSize;
		Input.RootLocation = FVector(10.0, -20.0, 30.0);
		Input.VLOMeshAvailable = Case.bProvider ? Meshes.data() : nullptr;
		const FVoxelChunkMesh Expected = ReferenceMesh(Input);
		FVoxelMesher::BuildChunkMesh(Input, Mesh);

		SCOPED_TRACE(testing::Message() << "chunk of " << N << ", " << Case.AirPercent << "% air");
		ASSERT_GT(Expected.NumFaces(), 0);
		// The API-typed mesh against the reference buffers, then the stored form the chunk actor uploads against
		// what the component makes of the API-typed mesh: the same sections, atlas ids and instance lists.
		const auto ExpectSameMesh = [&Expected](auto& Actual, const auto& ExpectSameSection) {
			ExpectSameSection(Actual.Section0, Expected.Section0);
			ASSERT_EQ(Actual.AtlasSections.size(), Expected.AtlasSections.size());
			for (size_t Atlas = 0; Atlas < Actual.AtlasSections.size(); ++Atlas)
			{
				EXPECT_EQ(Actual.AtlasSections[Atlas].AtlasId, Expected.AtlasSections[Atlas].AtlasId);
				ExpectSameSection(Actual.AtlasSections[Atlas].Buffers, Expected.AtlasSections[Atlas].Buffers);
			}
			ASSERT_EQ(Actual.VLOLists.size(), Expected.VLOLists.size());
			for (size_t List = 0; List < Actual.VLOLists.size(); ++List)
			{
				EXPECT_EQ(Actual.VLOLists[List].VoxelType, Expected.VLOLists[List].VoxelType);
				EXPECT_EQ(Actual.VLOLists[List].Transforms.size(), Expected.VLOLists[List].Transforms.size());
			}
		};
		ExpectSameMesh(Mesh, [](const auto& Actual, const auto& Want) { ExpectSameBuffers(Actual, Want); });
		FVoxelMesher::BuildChunkMesh(Input, Compact);
		ExpectSameMesh(Compact, [](auto& Actual, const auto& Want) { ExpectSameStoredSection(Actual, Want); });
	}
}

TEST(VoxelMesher, AtlasSectionsFollowLoopOrder)
{
	FChunkFixture Chunk;
	// x is the outermost loop, so (0, 5, 5) is met before (1, 0, 0) although its index is larger.
	Chunk.Set(0, 5, 5, 3);
	Chunk.State(0, 5, 5).AtlasOverride = 7;
	Chunk.Set(1, 0, 0, 3);
	Chunk.State(1, 0, 0).AtlasOverride = 3;
	Chunk.Set(2, 0, 0, 3);
	Chunk.State(2, 0, 0).AtlasOverride = 7;
	Chunk.Set(9, 9, 9, 3);
	Chunk.State(9, 9, 9).AtlasOverride = -4;
	const FVoxelChunkMesh Mesh = Chunk.Build();
	ASSERT_EQ(Mesh.AtlasSections.size(), 2u);
	EXPECT_EQ(Mesh.AtlasSections[0].AtlasId, 7);
	EXPECT_EQ(Mesh.AtlasSections[1].AtlasId, 3);
	EXPECT_EQ(Mesh.AtlasSections[0].Buffers.NumFaces(), 6 + 5);
	EXPECT_EQ(Mesh.AtlasSections[1].Buffers.NumFaces(), 5);
	EXPECT_EQ(Mesh.Section0.NumFaces(), 6);
	for (const FVoxelAtlasSection& Section : Mesh.AtlasSections)
	{
		ExpectWellFormed(Section.Buffers);
	}

	// A buried atlas voxel still opens its section in its place.
	FChunkFixture Buried;
	Buried.Types.assign(Count, 5);
	Buried.State(0, 8, 8).AtlasOverride = 11;
	Buried.State(4, 4, 4).AtlasOverride = 12;
	const FVoxelChunkMesh BuriedMesh = Buried.Build();
	ASSERT_EQ(BuriedMesh.AtlasSections.size(), 2u);
	EXPECT_EQ(BuriedMesh.AtlasSections[1].AtlasId, 12);
	EXPECT_EQ(BuriedMesh.AtlasSections[1].Buffers.NumFaces(), 0);
}

TEST(VoxelMesher, VLOVoxelsBecomeInstancesAndShowTheirNeighboursFaces)
{
	FChunkFixture Chunk;
	Chunk.bHasProvider = true;
	Chunk.VLOMeshes[20] = true;
	Chunk.Set(4, 4, 4, 20);
	Chunk.State(4, 4, 4).bIsVLO = true;
	Chunk.Set(5, 4, 4, 1);
	Chunk.Set(6, 6, 6, 20);
	Chunk.State(6, 6, 6).bIsVLO = true;
	Chunk.State(6, 6, 6).FaceOneDirection = 3;
	Chunk.Set(7, 7, 7, 1);
	const FVector Root(1000.0, 2000.0, 3000.0);
	const FVoxelChunkMesh Mesh = Chunk.Build(Root);

	EXPECT_EQ(Mesh.Section0.NumFaces(), 12);
	ASSERT_EQ(Mesh.VLOLists.size(), 1u);
	EXPECT_EQ(Mesh.VLOLists[0].VoxelType, 20);
	ASSERT_EQ(Mesh.VLOLists[0].Transforms.size(), 2u);
	// Face one up: the pivot sits at the centre of the cell's bottom face.
	const FVector Up = Mesh.VLOLists[0].Transforms[0].GetLocation();
	EXPECT_NEAR(Up.X, Root.X - 350.0, 1e-9);
	EXPECT_NEAR(Up.Y, Root.Y - 350.0, 1e-9);
	EXPECT_NEAR(Up.Z, Root.Z - 400.0, 1e-9);
	// Face one towards +X: the pivot sits on the cell's -X face.
	const FVector East = Mesh.VLOLists[0].Transforms[1].GetLocation();
	EXPECT_NEAR(East.X, Root.X - 200.0, 1e-6);
	EXPECT_NEAR(East.Y, Root.Y - 150.0, 1e-6);
	EXPECT_NEAR(East.Z, Root.Z - 150.0, 1e-6);
	EXPECT_TRUE(Chunk.State(4, 4, 4).bIsVLO);
}

TEST(VoxelMesher, VLOWithoutMeshOrProviderIsDrawnAsCube)
{
	FChunkFixture NoMesh;
	NoMesh.bHasProvider = true;
	NoMesh.Set(2, 2, 2, 30);
	NoMesh.State(2, 2, 2).bIsVLO = true;
	NoMesh.Set(3, 2, 2, 30);
	NoMesh.State(3, 2, 2).bIsVLO = true;
	NoMesh.State(9, 9, 9).bIsVLO = true;
	const FVoxelChunkMesh Cubes = NoMesh.Build();
	// Both lose the flag before faces are decided, so the face between them stays hidden.
	EXPECT_EQ(Cubes.Section0.NumFaces(), 10);
	EXPECT_TRUE(Cubes.VLOLists.empty());
	EXPECT_FALSE(NoMesh.State(2, 2, 2).bIsVLO);
	EXPECT_FALSE(NoMesh.State(3, 2, 2).bIsVLO);
	// AIR keeps its flag.
	EXPECT_TRUE(NoMesh.State(9, 9, 9).bIsVLO);

	FChunkFixture NoProvider;
	NoProvider.Set(2, 2, 2, 30);
	NoProvider.State(2, 2, 2).bIsVLO = true;
	NoProvider.Set(3, 2, 2, 30);
	const FVoxelChunkMesh Kept = NoProvider.Build();
	// Still flagged, so its neighbour shows the face towards it.
	EXPECT_EQ(Kept.Section0.NumFaces(), 11);
	EXPECT_TRUE(NoProvider.State(2, 2, 2).bIsVLO);
}

TEST(VoxelMesher, VoxelRotationTurnsFaceOneThenTwistsAboutZ)
{
	struct FCase
	{
		uint8 Facing;
		uint8 Rotation;
		FVector Up;
	};
	const FCase Cases[] = {
		{0, 0, FVector(0, 0, 1)},
		{1, 0, FVector(-1, 0, 0)},
		{2, 0, FVector(0, 1, 0)},
		{3, 0, FVector(1, 0, 0)},
		{4, 0, FVector(0, -1, 0)},
		{5, 0, FVector(0, 0, -1)},
		{9, 0, FVector(0, 0, 1)},
		{3, 1, FVector(0, -1, 0)},
		{3, 2, FVector(-1, 0, 0)},
		{3, 5, FVector(0, -1, 0)},
	};
	for (const FCase& Case : Cases)
	{
		const FVector Up = FVoxelMesher::MakeVoxelRotation(Case.Facing, Case.Rotation).Quaternion().RotateVector(FVector(0, 0, 1));
		EXPECT_NEAR(Up.X, Case.Up.X, 1e-5) << int(Case.Facing) << "/" << int(Case.Rotation);
		EXPECT_NEAR(Up.Y, Case.Up.Y, 1e-5) << int(Case.Facing) << "/" << int(Case.Rotation);
		EXPECT_NEAR(Up.Z, Case.Up.Z, 1e-5) << int(Case.Facing) << "/" << int(Case.Rotation);
	}
	// The twist of an upright voxel turns its X axis by -90 degrees about Z.
	const FVector Forward = FVoxelMesher::MakeVoxelRotation(0, 1).Quaternion().RotateVector(FVector(1, 0, 0));
	EXPECT_NEAR(Forward.X, 0.0, 1e-5);
	EXPECT_NEAR(Forward.Y, -1.0, 1e-5);
}
} // namespace

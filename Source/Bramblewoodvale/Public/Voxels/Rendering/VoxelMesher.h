// Turns a chunk's voxel types and states into mesh sections (section 0 plus one per atlas override, in the order
// their first voxel is met) and per-type lists of separately drawn (VLO) instances. Pure functions over arrays, so
// the chunk actor, the thumbnail renderer, tests and benchmarks share them; any thread, no shared state.
//
// Every solid voxel becomes a cube of which only the faces next to empty, VLO or out-of-chunk cells are emitted.
// Each vertex carries (palette coordinate, face code, 0, 1) as its colour and a UV turned by the voxel's rotation,
// so one material colours and textures every voxel type from an atlas. Triangles wind so that
// (v1 - v0) x (v2 - v0) points against the face normal; the renderer culls accordingly.
#pragma once

#include "CoreMinimal.h"
#include "Components/ProceduralMeshComponent.h"
#include "Voxels/Core/VoxelState.h"

#include <vector>

// Buffers of one procedural mesh section in the component's API types (double precision), for callers that hand
// them to CreateMeshSection_LinearColor (the thumbnail renderer) and for tests.
struct FVoxelMeshBuffers
{
	std::vector<FVector> Vertices;
	std::vector<int32> Triangles;
	std::vector<FVector> Normals;
	std::vector<FVector2D> UV0;
	std::vector<FLinearColor> VertexColors;
	std::vector<FProcMeshTangent> Tangents;
	int32 VertexCount = 0;

	void Reset();
	void Reserve(int32 Faces);
	int32 NumFaces() const { return VertexCount / 4; }
};

// Buffers of one section in the form the procedural mesh component stores (what CreateMeshSection_LinearColor makes
// of FVoxelMeshBuffers, byte for byte), handed over with CreateMeshSectionFromStreams: what the chunk actor uses.
struct FVoxelCompactMeshBuffers
{
	FProcMeshSectionStreams Streams;
	int32 VertexCount = 0;

	void Reset();
	int32 NumFaces() const { return VertexCount / 4; }
};

template <typename TBuffers>
struct TVoxelAtlasSection
{
	int64 AtlasId = 0;
	TBuffers Buffers;
};

struct FVoxelVLOList
{
	uint8 VoxelType = 0;
	std::vector<FTransform> Transforms;
};

template <typename TBuffers>
struct TVoxelChunkMesh
{
	TBuffers Section0;
	// Mesh section n + 1 is AtlasSections[n].
	std::vector<TVoxelAtlasSection<TBuffers>> AtlasSections;
	std::vector<FVoxelVLOList> VLOLists;

	void Reset()
	{
		Section0.Reset();
		AtlasSections.clear();
		VLOLists.clear();
	}
	int32 NumFaces() const
	{
		int32 Faces = Section0.NumFaces();
		for (const TVoxelAtlasSection<TBuffers>& Section : AtlasSections)
		{
			Faces += Section.Buffers.NumFaces();
		}
		return Faces;
	}
};

using FVoxelAtlasSection = TVoxelAtlasSection<FVoxelMeshBuffers>;
using FVoxelChunkMesh = TVoxelChunkMesh<FVoxelMeshBuffers>;
using FVoxelCompactChunkMesh = TVoxelChunkMesh<FVoxelCompactMeshBuffers>;

// What the mesher reads of a chunk. States may be edited: a VLO voxel whose type has no mesh loses its flag.
struct FVoxelMeshInput
{
	const uint8* VoxelTypes = nullptr;
	int32 NumVoxelTypes = 0;
	FVoxelState* VoxelStates = nullptr;
	int32 NumVoxelStates = 0;
	int32 ChunkSize = 16;
	float VoxelSize = 100.0f;
	// The chunk root's world location; VLO instance transforms are in world space.
	FVector RootLocation = FVector(0.0, 0.0, 0.0);
	// Per voxel type, whether the VLO mesh provider has a mesh; null when the chunk has no provider (VLO voxels are
	// then drawn as cubes and keep their flag).
	const bool* VLOMeshAvailable = nullptr;
};

struct FVoxelMesher
{
	enum EFace : int32
	{
		NegZ = 0,
		NegX = 1,
		PosZ = 2,
		PosY = 3,
		PosX = 4,
		NegY = 5,
		NumFaces = 6
	};

	// float(t - 1) / float(256 - 1) in single precision.
	static float PaletteCoordinate(uint8 VoxelType);

	// Green channel: 0.0 on the face that looks in FaceOneDirection, 1.0 on the opposite one, 0.2-0.8 on the sides.
	// Out-of-range facing or rotation count as 0.
	static float FaceCode(uint8 FaceOneDirection, uint8 Rotation, int32 Face);

	// UV turn in degrees (0, 90, 180, 270); out-of-range facing or rotation count as 0.
	static int32 UVRotationDegrees(uint8 Rotation, uint8 FaceOneDirection, int32 Face);

	// Appends the flagged faces of the cube at cell (I, J, K), positions relative to the chunk centre (HalfExtent
	// is half the chunk's edge per axis).
	static void AppendCubeFaces(double I, double J, double K, const FVector& HalfExtent, float VoxelSize, const bool Faces[NumFaces],
		FVoxelMeshBuffers& Section, float Palette, const FVoxelState& State);

	// Rotation of a VLO instance: face one turned from +Z to its direction, then twisted about world Z.
	static FRotator MakeVoxelRotation(uint8 FaceOneDirection, uint8 Rotation);

	// The instance transform of the VLO voxel at cell (I, J, K): its pivot at the centre of the face opposite face one.
	static FTransform MakeVLOTransform(int32 I, int32 J, int32 K, int32 ChunkSize, float VoxelSize, const FVector& RootLocation,
		const FVoxelState& State);

	// The whole chunk; Out is reset first (its buffers keep their capacity). Both forms hold the same mesh.
	static void BuildChunkMesh(const FVoxelMeshInput& Input, FVoxelChunkMesh& Out);
	static void BuildChunkMesh(const FVoxelMeshInput& Input, FVoxelCompactChunkMesh& Out);
};

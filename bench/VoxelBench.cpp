// Chunk meshing on terrain, random and checkerboard chunks beside a plain reference face culler, and the parse of
// a by-distance chunk answer of 343 chunks beside simdjson parsing the same text alone.
#include "Components/ProceduralMeshComponent.h"
#include "Dom/JsonObject.h"
#include "Misc/Base64.h"
#include "Network/Services/GameData/ChunkServiceParser.h"
#include "Serialization/JsonSerializer.h"
#include "Voxels/Core/NoiseTerrain.h"
#include "Voxels/Rendering/VoxelMesher.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <fmt/format.h>

#include <random>
#include <vector>

namespace
{
enum EChunkKind
{
	Terrain,
	Random,
	Checkerboard
};

std::vector<uint8> MakeChunk(EChunkKind Kind)
{
	std::vector<uint8> Types(4096, 0);
	std::mt19937 Generator(7);
	for (int32 Z = 0; Z < 16; ++Z)
	{
		for (int32 Y = 0; Y < 16; ++Y)
		{
			for (int32 X = 0; X < 16; ++X)
			{
				uint8& Type = Types[static_cast<size_t>(X + 16 * (Y + 16 * Z))];
				switch (Kind)
				{
				case Terrain: Type = Z < 6 + (X * 3 + Y * 5) % 5 ? static_cast<uint8>(1 + (X + Y) % 30) : 0; break;
				case Random: Type = Generator() % 2 ? static_cast<uint8>(1 + Generator() % 255) : 0; break;
				case Checkerboard: Type = (X + Y + Z) % 2 == 0 ? 9 : 0; break;
				}
			}
		}
	}
	return Types;
}

// Meshing one chunk into TMesh again and again (its buffers keep their capacity, as the mesher's scratch does).
template <typename TMesh, typename TFirstStream>
void RebuildMesh(benchmark::State& State, TFirstStream FirstStream)
{
	const std::vector<uint8> Types = MakeChunk(static_cast<EChunkKind>(State.range(0)));
	std::vector<FVoxelState> States(4096);
	TMesh Mesh;
	FVoxelMeshInput Input;
	Input.VoxelTypes = Types.data();
	Input.NumVoxelTypes = 4096;
	Input.VoxelStates = States.data();
	Input.NumVoxelStates = 4096;
	for (auto _ : State)
	{
		FVoxelMesher::BuildChunkMesh(Input, Mesh);
		benchmark::DoNotOptimize(FirstStream(Mesh));
	}
	State.counters["quads/s"] =
		benchmark::Counter(static_cast<double>(Mesh.NumFaces()) * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
	State.counters["quads"] = Mesh.NumFaces();
}

// The chunk actor's meshing: every stream its sections store, in the stored form.
void BM_RebuildMesh(benchmark::State& State)
{
	RebuildMesh<FVoxelCompactChunkMesh>(State, [](const FVoxelCompactChunkMesh& Mesh) { return Mesh.Section0.Streams.Positions.data(); });
}
BENCHMARK(BM_RebuildMesh)->Arg(Terrain)->Arg(Random)->Arg(Checkerboard)->Unit(benchmark::kMicrosecond);

// The same mesh in the component's API types (double precision), as the thumbnail renderer and tests take it.
void BM_RebuildMeshApiTypes(benchmark::State& State)
{
	RebuildMesh<FVoxelChunkMesh>(State, [](const FVoxelChunkMesh& Mesh) { return Mesh.Section0.Vertices.data(); });
}
BENCHMARK(BM_RebuildMeshApiTypes)->Arg(Terrain)->Arg(Random)->Arg(Checkerboard)->Unit(benchmark::kMicrosecond);

// The chunk actor's whole rebuild of section 0: meshing into fresh streams and handing them to the component, which
// keeps them (so every rebuild allocates, as in the game), beside the API-typed output converted by
// CreateMeshSection_LinearColor.
void BM_RebuildMeshIntoSection(benchmark::State& State)
{
	const bool bApiTypes = State.range(1) != 0;
	const std::vector<uint8> Types = MakeChunk(static_cast<EChunkKind>(State.range(0)));
	std::vector<FVoxelState> States(4096);
	FVoxelCompactChunkMesh Mesh;
	FVoxelChunkMesh ApiMesh;
	FVoxelMeshInput Input;
	Input.VoxelTypes = Types.data();
	Input.NumVoxelTypes = 4096;
	Input.VoxelStates = States.data();
	Input.NumVoxelStates = 4096;
	UProceduralMeshComponent* Component = NewObject<UProceduralMeshComponent>();
	for (auto _ : State)
	{
		if (bApiTypes)
		{
			FVoxelMesher::BuildChunkMesh(Input, ApiMesh);
			const FVoxelMeshBuffers& Section = ApiMesh.Section0;
			Component->CreateMeshSection_LinearColor(0, Section.Vertices, Section.Triangles, Section.Normals, Section.UV0,
				Section.VertexColors, Section.Tangents, true, false);
		}
		else
		{
			FVoxelMesher::BuildChunkMesh(Input, Mesh);
			Component->CreateMeshSectionFromStreams(0, std::move(Mesh.Section0.Streams), true);
		}
		benchmark::DoNotOptimize(Component->GetProcMeshSection(0));
	}
	const FProcMeshSection& Section = *Component->GetProcMeshSection(0);
	State.counters["quads/s"] = benchmark::Counter(
		static_cast<double>(Section.Indices.size() / 6) * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
	// What the chunk keeps per vertex once the section exists (shared with the render side's buffers and collision).
	State.counters["keptBytes/vertex"] = static_cast<double>(Section.GetAllocatedSize()) / static_cast<double>(Section.NumVertices());
}
BENCHMARK(BM_RebuildMeshIntoSection)
	->ArgNames({"chunk", "api_types"})
	->ArgsProduct({{Terrain, Random, Checkerboard}, {0, 1}})
	->Unit(benchmark::kMicrosecond);

// The plainest culler: positions and indices only, no colours, UVs or tangents.
void BM_ReferenceFaceCuller(benchmark::State& State)
{
	const std::vector<uint8> Types = MakeChunk(static_cast<EChunkKind>(State.range(0)));
	std::vector<float> Positions;
	std::vector<uint32> Indices;
	const int32 Offsets[6][3] = {{0, 0, -1}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}};
	size_t Quads = 0;
	for (auto _ : State)
	{
		Positions.clear();
		Indices.clear();
		Quads = 0;
		for (int32 X = 0; X < 16; ++X)
		{
			for (int32 Y = 0; Y < 16; ++Y)
			{
				for (int32 Z = 0; Z < 16; ++Z)
				{
					if (!Types[static_cast<size_t>(X + 16 * (Y + 16 * Z))])
					{
						continue;
					}
					for (const auto& Offset : Offsets)
					{
						const int32 NX = X + Offset[0], NY = Y + Offset[1], NZ = Z + Offset[2];
						if (NX >= 0 && NY >= 0 && NZ >= 0 && NX < 16 && NY < 16 && NZ < 16 &&
							Types[static_cast<size_t>(NX + 16 * (NY + 16 * NZ))])
						{
							continue;
						}
						const uint32 Base = static_cast<uint32>(Positions.size() / 3);
						for (int32 Corner = 0; Corner < 4; ++Corner)
						{
							Positions.insert(Positions.end(), {X * 100.0f, Y * 100.0f, Z * 100.0f});
						}
						Indices.insert(Indices.end(), {Base, Base + 2, Base + 1, Base, Base + 3, Base + 2});
						++Quads;
					}
				}
			}
		}
		benchmark::DoNotOptimize(Positions.data());
	}
	State.counters["quads/s"] =
		benchmark::Counter(static_cast<double>(Quads) * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceFaceCuller)->Arg(Terrain)->Arg(Random)->Arg(Checkerboard)->Unit(benchmark::kMicrosecond);

std::string MakeChunksByDistanceAnswer()
{
	std::string Answer = R"({"data":{"getChunksByDistance":{"mapId":"1","chunks":[)";
	const std::string Voxels = FBase64::Encode(MakeChunk(Terrain));
	for (int32 I = 0; I < 343; ++I)
	{
		Answer += fmt::format(R"({}{{"coordinates":{{"x":"{}","y":"{}","z":"{}"}},"voxels":"{}","voxelStates":[]}})", I ? "," : "",
			I % 7 - 3, (I / 7) % 7 - 3, I / 49 - 3, Voxels);
	}
	Answer += "]}}}";
	return Answer;
}

void BM_ParseChunksByDistance(benchmark::State& State)
{
	const std::string Answer = MakeChunksByDistanceAnswer();
	std::vector<FChunkDataContainer> Chunks;
	for (auto _ : State)
	{
		std::shared_ptr<FJsonObject> Object;
		FJsonSerializer::Deserialize(Answer, Object);
		FChunkServiceParser::ParseChunksByDistance(Object, Chunks);
		benchmark::DoNotOptimize(Chunks.data());
	}
	State.SetBytesProcessed(static_cast<int64_t>(Answer.size()) * static_cast<int64_t>(State.iterations()));
	State.counters["chunks"] = static_cast<double>(Chunks.size());
}
BENCHMARK(BM_ParseChunksByDistance)->Unit(benchmark::kMillisecond);

// Reference: simdjson alone validating the same answer into its own tape (no objects, no Base64), reusing one
// parser and copying the text into padded memory as a read of outside text must.
void BM_Reference_SimdjsonParseOnly(benchmark::State& State)
{
	const std::string Answer = MakeChunksByDistanceAnswer();
	simdjson::dom::parser Parser;
	for (auto _ : State)
	{
		simdjson::dom::element Root;
		const simdjson::error_code Error = Parser.parse(Answer.data(), Answer.size(), true).get(Root);
		benchmark::DoNotOptimize(Error);
		benchmark::DoNotOptimize(Root);
	}
	State.SetBytesProcessed(static_cast<int64_t>(Answer.size()) * static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_Reference_SimdjsonParseOnly)->Unit(benchmark::kMillisecond);
} // namespace

/*
 * Builds base pass programs on demand and keeps them for later draws. GetProgram looks up a key
 * made of both names and, on a miss, sends the text from ComposeSources to GDynamicRHI. A change
 * of GDynamicRHI empties the map before the lookup.
 */
#include "MeshPassShaderMap.h"

#include "DynamicRHI.h"
#include "RenderLog.h"
#include "ShaderCore.h"
#include "ShaderSource.h"
#include "VertexFactoryType.h"

FMeshPassShaderMap& FMeshPassShaderMap::Get()
{
	static FMeshPassShaderMap* Map = new FMeshPassShaderMap();
	return *Map;
}

bool FMeshPassShaderMap::ComposeSources(const FVertexFactoryType& VertexFactoryType, const std::string& ShadingModel,
	std::string& OutVertex, std::string& OutPixel, std::string& OutError)
{
	FShaderSource::EnsureEngineShaderDirectory();
	std::string MaterialFile = "/Engine/Private/Materials/" + ShadingModel + ".glsl";
	// A '/' or '.' in the name also selects DefaultLit, so the name cannot lead to another
	// directory.
	if (GetShaderSourceFilePath(MaterialFile).empty() || ShadingModel.find('/') != std::string::npos ||
		ShadingModel.find('.') != std::string::npos)
	{
		MaterialFile = "/Engine/Private/Materials/DefaultLit.glsl";
	}
	// The pixel stage is composed only if the vertex stage succeeds, so OutError describes the
	// first failure.
	return FShaderSource::Compose(
			   {"/Engine/Private/Common.glsl", VertexFactoryType.GetShaderFilename(), "/Engine/Private/BasePassVertexShader.glsl"},
			   {"VERTEXSHADER 1"}, OutVertex, OutError) &&
		FShaderSource::Compose({"/Engine/Private/Common.glsl", MaterialFile, "/Engine/Private/BasePassPixelShader.glsl"}, {"PIXELSHADER 1"},
			OutPixel, OutError);
}

FRHIGraphicsProgram* FMeshPassShaderMap::GetProgram(const FVertexFactoryType& VertexFactoryType, const std::string& ShadingModel)
{
	if (GDynamicRHI == nullptr)
	{
		return nullptr;
	}
	if (Owner != GDynamicRHI)
	{
		Programs.clear();
		Owner = GDynamicRHI;
	}
	const std::string Key = VertexFactoryType.GetName() + "|" + ShadingModel;
	auto Found = Programs.find(Key);
	if (Found != Programs.end())
	{
		return Found->second.get();
	}
	std::string Vertex;
	std::string Pixel;
	std::string Error;
	FGraphicsProgramRHIRef Program;
	if (ComposeSources(VertexFactoryType, ShadingModel, Vertex, Pixel, Error))
	{
		Program = GDynamicRHI->CreateGraphicsProgram(Key, Vertex, Pixel, Error);
	}
	if (!Program)
	{
		UE_LOG(LogRender, Error, "Base pass program %s: %s", Key, Error);
	}
	// A null program is stored too. Later requests for the key find it and return null without
	// compiling or logging again, until the map is cleared.
	Programs.emplace(Key, Program);
	return Program.get();
}

void FMeshPassShaderMap::Reset()
{
	Programs.clear();
	Owner = nullptr;
}

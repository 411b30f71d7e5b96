// The base pass's programs, one per (vertex factory type, shading model): the vertex factory's GLSL file with the
// pass's vertex shader, the material's GLSL file with the pass's pixel shader. Compiled on first use; a program
// that does not compile is logged once and its draws are skipped. Rendering side only.
#pragma once

#include "RHIResources.h"

#include <map>
#include <string>

class FDynamicRHI;
class FVertexFactoryType;

class FMeshPassShaderMap
{
public:
	static FMeshPassShaderMap& Get();

	// Null when it cannot be built (an unknown shading model falls back to "DefaultLit").
	FRHIGraphicsProgram* GetProgram(const FVertexFactoryType& VertexFactoryType, const std::string& ShadingModel);
	// The composed sources of a program, for tests and errors; false when a file is missing.
	static bool ComposeSources(const FVertexFactoryType& VertexFactoryType, const std::string& ShadingModel, std::string& OutVertex,
		std::string& OutPixel, std::string& OutError);
	void Reset();

private:
	// Programs belong to the backend that compiled them.
	const FDynamicRHI* Owner = nullptr;
	std::map<std::string, FGraphicsProgramRHIRef> Programs;
};

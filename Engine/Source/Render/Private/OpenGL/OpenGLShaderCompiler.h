// Compiles and links GLSL programs for the OpenGL backend and reflects what they read: uniform blocks get binding
// points in declaration order, samplers and images get texture and image units. Rendering side, with a context
// current.
#pragma once

#include "OpenGL/OpenGLResources.h"

#include <memory>
#include <string>

namespace OpenGLShaderCompiler
{
// Null and OutError ("<Name> (vertex|pixel|link): <log>") when a stage does not compile or the program does not link.
std::unique_ptr<FGLProgramObject> BuildProgram(const std::string& Name, const std::string& VertexSource, const std::string& PixelSource,
	uint32 Generation, std::string& OutError);
} // namespace OpenGLShaderCompiler

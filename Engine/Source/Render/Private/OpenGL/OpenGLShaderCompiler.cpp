/*
 * Turns a pair of GLSL sources into a linked program object that knows its inputs. Both stages are
 * compiled, then linked, and only a linked program is reflected, since GL assigns its active
 * blocks and uniforms at link time. Reflection fixes every binding point and unit once, in the
 * program and in the returned lists alike, so commands can bind by those lists. Each failure path
 * deletes the GL objects made so far.
 */
#include "OpenGL/OpenGLShaderCompiler.h"

#include <algorithm>

namespace
{
// Only the types listed here get a unit. A sampler or image type missing from the switch is
// skipped by Reflect, so support for a new one starts here.
bool IsSamplerType(GLenum Type, bool& bOutImage)
{
	bOutImage = false;
	switch (Type)
	{
	case GL_SAMPLER_2D:
	case GL_SAMPLER_BUFFER:
	case GL_INT_SAMPLER_BUFFER:
	case GL_UNSIGNED_INT_SAMPLER_BUFFER:
	case GL_SAMPLER_2D_SHADOW: return true;
	case GL_IMAGE_BUFFER:
	case GL_INT_IMAGE_BUFFER:
	case GL_UNSIGNED_INT_IMAGE_BUFFER: bOutImage = true; return true;
	default: return false;
	}
}

std::string GetShaderLog(GLuint Shader)
{
	GLint Length = 0;
	glGetShaderiv(Shader, GL_INFO_LOG_LENGTH, &Length);
	// At least one byte is kept so the string is never empty when GL reports no log.
	std::string Log(static_cast<size_t>(std::max(Length, 1)), '\0');
	glGetShaderInfoLog(Shader, Length, nullptr, Log.data());
	return Log;
}

std::string GetProgramLog(GLuint Program)
{
	GLint Length = 0;
	glGetProgramiv(Program, GL_INFO_LOG_LENGTH, &Length);
	std::string Log(static_cast<size_t>(std::max(Length, 1)), '\0');
	glGetProgramInfoLog(Program, Length, nullptr, Log.data());
	return Log;
}

GLuint CompileShader(GLenum Stage, const std::string& Source, std::string& OutError)
{
	const GLuint Shader = glCreateShader(Stage);
	const char* Text = Source.c_str();
	const GLint Length = static_cast<GLint>(Source.size());
	glShaderSource(Shader, 1, &Text, &Length);
	glCompileShader(Shader);
	GLint Compiled = GL_FALSE;
	glGetShaderiv(Shader, GL_COMPILE_STATUS, &Compiled);
	if (Compiled != GL_TRUE)
	{
		// The log must be read before the shader is deleted.
		OutError = GetShaderLog(Shader);
		glDeleteShader(Shader);
		return 0;
	}
	return Shader;
}

void Reflect(FGLProgramObject& Object)
{
	GLint NumBlocks = 0;
	glGetProgramiv(Object.Name, GL_ACTIVE_UNIFORM_BLOCKS, &NumBlocks);
	for (GLint Block = 0; Block < NumBlocks; ++Block)
	{
		char Name[256] = {};
		glGetActiveUniformBlockName(Object.Name, static_cast<GLuint>(Block), sizeof(Name), nullptr, Name);
		// The binding point equals the block index, so block 2 is read from binding 2.
		glUniformBlockBinding(Object.Name, static_cast<GLuint>(Block), static_cast<GLuint>(Block));
		Object.Blocks.emplace_back(Name, static_cast<GLuint>(Block));
	}
	GLint NumUniforms = 0;
	glGetProgramiv(Object.Name, GL_ACTIVE_UNIFORMS, &NumUniforms);
	GLint NextTextureUnit = 0;
	GLint NextImageUnit = 0;
	for (GLint Uniform = 0; Uniform < NumUniforms; ++Uniform)
	{
		char Name[256] = {};
		GLint Size = 0;
		GLenum Type = 0;
		glGetActiveUniform(Object.Name, static_cast<GLuint>(Uniform), sizeof(Name), nullptr, &Size, &Type, Name);
		bool bImage = false;
		// Active uniforms also include plain values and the members of uniform blocks, which take
		// no unit.
		if (!IsSamplerType(Type, bImage))
		{
			continue;
		}
		FGLProgramResource Resource;
		Resource.Name = Name;
		Resource.Location = glGetUniformLocation(Object.Name, Name);
		Resource.Type = Type;
		Resource.bImage = bImage;
		// Textures and images have separate unit ranges in GL, hence two counters: a sampler, an
		// image and a second sampler get texture unit 0, image unit 0 and texture unit 1.
		Resource.Unit = bImage ? NextImageUnit++ : NextTextureUnit++;
		// Sets the value on the named program, so it need not be in use.
		glProgramUniform1i(Object.Name, Resource.Location, Resource.Unit);
		Object.Resources.push_back(std::move(Resource));
	}
}
} // namespace

namespace OpenGLShaderCompiler
{
std::unique_ptr<FGLProgramObject> BuildProgram(const std::string& Name, const std::string& VertexSource, const std::string& PixelSource,
	uint32 Generation, std::string& OutError)
{
	GLuint Vertex = CompileShader(GL_VERTEX_SHADER, VertexSource, OutError);
	if (Vertex == 0)
	{
		OutError = Name + " (vertex): " + OutError;
		return nullptr;
	}
	GLuint Pixel = CompileShader(GL_FRAGMENT_SHADER, PixelSource, OutError);
	if (Pixel == 0)
	{
		glDeleteShader(Vertex);
		OutError = Name + " (pixel): " + OutError;
		return nullptr;
	}
	const GLuint Program = glCreateProgram();
	glAttachShader(Program, Vertex);
	glAttachShader(Program, Pixel);
	glLinkProgram(Program);
	// The shaders are still attached, so GL only marks them and frees them together with the
	// program.
	glDeleteShader(Vertex);
	glDeleteShader(Pixel);
	GLint Linked = GL_FALSE;
	glGetProgramiv(Program, GL_LINK_STATUS, &Linked);
	if (Linked != GL_TRUE)
	{
		OutError = Name + " (link): " + GetProgramLog(Program);
		glDeleteProgram(Program);
		return nullptr;
	}
	auto Object = std::make_unique<FGLProgramObject>();
	Object->Name = Program;
	Object->Generation = Generation;
	Reflect(*Object);
	return Object;
}
} // namespace OpenGLShaderCompiler

/*
 * Starts and stops the single global rendering backend and holds the backend-independent helpers
 * around it. RHIInit creates either the null or the OpenGL backend in GDynamicRHI, and RHIExit
 * deletes it; a second start is refused until then. The default texture and vertex declaration
 * factories build plain CPU-side objects. The remaining functions answer questions about element
 * sizes, supported platforms and whether OpenGL can be expected on this machine.
 */
#include "DynamicRHI.h"

#include "NullDynamicRHI.h"
#include "OpenGL/OpenGLDynamicRHI.h"
#include "RenderLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

FDynamicRHI* GDynamicRHI = nullptr;

const char* LexToString(ERHIBackend Backend)
{
	switch (Backend)
	{
	case ERHIBackend::Null: return "Null";
	case ERHIBackend::OpenGL: return "OpenGL";
	}
	return "Unknown";
}

uint32 GetVertexElementTypeBytes(EVertexElementType Type)
{
	// Sizes are for the whole element, not one component: VET_Short2 is 2 x 2 = 4 bytes,
	// VET_UShort4 is 4 x 2 = 8. VET_None and unlisted values give 0.
	switch (Type)
	{
	case EVertexElementType::VET_Float1: return 4;
	case EVertexElementType::VET_Float2: return 8;
	case EVertexElementType::VET_Float3: return 12;
	case EVertexElementType::VET_Float4: return 16;
	case EVertexElementType::VET_UByte4:
	case EVertexElementType::VET_UByte4N:
	case EVertexElementType::VET_Color: return 4;
	case EVertexElementType::VET_Short2: return 4;
	case EVertexElementType::VET_UShort4:
	case EVertexElementType::VET_UShort4N: return 8;
	case EVertexElementType::VET_UInt: return 4;
	case EVertexElementType::VET_PackedNormal: return 4;
	case EVertexElementType::VET_None: break;
	}
	return 0;
}

FRHITexture::FRHITexture(FRHITextureDesc InDesc) : Desc(std::move(InDesc))
{
	// Negative sizes become 0, so the casts to uint64 in CreateTexture2D can't turn them into huge
	// byte counts.
	Desc.SizeX = std::max(Desc.SizeX, 0);
	Desc.SizeY = std::max(Desc.SizeY, 0);
}

std::vector<uint8> FRHIVertexDeclaration::GetStreamIndices() const
{
	std::vector<uint8> Streams;
	for (const FVertexElement& Element : Elements)
	{
		// Several elements can share a stream, so each index is kept once. Elements on streams 2,
		// 0, 2 give {0, 2} after the sort.
		if (std::find(Streams.begin(), Streams.end(), Element.StreamIndex) == Streams.end())
		{
			Streams.push_back(Element.StreamIndex);
		}
	}
	std::sort(Streams.begin(), Streams.end());
	return Streams;
}

FTextureRHIRef FDynamicRHI::CreateTexture2D(const FRHITextureDesc& Desc, const void* InitialData, uint64 InitialBytes)
{
	auto Texture = std::make_shared<FRHITexture>(Desc);
	// Byte count of a tightly packed image: 4 x 2 pixels at 4 bytes each is 32. The sizes come
	// from the texture because its constructor has clamped them.
	const uint64 Expected =
		static_cast<uint64>(Texture->GetDesc().SizeX) * static_cast<uint64>(Texture->GetDesc().SizeY) * GetPixelFormatBytes(Desc.Format);
	// Data is copied only on an exact size match. Otherwise the texture is still returned, with no
	// pixels copied into it.
	if (InitialData && InitialBytes == Expected && Expected > 0)
	{
		Texture->GetMutableCPUData().resize(Expected);
		std::memcpy(Texture->GetMutableCPUData().data(), InitialData, Expected);
	}
	return Texture;
}

FVertexDeclarationRHIRef FDynamicRHI::CreateVertexDeclaration(const FVertexDeclarationElementList& Elements)
{
	return std::make_shared<FRHIVertexDeclaration>(Elements);
}

bool RHIInit(const FRHIInitOptions& Options, std::string& OutError)
{
	// Leaves the message empty on success, whatever the caller's string held before.
	OutError.clear();
	if (GDynamicRHI)
	{
		OutError = std::string("a ") + GDynamicRHI->GetName() + " backend already runs";
		return false;
	}
	if (Options.Backend == ERHIBackend::Null)
	{
		GDynamicRHI = new FNullDynamicRHI();
	}
	else
	{
		// Every backend value other than Null takes this path.
		std::string Error;
		GDynamicRHI = CreateOpenGLDynamicRHI(Options, Error);
		// GDynamicRHI is null again at this point, so a failed start doesn't block a later
		// attempt.
		if (GDynamicRHI == nullptr)
		{
			OutError = "OpenGL backend could not start: " + Error;
			return false;
		}
	}
	UE_LOG(LogRender, Log, "RHI: %s (%s)", GDynamicRHI->GetName(), GDynamicRHI->GetAdapterDescription());
	return true;
}

bool RHIInit(const FRHIInitOptions& Options)
{
	std::string Error;
	if (!RHIInit(Options, Error))
	{
		UE_LOG(LogRender, Error, "RHIInit: %s", Error);
		return false;
	}
	return true;
}

std::string GetOpenGLExpectation()
{
	// The result is a reason for expecting OpenGL to work; an empty string means none was found. A
	// CI variable that is set but empty counts as unset.
	const char* CI = std::getenv("CI");
	if (CI && *CI)
	{
		return "CI is set";
	}
	// The EGL vendor files of libglvnd name the installed drivers; Mesa's is the one that renders headless.
	static const char* const VendorDirectories[] = {"/usr/share/glvnd/egl_vendor.d", "/etc/glvnd/egl_vendor.d",
		"/usr/local/share/glvnd/egl_vendor.d"};
	for (const char* Directory : VendorDirectories)
	{
		std::error_code Error;
		// The error_code overloads report a missing or unreadable directory through Error instead
		// of throwing, and the loop then moves on to the next directory.
		for (std::filesystem::directory_iterator It(Directory, Error), End; !Error && It != End; It.increment(Error))
		{
			if (It->path().filename().string().find("mesa") != std::string::npos)
			{
				return "Mesa's EGL driver is installed (" + It->path().string() + ")";
			}
		}
	}
	return std::string();
}

void RHIExit()
{
	delete GDynamicRHI;
	// The null lets RHIInit run again and makes a repeated RHIExit harmless, since deleting null
	// does nothing.
	GDynamicRHI = nullptr;
}

ERHIFeatureLevel GetMaxSupportedFeatureLevel()
{
	return ERHIFeatureLevel::SM5;
}

EShaderPlatform GetMaxSupportedShaderPlatform()
{
	// Before RHIInit and after RHIExit there is no backend, which gives SP_NULL as well.
	return GDynamicRHI && GDynamicRHI->GetBackend() == ERHIBackend::OpenGL ? EShaderPlatform::SP_OPENGL_SM5 : EShaderPlatform::SP_NULL;
}

// The running RHI backend: Null (records draws, keeps everything in CPU memory) or OpenGL (4.5 core on an EGL
// surfaceless context, or on a GLFW window). RHIInit makes one on the calling thread, which must be the thread that
// runs render commands (the render thread, or the game thread while commands run inline); every call goes through
// FRHICommandList on that thread. RHIExit drops it; objects left in resources are dropped with them.
#pragma once

#include "CoreMinimal.h"
#include "RHIDefinitions.h"
#include "RHIResources.h"

#include <memory>
#include <string>
#include <vector>

class FRHIUniformBuffer;

class FRHIWindow;

struct FRHIInitOptions
{
	ERHIBackend Backend = ERHIBackend::Null;
	// OpenGL only: render with this window's context (its framebuffer is what PresentToWindow shows) instead of
	// a surfaceless one. The window outlives the RHI.
	FRHIWindow* Window = nullptr;
	// OpenGL only: a debug context; its error messages are logged and counted in FRHIStats::Errors.
	bool bDebugContext = false;
};

// What one draw call looked like, as the Null backend records it.
struct FRHIDrawRecord
{
	std::string Program;
	std::string RenderTarget;
	uint32 NumPrimitives = 0;
	uint32 NumInstances = 1;
	int32 BaseVertexIndex = 0;
	uint32 FirstIndex = 0;
	bool bIndexed = false;
	ERasterizerCullMode CullMode = ERasterizerCullMode::CM_CW;
	// Shader names of the uniform blocks bound, and names of single resources bound, at the time of the draw.
	std::vector<std::string> UniformBuffers;
	std::vector<std::string> Resources;
	// The buffers bound to the declaration's streams, by stream index order.
	std::vector<std::string> StreamBuffers;
};

// Totals since the last ResetStats.
struct FRHIStats
{
	uint64 DrawCalls = 0;
	uint64 Primitives = 0;
	uint64 RenderPasses = 0;
	uint64 ProgramsCompiled = 0;
	// Errors the backend reported (GL debug messages of error severity).
	uint64 Errors = 0;
};

class FDynamicRHI
{
public:
	virtual ~FDynamicRHI() = default;

	virtual ERHIBackend GetBackend() const = 0;
	virtual const char* GetName() const = 0;
	// "Mesa/X.org llvmpipe ... 4.5 (Core Profile)" and the like; "Null" for the null backend.
	virtual std::string GetAdapterDescription() const = 0;

	// Resources: the neutral object exists at once; backends create their own on first use.
	virtual FTextureRHIRef CreateTexture2D(const FRHITextureDesc& Desc, const void* InitialData, uint64 InitialBytes);
	virtual FVertexDeclarationRHIRef CreateVertexDeclaration(const FVertexDeclarationElementList& Elements);
	// Compiles and links at once; null and OutError filled when that fails.
	virtual FGraphicsProgramRHIRef CreateGraphicsProgram(const std::string& Name, const std::string& VertexSource,
		const std::string& PixelSource, std::string& OutError) = 0;

	virtual void BeginRenderPass(const FRHIRenderPassInfo& Info) = 0;
	virtual void EndRenderPass() = 0;
	virtual void SetViewport(int32 MinX, int32 MinY, int32 MaxX, int32 MaxY) = 0;
	virtual void SetGraphicsPipelineState(const FGraphicsPipelineState& State) = 0;
	virtual void SetStreamSource(uint32 StreamIndex, FRHIBuffer* Buffer, uint32 Offset) = 0;
	virtual void SetUniformBuffer(const FRHIUniformBuffer* UniformBuffer) = 0;
	virtual void SetShaderTexture(const char* Name, FRHITexture* Texture, ESamplerFilter Filter, ESamplerAddress Address) = 0;
	virtual void SetShaderResourceView(const char* Name, FRHIShaderResourceView* View) = 0;
	virtual void DrawIndexedPrimitive(FRHIBuffer* IndexBuffer, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives,
		uint32 NumInstances) = 0;
	virtual void DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances) = 0;

	// The texture's pixels as 8-bit colours, rows top to bottom: float formats are clamped and encoded as sRGB,
	// sRGB and 8-bit formats are returned as stored. False when the texture cannot be read.
	virtual bool ReadSurfaceData(FRHITexture* Texture, std::vector<FColor>& OutData) = 0;

	// The window's own framebuffer gets Texture (stretched) and is swapped; nothing without a window.
	virtual void PresentToWindow(FRHITexture* Texture) {}
	virtual bool HasWindow() const { return false; }
	// False once the user closed the window.
	virtual bool IsWindowOpen() const { return false; }
	// Waits until the GPU has finished everything issued (frame timing).
	virtual void Finish() {}

	const FRHIStats& GetStats() const { return Stats; }
	void ResetStats() { Stats = FRHIStats(); }

	// Null backend only: the draws issued since the last ClearDrawRecords.
	virtual const std::vector<FRHIDrawRecord>* GetDrawRecords() const { return nullptr; }
	virtual void ClearDrawRecords() {}

protected:
	FRHIStats Stats;
};

// The running backend, or null before RHIInit and after RHIExit. Rendering side only.
extern FDynamicRHI* GDynamicRHI;

// False and OutError ("OpenGL backend could not start: no EGL display", ...) when the backend cannot start (no EGL
// driver or display, no GL 4.5 context); nothing is left running and GDynamicRHI stays null, so the caller may
// start the Null backend instead. The reason is not logged: the caller says what it does about it.
bool RHIInit(const FRHIInitOptions& Options, std::string& OutError);
// As above, with the reason logged as an error.
bool RHIInit(const FRHIInitOptions& Options);

// Why this machine should be able to start the OpenGL backend ("CI is set", "Mesa's EGL driver is installed"), or
// empty when it plainly has no GL driver. Code that needs GL (its tests above all) treats a failed start as a fault
// when this is not empty, and as a missing capability otherwise.
std::string GetOpenGLExpectation();
void RHIExit();
inline bool IsRHIInitialized()
{
	return GDynamicRHI != nullptr;
}

// Reported by the renderer to code that picks paths by capability.
ERHIFeatureLevel GetMaxSupportedFeatureLevel();
EShaderPlatform GetMaxSupportedShaderPlatform();

// The command list render code issues GPU work through. Commands execute at once on the running backend
// (GDynamicRHI), on the rendering side; a list only exists there (FRHICommandListImmediate::Get(), or the list a
// render command receives). Without an initialised RHI, resource creation still works (CPU copies) and draws are
// dropped.
#pragma once

#include "CoreMinimal.h"
#include "GpuBufferView.h"
#include "RHIResources.h"

class FRHIUniformBuffer;

class FRHICommandListBase
{
public:
	// Write-only or read-only access to Size bytes at Offset; null when refused (out of range, already locked).
	void* LockBuffer(FRHIBuffer* Buffer, uint64 Offset, uint64 Size, EResourceLockMode LockMode);
	void UnlockBuffer(FRHIBuffer* Buffer);
	// Replaces the pixels of a texture (rows top to bottom, the texture's format).
	void UpdateTexture2D(FRHITexture* Texture, const void* Data, uint64 NumBytes);
};

class FRHICommandList : public FRHICommandListBase
{
public:
	void BeginRenderPass(const FRHIRenderPassInfo& Info);
	void EndRenderPass();
	void SetViewport(int32 MinX, int32 MinY, int32 MaxX, int32 MaxY);
	void SetGraphicsPipelineState(const FGraphicsPipelineState& State);
	void SetStreamSource(uint32 StreamIndex, FRHIBuffer* Buffer, uint32 Offset);
	// Binds by the block's shader name (its plain bytes and its resource members).
	void SetUniformBuffer(const FRHIUniformBuffer* UniformBuffer);
	// A single resource by the name the shader declares.
	void SetShaderTexture(const char* Name, FRHITexture* Texture, ESamplerFilter Filter = ESamplerFilter::SF_Bilinear,
		ESamplerAddress Address = ESamplerAddress::AM_Wrap);
	void SetShaderResourceView(const char* Name, FRHIShaderResourceView* View);
	void DrawIndexedPrimitive(FRHIBuffer* IndexBuffer, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives, uint32 NumInstances);
	void DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances);
};

class FRHICommandListImmediate : public FRHICommandList
{
public:
	static FRHICommandListImmediate& Get();
};

/*
 * Forwards render commands directly to the active RHI backend, and handles buffer locks and
 * texture updates through the resources themselves. Nothing is queued here: each call takes effect
 * in the order it is made. Without a backend the render pass, state and draw calls do nothing, so
 * callers need not test for one.
 */
#include "RHICommandList.h"

#include "DynamicRHI.h"
#include "UniformBuffer.h"

#include <cstring>

FRHICommandListImmediate& FRHICommandListImmediate::Get()
{
	// Created on the first call and shared by all callers.
	static FRHICommandListImmediate Immediate;
	return Immediate;
}

void* FRHICommandListBase::LockBuffer(FRHIBuffer* Buffer, uint64 Offset, uint64 Size, EResourceLockMode LockMode)
{
	// A null buffer yields a null pointer, so callers must test the result before writing.
	return Buffer ? Buffer->Lock(Offset, Size) : nullptr;
}

void FRHICommandListBase::UnlockBuffer(FRHIBuffer* Buffer)
{
	if (Buffer)
	{
		Buffer->Unlock();
	}
}

void FRHICommandListBase::UpdateTexture2D(FRHITexture* Texture, const void* Data, uint64 NumBytes)
{
	if (Texture == nullptr || Data == nullptr)
	{
		return;
	}
	std::vector<uint8>& Pixels = Texture->GetMutableCPUData();
	// The data must cover the whole texture without row padding: a 4 by 4 texture with 4 bytes per
	// pixel takes exactly 64 bytes. For other sizes the call returns and the old pixels stay.
	const uint64 Expected = static_cast<uint64>(Texture->GetDesc().SizeX) * static_cast<uint64>(Texture->GetDesc().SizeY) *
		GetPixelFormatBytes(Texture->GetFormat());
	if (NumBytes != Expected)
	{
		return;
	}
	Pixels.resize(Expected);
	std::memcpy(Pixels.data(), Data, Expected);
	// The copy changes only the CPU-side pixels, so the texture has to be marked as changed
	// afterwards.
	Texture->MarkDirty();
}

void FRHICommandList::BeginRenderPass(const FRHIRenderPassInfo& Info)
{
	if (GDynamicRHI)
	{
		GDynamicRHI->BeginRenderPass(Info);
	}
}

void FRHICommandList::EndRenderPass()
{
	if (GDynamicRHI)
	{
		GDynamicRHI->EndRenderPass();
	}
}

void FRHICommandList::SetViewport(int32 MinX, int32 MinY, int32 MaxX, int32 MaxY)
{
	if (GDynamicRHI)
	{
		GDynamicRHI->SetViewport(MinX, MinY, MaxX, MaxY);
	}
}

void FRHICommandList::SetGraphicsPipelineState(const FGraphicsPipelineState& State)
{
	if (GDynamicRHI)
	{
		GDynamicRHI->SetGraphicsPipelineState(State);
	}
}

void FRHICommandList::SetStreamSource(uint32 StreamIndex, FRHIBuffer* Buffer, uint32 Offset)
{
	if (GDynamicRHI)
	{
		GDynamicRHI->SetStreamSource(StreamIndex, Buffer, Offset);
	}
}

void FRHICommandList::SetUniformBuffer(const FRHIUniformBuffer* UniformBuffer)
{
	// A null uniform buffer is dropped and leaves the current binding as it is, whereas null
	// textures, views and stream buffers are passed on to the backend.
	if (GDynamicRHI && UniformBuffer)
	{
		GDynamicRHI->SetUniformBuffer(UniformBuffer);
	}
}

void FRHICommandList::SetShaderTexture(const char* Name, FRHITexture* Texture, ESamplerFilter Filter, ESamplerAddress Address)
{
	if (GDynamicRHI)
	{
		GDynamicRHI->SetShaderTexture(Name, Texture, Filter, Address);
	}
}

void FRHICommandList::SetShaderResourceView(const char* Name, FRHIShaderResourceView* View)
{
	if (GDynamicRHI)
	{
		GDynamicRHI->SetShaderResourceView(Name, View);
	}
}

void FRHICommandList::DrawIndexedPrimitive(FRHIBuffer* IndexBuffer, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives,
	uint32 NumInstances)
{
	// Empty draws stop here, so a section with no triangles or no instances never reaches the
	// backend.
	if (GDynamicRHI && IndexBuffer && NumPrimitives > 0 && NumInstances > 0)
	{
		GDynamicRHI->DrawIndexedPrimitive(IndexBuffer, BaseVertexIndex, FirstIndex, NumPrimitives, NumInstances);
	}
}

void FRHICommandList::DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances)
{
	// With no index buffer to check, only the two counts decide whether the draw goes ahead.
	if (GDynamicRHI && NumPrimitives > 0 && NumInstances > 0)
	{
		GDynamicRHI->DrawPrimitive(BaseVertexIndex, NumPrimitives, NumInstances);
	}
}

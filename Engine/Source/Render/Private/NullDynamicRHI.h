// The Null backend: resources live in CPU memory, render passes clear their colour target's CPU pixels, draws are
// counted and recorded (for tests) but not rasterised. Rendering side only.
#pragma once

#include "DynamicRHI.h"

// Bindings are held as names rather than pointers, so a draw record stays readable after the
// resources it mentions are gone.
class FNullDynamicRHI final : public FDynamicRHI
{
public:
	ERHIBackend GetBackend() const override { return ERHIBackend::Null; }
	const char* GetName() const override { return "Null"; }
	std::string GetAdapterDescription() const override { return "Null"; }

	FGraphicsProgramRHIRef CreateGraphicsProgram(const std::string& Name, const std::string& VertexSource, const std::string& PixelSource,
		std::string& OutError) override;

	void BeginRenderPass(const FRHIRenderPassInfo& Info) override;
	void EndRenderPass() override;
	// The viewport is ignored and does not appear in draw records.
	void SetViewport(int32 MinX, int32 MinY, int32 MaxX, int32 MaxY) override {}
	void SetGraphicsPipelineState(const FGraphicsPipelineState& State) override;
	void SetStreamSource(uint32 StreamIndex, FRHIBuffer* Buffer, uint32 Offset) override;
	void SetUniformBuffer(const FRHIUniformBuffer* UniformBuffer) override;
	void SetShaderTexture(const char* Name, FRHITexture* Texture, ESamplerFilter Filter, ESamplerAddress Address) override;
	void SetShaderResourceView(const char* Name, FRHIShaderResourceView* View) override;
	void DrawIndexedPrimitive(FRHIBuffer* IndexBuffer, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives,
		uint32 NumInstances) override;
	void DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances) override;
	bool ReadSurfaceData(FRHITexture* Texture, std::vector<FColor>& OutData) override;

	// Points at the live list: later draws append to it and ClearDrawRecords empties it, so copy
	// records that must last.
	const std::vector<FRHIDrawRecord>* GetDrawRecords() const override { return &Records; }
	void ClearDrawRecords() override { Records.clear(); }

private:
	// Both draw calls end here, so counters and records stay in step.
	void Record(bool bIndexed, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives, uint32 NumInstances);

	// Kept across render passes until the next SetGraphicsPipelineState.
	FGraphicsPipelineState Pipeline;
	// Empty outside a render pass.
	std::string CurrentTarget;
	std::vector<std::string> BoundUniformBuffers;
	std::vector<std::string> BoundResources;
	// Pairs of stream index and buffer name, sorted, with one entry per index.
	std::vector<std::pair<uint32, std::string>> BoundStreams;
	// Grows with each draw until ClearDrawRecords; starting a pass does not empty it.
	std::vector<FRHIDrawRecord> Records;
};

/*
 * Stands in for a GPU by keeping names and counts instead of running shaders. Setters note the
 * current pipeline and the names of what is bound, and each draw copies that state into a record.
 * BeginRenderPass empties the bindings but leaves the pipeline as it was, so a pipeline set
 * earlier still applies to later draws.
 */
#include "NullDynamicRHI.h"

#include "RHIPixelUtils.h"
#include "UniformBuffer.h"

#include <algorithm>

namespace
{
void AddUnique(std::vector<std::string>& List, const std::string& Name)
{
	if (std::find(List.begin(), List.end(), Name) == List.end())
	{
		List.push_back(Name);
	}
}
} // namespace

FGraphicsProgramRHIRef FNullDynamicRHI::CreateGraphicsProgram(const std::string& Name, const std::string& VertexSource,
	const std::string& PixelSource, std::string& OutError)
{
	// The sources are only tested for being empty; the GLSL itself is not parsed, so a syntax
	// error still yields a program here.
	if (VertexSource.empty() || PixelSource.empty())
	{
		OutError = "empty shader source";
		return nullptr;
	}
	++Stats.ProgramsCompiled;
	return std::make_shared<FRHIGraphicsProgram>(Name, VertexSource, PixelSource);
}

void FNullDynamicRHI::BeginRenderPass(const FRHIRenderPassInfo& Info)
{
	++Stats.RenderPasses;
	// A pass without a colour target is recorded under the pass's own name.
	CurrentTarget = Info.ColorTarget ? Info.ColorTarget->GetName() : Info.Name;
	BoundUniformBuffers.clear();
	BoundResources.clear();
	BoundStreams.clear();
	if (Info.ColorTarget && Info.bClearColor)
	{
		FRHITexture& Target = *Info.ColorTarget;
		// The clear colour is encoded once and the bytes repeated. A 4x2 target with 4-byte pixels
		// has Count 8 and gets 32 bytes. A format that encodes to no bytes leaves the pixels empty
		// and skips the loop.
		const std::vector<uint8> Pixel = RHIPixelUtils::EncodePixel(Target.GetFormat(), Info.ClearColor, Target.IsSRGB());
		const uint64 Count = static_cast<uint64>(Target.GetDesc().SizeX) * static_cast<uint64>(Target.GetDesc().SizeY);
		std::vector<uint8>& Pixels = Target.GetMutableCPUData();
		Pixels.resize(Count * Pixel.size());
		for (uint64 Index = 0; Index < Count && !Pixel.empty(); ++Index)
		{
			std::copy(Pixel.begin(), Pixel.end(), Pixels.begin() + static_cast<std::ptrdiff_t>(Index * Pixel.size()));
		}
		Target.MarkDirty();
	}
}

void FNullDynamicRHI::EndRenderPass()
{
	CurrentTarget.clear();
}

void FNullDynamicRHI::SetGraphicsPipelineState(const FGraphicsPipelineState& State)
{
	// Bindings stay: they are kept by name for the whole render pass, whatever program draws.
	Pipeline = State;
}

void FNullDynamicRHI::SetStreamSource(uint32 StreamIndex, FRHIBuffer* Buffer, uint32 Offset)
{
	// Any earlier entry for this stream is removed first, so a stream appears once, and sorting
	// keeps the order by stream index whatever the order of calls. The offset is not recorded.
	std::erase_if(BoundStreams, [StreamIndex](const auto& Entry) { return Entry.first == StreamIndex; });
	BoundStreams.emplace_back(StreamIndex, Buffer ? Buffer->GetName() : std::string("null"));
	std::sort(BoundStreams.begin(), BoundStreams.end());
}

void FNullDynamicRHI::SetUniformBuffer(const FRHIUniformBuffer* UniformBuffer)
{
	// The argument is dereferenced at once, so it must not be null; a buffer without a layout has
	// no name to record.
	if (UniformBuffer->GetLayout())
	{
		AddUnique(BoundUniformBuffers, UniformBuffer->GetLayout()->GetShaderVariableName());
	}
}

void FNullDynamicRHI::SetShaderTexture(const char* Name, FRHITexture* Texture, ESamplerFilter, ESamplerAddress)
{
	// A null texture adds nothing and does not remove a name recorded earlier in the pass.
	if (Name && Texture)
	{
		AddUnique(BoundResources, Name);
	}
}

void FNullDynamicRHI::SetShaderResourceView(const char* Name, FRHIShaderResourceView* View)
{
	if (Name && View)
	{
		AddUnique(BoundResources, Name);
	}
}

void FNullDynamicRHI::Record(bool bIndexed, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives, uint32 NumInstances)
{
	++Stats.DrawCalls;
	Stats.Primitives += static_cast<uint64>(NumPrimitives) * NumInstances;
	FRHIDrawRecord& Draw = Records.emplace_back();
	Draw.Program = Pipeline.Program ? Pipeline.Program->GetName() : std::string();
	Draw.RenderTarget = CurrentTarget;
	Draw.NumPrimitives = NumPrimitives;
	Draw.NumInstances = NumInstances;
	Draw.BaseVertexIndex = BaseVertexIndex;
	Draw.FirstIndex = FirstIndex;
	Draw.bIndexed = bIndexed;
	Draw.CullMode = Pipeline.CullMode;
	Draw.UniformBuffers = BoundUniformBuffers;
	Draw.Resources = BoundResources;
	// Names are packed in stream order without their indices: with streams 0 and 2 bound, stream
	// 2's buffer is at position 1.
	for (const auto& [Index, Name] : BoundStreams)
	{
		Draw.StreamBuffers.push_back(Name);
	}
}

void FNullDynamicRHI::DrawIndexedPrimitive(FRHIBuffer* IndexBuffer, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives,
	uint32 NumInstances)
{
	Record(true, BaseVertexIndex, FirstIndex, NumPrimitives, NumInstances);
}

void FNullDynamicRHI::DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances)
{
	// A non-indexed draw stores its first vertex in BaseVertexIndex and 0 as FirstIndex.
	Record(false, static_cast<int32>(BaseVertexIndex), 0, NumPrimitives, NumInstances);
}

bool FNullDynamicRHI::ReadSurfaceData(FRHITexture* Texture, std::vector<FColor>& OutData)
{
	if (Texture == nullptr)
	{
		return false;
	}
	const FRHITextureDesc& Desc = Texture->GetDesc();
	if (Texture->GetCPUData().empty())
	{
		// A texture with no CPU pixels yet reads as transparent black, so 4x2 gives 8 zero
		// colours. A zero or negative side gives an empty result and false.
		OutData.assign(static_cast<size_t>(std::max(Desc.SizeX, 0)) * static_cast<size_t>(std::max(Desc.SizeY, 0)), FColor(0, 0, 0, 0));
		return !OutData.empty();
	}
	return RHIPixelUtils::DecodeToColors(Desc.Format, Texture->GetCPUData(), Desc.SizeX, Desc.SizeY, OutData);
}

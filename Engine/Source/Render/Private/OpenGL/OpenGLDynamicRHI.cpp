/*
 * Turns RHI commands into OpenGL 4.5 calls through direct state access. Pipeline state goes to GL
 * as soon as it is set, while streams, uniform blocks and shader resources are only noted by slot
 * or name. PrepareDraw resolves those notes against what the current program and vertex array ask
 * for, just before each draw. BeginRenderPass drops the noted bindings, so they must be set again
 * in each pass. Init must succeed before any command, since the resource cache exists only from
 * then on.
 */
#include "OpenGL/OpenGLDynamicRHI.h"

#include "OpenGL/OpenGLContext.h"
#include "OpenGL/OpenGLFormats.h"
#include "OpenGL/OpenGLResourceCache.h"
#include "RHIPixelUtils.h"
#include "RHIWindow.h"
#include "UniformBuffer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The commands: render passes, pipeline state, bindings, draws, read-back and presenting. The context and its
// default objects live in FOpenGLContext, the GL objects behind resources in FOpenGLResourceCache.
class FOpenGLDynamicRHI final : public FDynamicRHI
{
public:
	// Stats is inherited, so it is constructed before Context takes its reference and destroyed
	// after it.
	FOpenGLDynamicRHI() : Context(Stats) {}

	bool Init(const FRHIInitOptions& Options, std::string& OutError)
	{
		if (!Context.Init(Options, OutError))
		{
			return false;
		}
		// The cache is created only once a context is current. After a failed start it stays null,
		// and the destructor's reset does nothing.
		Resources = std::make_unique<FOpenGLResourceCache>(Context);
		return true;
	}

	~FOpenGLDynamicRHI() override
	{
		// The cache's objects go before the context that made them.
		Resources.reset();
	}

	ERHIBackend GetBackend() const override { return ERHIBackend::OpenGL; }
	const char* GetName() const override { return "OpenGL"; }
	std::string GetAdapterDescription() const override { return Context.GetAdapter(); }

	FGraphicsProgramRHIRef CreateGraphicsProgram(const std::string& Name, const std::string& VertexSource, const std::string& PixelSource,
		std::string& OutError) override
	{
		// The GL program is built before the RHI object, so a failure returns null with the reason
		// in OutError and leaves no half-made resource. On success the RHI object's Backend takes
		// over the GL object.
		std::unique_ptr<FGLProgramObject> Object = Resources->BuildProgram(Name, VertexSource, PixelSource, OutError);
		if (!Object)
		{
			return nullptr;
		}
		auto Result = std::make_shared<FRHIGraphicsProgram>(Name, VertexSource, PixelSource);
		Result->Backend.Set(std::move(Object));
		return Result;
	}

	void BeginRenderPass(const FRHIRenderPassInfo& Info) override
	{
		Resources->FlushDeletes();
		++Stats.RenderPasses;
		BoundBlocks.clear();
		BoundResources.clear();
		Streams.clear();
		PassColor = Info.ColorTarget;
		// Without a colour target the pass draws to framebuffer 0, the window's. This path returns
		// early, so it sets no viewport and performs no clear, whatever Info asks for.
		if (Info.ColorTarget == nullptr)
		{
			glBindFramebuffer(GL_FRAMEBUFFER, 0);
			return;
		}
		FGLTextureObject* Color = Resources->GetTexture(Info.ColorTarget);
		FGLTextureObject* Depth = Info.DepthTarget ? Resources->GetTexture(Info.DepthTarget) : nullptr;
		// The framebuffer is kept with the colour texture and reused by later passes and by
		// PresentToWindow.
		if (Color->Framebuffer == 0)
		{
			glCreateFramebuffers(1, &Color->Framebuffer);
		}
		glNamedFramebufferTexture(Color->Framebuffer, GL_COLOR_ATTACHMENT0, Color->Name, 0);
		// Attached anew in each pass because the same colour texture may come with another depth
		// target. Name 0 detaches the depth texture of an earlier pass.
		glNamedFramebufferTexture(Color->Framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, Depth ? Depth->Name : 0, 0);
		const GLenum Status = glCheckNamedFramebufferStatus(Color->Framebuffer, GL_FRAMEBUFFER);
		if (Status != GL_FRAMEBUFFER_COMPLETE)
		{
			Context.ReportError("incomplete framebuffer");
		}
		glBindFramebuffer(GL_FRAMEBUFFER, Color->Framebuffer);
		// When enabled, GL encodes the shader's linear output to sRGB as it writes to an sRGB
		// texture.
		if (Info.ColorTarget->IsSRGB())
		{
			glEnable(GL_FRAMEBUFFER_SRGB);
		}
		else
		{
			glDisable(GL_FRAMEBUFFER_SRGB);
		}
		// The pass starts with the whole target as its viewport; SetViewport may narrow it
		// afterwards. The scissor test goes off before the clears, because it would limit them
		// too.
		const FIntPoint Size = Info.ColorTarget->GetSizeXY();
		glViewport(0, 0, Size.X, Size.Y);
		glDisable(GL_SCISSOR_TEST);
		if (Info.bClearColor)
		{
			// Clears obey the write masks, so colour writes are turned on first.
			glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
			const GLfloat Clear[4] = {Info.ClearColor.R, Info.ClearColor.G, Info.ClearColor.B, Info.ClearColor.A};
			glClearNamedFramebufferfv(Color->Framebuffer, GL_COLOR, 0, Clear);
		}
		if (Info.bClearDepth && Depth)
		{
			// An earlier pipeline state may have left depth writes off, and the clear would then
			// change nothing. Depth 1 is the far plane.
			glDepthMask(GL_TRUE);
			glClearNamedFramebufferfi(Color->Framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
		}
	}

	void EndRenderPass() override
	{
		PassColor = nullptr;
		glBindVertexArray(0);
		glUseProgram(0);
	}

	void SetViewport(int32 MinX, int32 MinY, int32 MaxX, int32 MaxY) override
	{
		// GL takes an origin and a size: X from 10 to 110 becomes a width of 100. Reversed bounds
		// give 0, since a negative size is a GL error.
		glViewport(MinX, MinY, std::max(MaxX - MinX, 0), std::max(MaxY - MinY, 0));
	}

	void SetGraphicsPipelineState(const FGraphicsPipelineState& State) override
	{
		Pipeline = State;
		FGLProgramObject* Program = State.Program ? Resources->GetProgram(State.Program) : nullptr;
		// A missing program binds 0 here, and PrepareDraw later drops the draws made with it.
		glUseProgram(Program ? Program->Name : 0);
		CurrentVertexArray = State.VertexDeclaration ? Resources->GetVertexArray(State.VertexDeclaration) : nullptr;
		// The core profile needs some vertex array bound to draw, so a state without a declaration
		// gets the empty one.
		glBindVertexArray(CurrentVertexArray ? CurrentVertexArray->Name : Context.GetEmptyVertexArray());
		// Everything is drawn flipped vertically (image row 0 at texture row 0), so our front faces,
		// counter-clockwise on an upward screen, arrive clockwise.
		glFrontFace(GL_CW);
		// With clockwise set as front, CM_CW removes GL's back faces and CM_CCW its front faces. A
		// triangle that is counter-clockwise on an upward screen arrives clockwise, so CM_CW keeps
		// it and CM_CCW culls it.
		switch (State.CullMode)
		{
		case ERasterizerCullMode::CM_None: glDisable(GL_CULL_FACE); break;
		case ERasterizerCullMode::CM_CW:
			glEnable(GL_CULL_FACE);
			glCullFace(GL_BACK);
			break;
		case ERasterizerCullMode::CM_CCW:
			glEnable(GL_CULL_FACE);
			glCullFace(GL_FRONT);
			break;
		}
		// GL_LEQUAL lets a surface drawn again at exactly the same depth pass. With the test
		// disabled GL writes no depth either, so bDepthWrite has an effect only together with
		// bDepthTest.
		if (State.bDepthTest)
		{
			glEnable(GL_DEPTH_TEST);
			glDepthFunc(GL_LEQUAL);
		}
		else
		{
			glDisable(GL_DEPTH_TEST);
		}
		glDepthMask(State.bDepthWrite ? GL_TRUE : GL_FALSE);
		switch (State.BlendMode)
		{
		case EBlendModeRHI::Opaque: glDisable(GL_BLEND); break;
		// Colour is weighted by source alpha, but alpha itself accumulates as coverage: 0.5 drawn
		// over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
		case EBlendModeRHI::AlphaBlend:
			glEnable(GL_BLEND);
			glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
			break;
		case EBlendModeRHI::Additive:
			glEnable(GL_BLEND);
			glBlendFunc(GL_ONE, GL_ONE);
			break;
		}
		glPolygonMode(GL_FRONT_AND_BACK, State.bWireframe ? GL_LINE : GL_FILL);
	}

	// Only noted here and attached in PrepareDraw, so streams may be set before or after the
	// pipeline state. The buffer must live until the draw.
	void SetStreamSource(uint32 StreamIndex, FRHIBuffer* Buffer, uint32 Offset) override { Streams[StreamIndex] = {Buffer, Offset}; }

	void SetUniformBuffer(const FRHIUniformBuffer* UniformBuffer) override
	{
		if (UniformBuffer->GetLayout())
		{
			// Keyed by the block's name in the shaders, so a second buffer with the same name
			// replaces the first. The raw pointer must stay valid for the draws that use it.
			BoundBlocks[UniformBuffer->GetLayout()->GetShaderVariableName()] = UniformBuffer;
		}
	}

	void SetShaderTexture(const char* Name, FRHITexture* Texture, ESamplerFilter Filter, ESamplerAddress Address) override
	{
		if (Name)
		{
			// The entry is reset first, so a name holds either a texture or a view. A null texture
			// is stored too: it hides a block member of the same name, and a 2D sampler then reads
			// the white texture.
			FBoundResource& Entry = BoundResources[Name];
			Entry = FBoundResource();
			Entry.Texture = Texture;
			Entry.Filter = Filter;
			Entry.Address = Address;
		}
	}

	void SetShaderResourceView(const char* Name, FRHIShaderResourceView* View) override
	{
		if (Name)
		{
			FBoundResource& Entry = BoundResources[Name];
			Entry = FBoundResource();
			Entry.View = View;
		}
	}

	void DrawIndexedPrimitive(FRHIBuffer* IndexBuffer, int32 BaseVertexIndex, uint32 FirstIndex, uint32 NumPrimitives,
		uint32 NumInstances) override
	{
		if (!PrepareDraw())
		{
			return;
		}
		FGLBufferObject* Indices = Resources->GetBuffer(IndexBuffer);
		// A stride of 2 means 16-bit indices; any other stride is read as 32-bit.
		const bool b16Bit = IndexBuffer->GetStride() == 2;
		const uint32 IndexBytes = b16Bit ? 2 : 4;
		const uint32 NumIndices = NumPrimitives * GetVerticesPerPrimitive();
		// With FirstIndex 6, two triangles and 16-bit indices, the draw needs (6 + 6) * 2 = 24
		// bytes. A 24-byte buffer passes; a smaller one reports an error and the draw is skipped,
		// uncounted.
		if ((static_cast<uint64>(FirstIndex) + NumIndices) * IndexBytes > IndexBuffer->GetSize())
		{
			Context.ReportError("index range past the end of the index buffer");
			return;
		}
		// The index buffer is part of the vertex array's state, so it is attached to the array
		// PrepareDraw has just bound. The draw call's pointer argument is then a byte offset into
		// it, 12 in the example above.
		glVertexArrayElementBuffer(CurrentVertexArray ? CurrentVertexArray->Name : Context.GetEmptyVertexArray(), Indices->Name);
		glDrawElementsInstancedBaseVertex(GetPrimitiveMode(), static_cast<GLsizei>(NumIndices),
			b16Bit ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, reinterpret_cast<const void*>(static_cast<uintptr_t>(FirstIndex) * IndexBytes),
			static_cast<GLsizei>(NumInstances), BaseVertexIndex);
		++Stats.DrawCalls;
		Stats.Primitives += static_cast<uint64>(NumPrimitives) * NumInstances;
	}

	void DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances) override
	{
		if (!PrepareDraw())
		{
			return;
		}
		// BaseVertexIndex is the first vertex of the range, and a shader's gl_VertexID starts
		// counting from it.
		glDrawArraysInstanced(GetPrimitiveMode(), static_cast<GLint>(BaseVertexIndex),
			static_cast<GLsizei>(NumPrimitives * GetVerticesPerPrimitive()), static_cast<GLsizei>(NumInstances));
		++Stats.DrawCalls;
		Stats.Primitives += static_cast<uint64>(NumPrimitives) * NumInstances;
	}

	bool ReadSurfaceData(FRHITexture* Texture, std::vector<FColor>& OutData) override
	{
		if (Texture == nullptr || Texture->GetDesc().SizeX <= 0 || Texture->GetDesc().SizeY <= 0)
		{
			return false;
		}
		const FGLTextureFormat Format = OpenGLFormats::GetTextureFormat(Texture->GetFormat(), Texture->IsSRGB());
		// Formats without a GL equivalent and depth-stencil textures cannot be read back as
		// colours.
		if (Format.InternalFormat == 0 || Texture->GetFormat() == EPixelFormat::PF_DepthStencil)
		{
			return false;
		}
		FGLTextureObject* Object = Resources->GetTexture(Texture);
		const uint64 Bytes =
			static_cast<uint64>(Texture->GetDesc().SizeX) * Texture->GetDesc().SizeY * GetPixelFormatBytes(Texture->GetFormat());
		std::vector<uint8> Pixels(Bytes);
		// Rows are packed without padding, as the byte count assumes. GL's default alignment of 4
		// would pad a 3-byte row to 4. The read waits for earlier rendering into the texture.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTextureImage(Object->Name, 0, Format.Format, Format.Type, static_cast<GLsizei>(Bytes), Pixels.data());
		return RHIPixelUtils::DecodeToColors(Texture->GetFormat(), Pixels, Texture->GetDesc().SizeX, Texture->GetDesc().SizeY, OutData);
	}

	void PresentToWindow(FRHITexture* Texture) override
	{
		FRHIWindow* Window = Context.GetWindow();
		if (Window == nullptr || Texture == nullptr)
		{
			return;
		}
		FGLTextureObject* Object = Resources->GetTexture(Texture);
		// A texture that was never a pass's colour target has no framebuffer yet. Only colour is
		// attached, which is all the blit copies.
		if (Object->Framebuffer == 0)
		{
			glCreateFramebuffers(1, &Object->Framebuffer);
			glNamedFramebufferTexture(Object->Framebuffer, GL_COLOR_ATTACHMENT0, Object->Name, 0);
		}
		const FIntPoint Source = Texture->GetSizeXY();
		const FIntPoint Target = Window->GetFramebufferSize();
		// The stored values go to the window without sRGB conversion. The scissor test would also
		// clip the blit, so it is turned off. When the sizes differ, the image is stretched to
		// fill the window.
		glDisable(GL_FRAMEBUFFER_SRGB);
		glDisable(GL_SCISSOR_TEST);
		// The texture holds the image top row first; the window's framebuffer starts at the bottom.
		glBlitNamedFramebuffer(Object->Framebuffer, 0, 0, 0, Source.X, Source.Y, 0, Target.Y, Target.X, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
		Context.SwapBuffers();
	}

	bool HasWindow() const override { return Context.GetWindow() != nullptr; }
	bool IsWindowOpen() const override { return Context.GetWindow() != nullptr && !Context.GetWindow()->ShouldClose(); }
	// Blocks until the GPU has completed every command issued so far.
	void Finish() override { glFinish(); }

private:
	struct FStreamBinding
	{
		FRHIBuffer* Buffer = nullptr;
		uint32 Offset = 0;
	};

	// What one shader name reads; at most one of the three pointers is set. Textures found through
	// a uniform block keep the default bilinear, wrapping sampler, since a block member carries no
	// sampler settings here.
	struct FBoundResource
	{
		FRHITexture* Texture = nullptr;
		FRHIShaderResourceView* View = nullptr;
		FRHIUnorderedAccessView* UAV = nullptr;
		ESamplerFilter Filter = ESamplerFilter::SF_Bilinear;
		ESamplerAddress Address = ESamplerAddress::AM_Wrap;
	};

	// Primitive types other than line lists are drawn as triangle lists; this count and
	// GetPrimitiveMode must agree.
	uint32 GetVerticesPerPrimitive() const { return Pipeline.PrimitiveType == EPrimitiveType::PT_LineList ? 2 : 3; }
	GLenum GetPrimitiveMode() const { return Pipeline.PrimitiveType == EPrimitiveType::PT_LineList ? GL_LINES : GL_TRIANGLES; }

	// The resource a program's sampler or image of this name reads: a single binding of that name, else the
	// member of a bound block whose "<Block>_<Member>" it is.
	bool FindResource(const std::string& Name, FBoundResource& Out) const
	{
		auto Found = BoundResources.find(Name);
		if (Found != BoundResources.end())
		{
			Out = Found->second;
			return true;
		}
		for (const auto& [BlockName, Block] : BoundBlocks)
		{
			// For "View_Noise" and block "View", the prefix matches, character 4 is '_' and the
			// member is "Noise". "Viewport_Size" is rejected because character 4 is 'p'. If the
			// block lacks the member the search goes on, as another block's name may be a longer
			// prefix.
			if (Name.size() <= BlockName.size() + 1 || Name.compare(0, BlockName.size(), BlockName) != 0 || Name[BlockName.size()] != '_')
			{
				continue;
			}
			const char* Member = Name.c_str() + BlockName.size() + 1;
			for (const FShaderParameterResourceMember& Resource : Block->GetLayout()->GetResourceMembers())
			{
				if (std::strcmp(Resource.Name, Member) != 0)
				{
					continue;
				}
				Out = FBoundResource();
				void* Pointer = Block->GetResourceAt(Resource.Offset);
				switch (Resource.Kind)
				{
				case EShaderParameterResourceKind::SRV: Out.View = static_cast<FRHIShaderResourceView*>(Pointer); break;
				case EShaderParameterResourceKind::UAV: Out.UAV = static_cast<FRHIUnorderedAccessView*>(Pointer); break;
				case EShaderParameterResourceKind::Texture: Out.Texture = static_cast<FRHITexture*>(Pointer); break;
				}
				// A member that holds null still counts as found; PrepareDraw checks the pointer
				// and falls back.
				return true;
			}
		}
		return false;
	}

	bool PrepareDraw()
	{
		// Without a GL program there is nothing to draw with, so the caller skips the draw and
		// counts nothing.
		FGLProgramObject* Program = Pipeline.Program ? Resources->GetProgram(Pipeline.Program) : nullptr;
		if (Program == nullptr)
		{
			return false;
		}
		glUseProgram(Program->Name);
		const GLuint VertexArray = CurrentVertexArray ? CurrentVertexArray->Name : Context.GetEmptyVertexArray();
		glBindVertexArray(VertexArray);
		if (CurrentVertexArray)
		{
			// The vertex array decides which streams are needed; bound streams it does not list
			// are ignored.
			for (const auto& [Stream, Stride] : CurrentVertexArray->StreamStrides)
			{
				auto Found = Streams.find(Stream);
				FRHIBuffer* Buffer = Found != Streams.end() ? Found->second.Buffer : nullptr;
				if (Buffer && Buffer->GetSize() > 0)
				{
					glVertexArrayVertexBuffer(VertexArray, Stream, Resources->GetBuffer(Buffer)->Name, Found->second.Offset, Stride);
				}
				else
				{
					// Stride 0 makes every vertex read the same zero bytes, so the small zero
					// buffer serves any vertex count.
					glVertexArrayVertexBuffer(VertexArray, Stream, Context.GetZeroBuffer(), 0, 0);
				}
			}
		}
		for (const auto& [BlockName, Binding] : Program->Blocks)
		{
			auto Found = BoundBlocks.find(BlockName);
			if (Found == BoundBlocks.end())
			{
				// A block nobody bound reads as zeros instead of whatever an earlier draw left at
				// that binding point.
				glBindBufferRange(GL_UNIFORM_BUFFER, Binding, Context.GetZeroBuffer(), 0, FOpenGLContext::NullBufferBytes);
				continue;
			}
			glBindBufferBase(GL_UNIFORM_BUFFER, Binding, Resources->GetUniformBuffer(Found->second));
		}
		for (const FGLProgramResource& Resource : Program->Resources)
		{
			FBoundResource Bound;
			const bool bFound = FindResource(Resource.Name, Bound);
			if (Resource.bImage)
			{
				// Images prefer the UAV and take the SRV otherwise. No placeholder is bound when
				// neither exists.
				FRHIBufferView* View = Bound.UAV ? static_cast<FRHIBufferView*>(Bound.UAV) : static_cast<FRHIBufferView*>(Bound.View);
				FGLViewObject* Object = bFound && View ? Resources->GetView(View, true) : nullptr;
				if (Object)
				{
					glBindImageTexture(static_cast<GLuint>(Resource.Unit), Object->Texture, 0, GL_FALSE, 0, GL_READ_WRITE,
						Object->InternalFormat);
				}
				continue;
			}
			if (Resource.Type == GL_SAMPLER_2D || Resource.Type == GL_SAMPLER_2D_SHADOW)
			{
				// White is neutral when multiplied, so an unbound texture leaves the other factors
				// unchanged. The sampler object overrides the texture's own filtering and
				// wrapping.
				FGLTextureObject* Texture = bFound && Bound.Texture ? Resources->GetTexture(Bound.Texture) : nullptr;
				glBindTextureUnit(static_cast<GLuint>(Resource.Unit), Texture ? Texture->Name : Context.GetWhiteTexture());
				glBindSampler(static_cast<GLuint>(Resource.Unit), Resources->GetSampler(Bound.Filter, Bound.Address));
				continue;
			}
			// The remaining sampler types read buffers, with the SRV preferred over the UAV and a
			// placeholder view when neither is set.
			FRHIBufferView* View = Bound.View ? static_cast<FRHIBufferView*>(Bound.View) : static_cast<FRHIBufferView*>(Bound.UAV);
			FGLViewObject* Object = bFound && View ? Resources->GetView(View, false) : nullptr;
			if (Object == nullptr)
			{
				Object = Resources->GetView(GetPlaceholderBufferSRV(), false);
			}
			glBindTextureUnit(static_cast<GLuint>(Resource.Unit), Object ? Object->Texture : 0);
			// Removes the sampler object an earlier 2D texture may have left on this unit.
			glBindSampler(static_cast<GLuint>(Resource.Unit), 0);
		}
		return true;
	}

	// Declared before Resources so that the reverse order of destruction also ends the context
	// last.
	FOpenGLContext Context;
	std::unique_ptr<FOpenGLResourceCache> Resources;

	FGraphicsPipelineState Pipeline;
	// Borrowed from the cache; null means the empty vertex array is used.
	FGLVertexArrayObject* CurrentVertexArray = nullptr;
	FRHITexture* PassColor = nullptr;
	std::map<uint32, FStreamBinding> Streams;
	std::map<std::string, const FRHIUniformBuffer*> BoundBlocks;
	std::map<std::string, FBoundResource> BoundResources;
};
} // namespace

FDynamicRHI* CreateOpenGLDynamicRHI(const FRHIInitOptions& Options, std::string& OutError)
{
	auto RHI = std::make_unique<FOpenGLDynamicRHI>();
	if (!RHI->Init(Options, OutError))
	{
		return nullptr;
	}
	// Ownership passes to the caller. On failure the half-started object is destroyed above and
	// OutError holds the reason.
	return RHI.release();
}

/*
 * Checks how render commands are executed and the small render-side types used with them: fences,
 * typed buffer views, uniform blocks and the vertex-factory registry. Commands run inline on the
 * calling thread until a rendering thread is started, and inline again once it is stopped. The
 * last test walks through that whole cycle and must stop the thread itself, because the mode is
 * process-wide and the other tests expect inline execution. The block and factory type below
 * register themselves during static initialisation, before any test looks them up.
 */
#include "GpuBufferView.h"
#include "RenderCommands.h"
#include "RenderFence.h"
#include "UniformBuffer.h"
#include "VertexFactoryType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <string>
#include <vector>

namespace
{
struct FTestBlock
{
	uint32 A;
	uint32 B;
};
IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FTestBlock, "RenderTestBlock");

const FVertexFactoryType GTestVertexFactoryType("RenderTestVF", "/Engine/Private/Test.ush",
	EVertexFactoryFlags::UsedWithMaterials | EVertexFactoryFlags::SupportsManualVertexFetch);
} // namespace

TEST(RenderCommandsTests, InlineCommandsRunInOrderAsRenderThread)
{
	std::vector<std::string> Observed;
	// The observer captures a local by reference, so it is cleared again below, before that local
	// goes out of scope.
	FRenderCommands::SetCommandObserver([&Observed](const char* Name) { Observed.push_back(Name); });
	std::vector<int> Ran;
	bool bWasRenderThread = false;
	ENQUEUE_RENDER_COMMAND(First)
	([&](FRHICommandListImmediate&) {
		Ran.push_back(1);
		// Inline execution marks the calling thread as the render thread only while a command
		// runs; the check after the commands shows that the mark is gone.
		bWasRenderThread = IsInActualRenderingThread();
	});
	ENQUEUE_RENDER_COMMAND(Second)([&](FRHICommandListImmediate&) { Ran.push_back(2); });
	FRenderCommands::SetCommandObserver({});

	EXPECT_EQ(Ran, (std::vector<int>{1, 2}));
	EXPECT_TRUE(bWasRenderThread);
	EXPECT_FALSE(IsInActualRenderingThread());
	EXPECT_EQ(Observed, (std::vector<std::string>{"First", "Second"}));
}

TEST(RenderCommandsTests, FenceCompletesOncePassed)
{
	FRenderCommandFence Fence;
	// A fence that was never begun counts as complete, so waiting on it cannot hang.
	EXPECT_TRUE(Fence.IsFenceComplete());
	Fence.BeginFence();
	Fence.Wait();
	EXPECT_TRUE(Fence.IsFenceComplete());
}

TEST(RenderCommandsTests, VertexFactoryTypesAreFoundByExactName)
{
	const FVertexFactoryType* Found = FVertexFactoryType::GetVFByName("RenderTestVF");
	ASSERT_EQ(Found, &GTestVertexFactoryType);
	// Flag bits 1 and 14 give 0x2 + 0x4000 = 0x4002.
	EXPECT_EQ(static_cast<uint32>(Found->GetFlags()), 0x4002u);
	EXPECT_EQ(FVertexFactoryType::GetVFByName("rendertestvf"), nullptr);

	// The refused duplicate is destroyed at the end of this test, while the first type keeps the
	// name.
	const FVertexFactoryType Duplicate("RenderTestVF", "/Other.ush", EVertexFactoryFlags::None);
	EXPECT_FALSE(Duplicate.IsRegistered());
	EXPECT_EQ(FVertexFactoryType::GetVFByName("RenderTestVF"), &GTestVertexFactoryType);
}

TEST(RenderCommandsTests, BufferViewsReadTypedElements)
{
	const std::vector<uint16> Halves = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
	FBufferRHIRef Buffer = RHICreateBuffer(RHICmdList,
		{"TestBuffer", Halves.size() * 2, 0, EBufferUsageFlags::ShaderResource | EBufferUsageFlags::VertexBuffer}, Halves.data());
	FShaderResourceViewRHIRef Half4 = RHICreateShaderResourceView(RHICmdList, Buffer, EPixelFormat::PF_FloatRGBA);
	FShaderResourceViewRHIRef Half1 = RHICreateShaderResourceView(RHICmdList, Buffer, EPixelFormat::PF_R16F);

	// Twelve halves are 24 bytes. Four per element gives 3 elements, one per element gives 12.
	// Element 2 of the wide view starts at half 8, whose value is 9, and element 3 is past the end
	// and yields null.
	EXPECT_EQ(Half4->GetNumElements(), 3u);
	EXPECT_EQ(Half1->GetNumElements(), 12u);
	ASSERT_NE(Half4->GetElement(2), nullptr);
	EXPECT_EQ(*reinterpret_cast<const uint16*>(Half4->GetElement(2)), 9);
	EXPECT_EQ(Half4->GetElement(3), nullptr);
	EXPECT_EQ(static_cast<uint32>(Buffer->GetUsage()), 0x4100u);
}

TEST(RenderCommandsTests, UniformBlocksAreRegisteredAndImmutable)
{
	const FShaderParametersMetadata* Metadata = FShaderParametersMetadata::FindStructByShaderName("RenderTestBlock");
	ASSERT_NE(Metadata, nullptr);
	EXPECT_EQ(Metadata->GetSize(), sizeof(FTestBlock));
	EXPECT_EQ(Metadata->GetStructTypeName(), "FTestBlock");

	FTestBlock Block{7, 9};
	auto Ref = TUniformBufferRef<FTestBlock>::CreateUniformBufferImmediate(Block, EUniformBufferUsage::UniformBuffer_MultiFrame);
	// Changing the source afterwards must not show in the buffer, which took its own copy when it
	// was created.
	Block.A = 0;
	ASSERT_TRUE(Ref.IsValid());
	EXPECT_EQ(Ref.GetContents()->A, 7u);
}

TEST(RenderCommandsTests, RenderThreadRunsCommandsInOrderAndFlushWaits)
{
	ASSERT_TRUE(FRenderCommands::StartRenderingThread());
	EXPECT_FALSE(FRenderCommands::StartRenderingThread()) << "already running";
	EXPECT_TRUE(FRenderCommands::IsThreadedRendering());
	EXPECT_FALSE(IsInRenderingThread()) << "the game thread is not the render thread any more";

	// Needs no lock: only the render thread appends to it, and this thread reads it after the
	// fence and flush have passed. The queued commands capture these locals by reference, so they
	// must also finish before the test returns.
	std::vector<int> Ran;
	std::atomic<bool> bOnRenderThread{true};
	std::atomic<bool> bNestedRanInline{false};
	for (int Index = 0; Index < 100; ++Index)
	{
		ENQUEUE_RENDER_COMMAND(Ordered)
		([&, Index](FRHICommandListImmediate&) {
			Ran.push_back(Index);
			bOnRenderThread = bOnRenderThread && IsInRenderingThread() && IsInActualRenderingThread();
		});
	}
	ENQUEUE_RENDER_COMMAND(Outer)
	([&](FRHICommandListImmediate&) {
		bool bInner = false;
		// A command enqueued on the render thread runs at once, before the outer one returns.
		ENQUEUE_RENDER_COMMAND(Inner)([&bInner](FRHICommandListImmediate&) { bInner = true; });
		bNestedRanInline = bInner;
		// A flush issued on the render thread has to return at once, since waiting for the queue
		// there would mean waiting for the command that is running.
		FlushRenderingCommands();
	});
	FRenderCommandFence Fence;
	Fence.BeginFence();
	Fence.Wait();
	EXPECT_TRUE(Fence.IsFenceComplete());
	FlushRenderingCommands();
	ASSERT_EQ(Ran.size(), 100u);
	EXPECT_TRUE(std::is_sorted(Ran.begin(), Ran.end()));
	EXPECT_TRUE(bOnRenderThread);
	EXPECT_TRUE(bNestedRanInline);

	// Stopping runs what is still queued; commands run inline again afterwards.
	bool bLast = false;
	ENQUEUE_RENDER_COMMAND(Last)([&bLast](FRHICommandListImmediate&) { bLast = true; });
	// Joins the queue's end with the thread's: the last command has run by the time this returns,
	// so bLast can be read without a flush.
	FRenderCommands::StopRenderingThread();
	EXPECT_TRUE(bLast);
	EXPECT_FALSE(FRenderCommands::IsThreadedRendering());
	bool bInline = false;
	ENQUEUE_RENDER_COMMAND(Inline)([&bInline](FRHICommandListImmediate&) { bInline = true; });
	EXPECT_TRUE(bInline);
}

// Scatter uploads into typed buffer views: only the staged elements change, float4 staging lands converted in
// half-precision views, raw staging spans several view elements, and misfit or out-of-range elements are refused.

#include "Math/Float16.h"
#include "RHICommandList.h"
#include "RenderTestHelpers.h"
#include "ScatterUploadBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
FUnorderedAccessViewRHIRef MakeView(uint64 Bytes, EPixelFormat Format, uint8 Fill)
{
	FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
	std::vector<uint8> Initial(Bytes, Fill);
	FBufferRHIRef Buffer = RHICreateBuffer(RHICmdList, {"ScatterTarget", Bytes, 0, EBufferUsageFlags::UnorderedAccess}, Initial.data());
	return RHICreateUnorderedAccessView(RHICmdList, Buffer, Format);
}

float ReadFloat(const FRHIBuffer& Buffer, uint64 Offset)
{
	float Value;
	std::memcpy(&Value, Buffer.GetData() + Offset, 4);
	return Value;
}

float ReadHalf(const FRHIBuffer& Buffer, uint64 Offset)
{
	uint16 Bits;
	std::memcpy(&Bits, Buffer.GetData() + Offset, 2);
	return FFloat16::HalfBitsToFloat(Bits);
}
} // namespace

class ScatterUploadBufferTests : public ::testing::Test
{
protected:
	FScopedRHI RHI{ERHIBackend::Null};
};

TEST_F(ScatterUploadBufferTests, Float4ElementsLandAtTheirIndicesInBothPrecisions)
{
	// Elements of two float4 each (32 bytes); destination 2 starts at view element 4.
	for (const EPixelFormat Format : {EPixelFormat::PF_A32B32G32R32F, EPixelFormat::PF_FloatRGBA})
	{
		SCOPED_TRACE(GetPixelFormatName(Format));
		const uint64 ViewBytes = GetPixelFormatBytes(Format);
		FUnorderedAccessViewRHIRef View = MakeView(8 * ViewBytes, Format, 0xAB);
		const uint64 RevisionBefore = View->GetBuffer()->GetRevision();
		FScatterUploadBuffer Scatter;
		Scatter.Init(2, 32, true, "Test");
		const float Second[8] = {1.5f, -2.0f, 3.25f, 4.0f, 5.0f, 6.0f, 7.0f, 0.125f};
		const float Zeroth[8] = {-1.0f, -1.0f, -1.0f, -1.0f, 9.0f, 9.0f, 9.0f, 9.0f};
		ASSERT_TRUE(Scatter.Add(2, Second));
		ASSERT_TRUE(Scatter.Add(0, Zeroth));
		EXPECT_FALSE(Scatter.Add(1, Zeroth)) << "room for two only";
		ASSERT_TRUE(Scatter.UploadTo(FRHICommandListImmediate::Get(), View.get()));

		const FRHIBuffer& Buffer = *View->GetBuffer();
		EXPECT_NE(Buffer.GetRevision(), RevisionBefore);
		const auto Read = [&](uint64 Float) {
			return Format == EPixelFormat::PF_FloatRGBA ? ReadHalf(Buffer, Float * 2) : ReadFloat(Buffer, Float * 4);
		};
		for (int K = 0; K < 8; ++K)
		{
			EXPECT_EQ(Read(16 + K), Second[K]) << K;
			EXPECT_EQ(Read(K), Zeroth[K]) << K;
		}
		// View elements 2, 3 (destination 1) and 6, 7 (destination 3) keep their bytes.
		for (uint64 Byte = 2 * ViewBytes; Byte < 4 * ViewBytes; ++Byte)
		{
			EXPECT_EQ(Buffer.GetData()[Byte], 0xAB) << Byte;
		}
		for (uint64 Byte = 6 * ViewBytes; Byte < 8 * ViewBytes; ++Byte)
		{
			EXPECT_EQ(Buffer.GetData()[Byte], 0xAB) << Byte;
		}
	}
}

TEST_F(ScatterUploadBufferTests, RawElementsSpanSeveralViewElementsAndLaterStagingWins)
{
	// Three half values per element into a view of single halves: destination 1 is view elements 3..5.
	FUnorderedAccessViewRHIRef View = MakeView(9 * 2, EPixelFormat::PF_R16F, 0);
	FScatterUploadBuffer Scatter;
	Scatter.Init(2, 6, false, "Curves");
	const uint16 First[3] = {FFloat16::FloatToHalfBits(1.0f), FFloat16::FloatToHalfBits(2.0f), FFloat16::FloatToHalfBits(3.0f)};
	const uint16 Later[3] = {FFloat16::FloatToHalfBits(-4.0f), FFloat16::FloatToHalfBits(0.5f), FFloat16::FloatToHalfBits(8.0f)};
	Scatter.Add(1, First);
	Scatter.Add(1, Later);
	ASSERT_TRUE(Scatter.UploadTo(FRHICommandListImmediate::Get(), View.get()));
	const FRHIBuffer& Buffer = *View->GetBuffer();
	EXPECT_EQ(ReadHalf(Buffer, 2 * 2), 0.0f);
	EXPECT_EQ(ReadHalf(Buffer, 3 * 2), -4.0f);
	EXPECT_EQ(ReadHalf(Buffer, 4 * 2), 0.5f);
	EXPECT_EQ(ReadHalf(Buffer, 5 * 2), 8.0f);
	EXPECT_EQ(ReadHalf(Buffer, 6 * 2), 0.0f);
}

TEST_F(ScatterUploadBufferTests, OutOfRangeAndMisfitElementsAreRefused)
{
	FUnorderedAccessViewRHIRef View = MakeView(4 * 16, EPixelFormat::PF_A32B32G32R32F, 0x11);
	FScatterUploadBuffer Scatter;
	Scatter.Init(2, 32, true, "Test");
	const float Values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	Scatter.Add(1, Values); // view elements 2, 3: the last two
	Scatter.Add(2, Values); // view elements 4, 5: past the end
	EXPECT_FALSE(Scatter.UploadTo(FRHICommandListImmediate::Get(), View.get()));
	EXPECT_EQ(ReadFloat(*View->GetBuffer(), 2 * 16), 1.0f) << "the element in range is still written";
	EXPECT_EQ(ReadFloat(*View->GetBuffer(), 3 * 16 + 12), 8.0f);

	// Float4 staging into a one-float view, and an element size that is no multiple of the view element.
	FUnorderedAccessViewRHIRef Scalar = MakeView(64, EPixelFormat::PF_R32_FLOAT, 0x22);
	EXPECT_FALSE(Scatter.UploadTo(FRHICommandListImmediate::Get(), Scalar.get()));
	FScatterUploadBuffer Odd;
	Odd.Init(1, 6, false, "Odd");
	Odd.Add(0, Values);
	EXPECT_FALSE(Odd.UploadTo(FRHICommandListImmediate::Get(), Scalar.get()));
	for (uint64 Byte = 0; Byte < 64; ++Byte)
	{
		ASSERT_EQ(Scalar->GetBuffer()->GetData()[Byte], 0x22);
	}
	EXPECT_FALSE(Scatter.UploadTo(FRHICommandListImmediate::Get(), nullptr));
}

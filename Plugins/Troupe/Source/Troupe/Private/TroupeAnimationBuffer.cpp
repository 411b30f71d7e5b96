/*
 * Holds the CPU copies of the bone matrix and curve tables and creates GPU buffers with shader and
 * unordered-access views from them. Init sizes a table and gives it neutral content, the setters
 * fill it, and InitRHI uploads what is there at that moment, so later CPU writes do not reach the
 * GPU by themselves. Values out of range are ignored on writing and read back as identity or zero.
 */
#include "TroupeAnimationBuffer.h"

#include "Math/Float16.h"

#include <cstring>
#include <limits>

namespace
{
constexpr int64 MaxBufferBytes = std::numeric_limits<int32>::max();
constexpr float IdentityRows[FTroupeAnimationBuffer::FloatsPerMatrix] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
constexpr EBufferUsageFlags TableUsage =
	EBufferUsageFlags::UnorderedAccess | EBufferUsageFlags::ShaderResource | EBufferUsageFlags::VertexBuffer;
} // namespace

// Fills the table with identity matrices, so unwritten frames show the reference pose. A negative
// or too large count empties the table and returns false; at 48 bytes per matrix the limit is
// 44,739,242. Dividing the limit avoids overflow in the product.
bool FTroupeAnimationBuffer::Init(int64 InNumMatrices, bool bInHighPrecision)
{
	bHighPrecision = bInHighPrecision;
	const int64 MatrixBytes = GetMatrixBytes();
	if (InNumMatrices < 0 || InNumMatrices > MaxBufferBytes / MatrixBytes)
	{
		NumMatrices = 0;
		Data.clear();
		return false;
	}
	NumMatrices = InNumMatrices;
	Data.resize(static_cast<size_t>(NumMatrices * MatrixBytes));
	for (int64 Element = 0; Element < NumMatrices; ++Element)
	{
		SetMatrix(Element, IdentityRows);
	}
	return true;
}

void FTroupeAnimationBuffer::SetMatrix(int64 Element, const float (&Rows)[FloatsPerMatrix])
{
	if (Element < 0 || Element >= NumMatrices)
	{
		return;
	}
	uint8* Target = Data.data() + Element * GetMatrixBytes();
	if (bHighPrecision)
	{
		std::memcpy(Target, Rows, sizeof(Rows));
		return;
	}
	// Low precision stores the 12 values as 16-bit halves, 24 bytes instead of 48, so values read
	// back may be rounded.
	uint16 Halves[FloatsPerMatrix];
	for (int32 Index = 0; Index < FloatsPerMatrix; ++Index)
	{
		Halves[Index] = FFloat16::FloatToHalfBits(Rows[Index]);
	}
	std::memcpy(Target, Halves, sizeof(Halves));
}

void FTroupeAnimationBuffer::GetMatrix(int64 Element, float (&OutRows)[FloatsPerMatrix]) const
{
	if (Element < 0 || Element >= NumMatrices)
	{
		std::memcpy(OutRows, IdentityRows, sizeof(OutRows));
		return;
	}
	const uint8* Source = Data.data() + Element * GetMatrixBytes();
	if (bHighPrecision)
	{
		std::memcpy(OutRows, Source, sizeof(OutRows));
		return;
	}
	uint16 Halves[FloatsPerMatrix];
	std::memcpy(Halves, Source, sizeof(Halves));
	for (int32 Index = 0; Index < FloatsPerMatrix; ++Index)
	{
		OutRows[Index] = FFloat16::HalfBitsToFloat(Halves[Index]);
	}
}

void FTroupeAnimationBuffer::InitRHI(FRHICommandListBase& RHICmdList)
{
	// No GPU buffer can be empty; users bind the placeholder view instead.
	if (Data.empty())
	{
		return;
	}
	Buffer = RHICreateBuffer(RHICmdList, {"FTroupeAnimationBuffer", static_cast<uint64>(Data.size()), 0, TableUsage}, Data.data());
	// The format must match what SetMatrix wrote: four full floats or four halves per texel, thus
	// three texels per matrix.
	const EPixelFormat Format = bHighPrecision ? EPixelFormat::PF_A32B32G32R32F : EPixelFormat::PF_FloatRGBA;
	View = RHICreateShaderResourceView(RHICmdList, Buffer, Format);
	UAV = RHICreateUnorderedAccessView(RHICmdList, Buffer, Format);
}

void FTroupeAnimationBuffer::ReleaseRHI()
{
	UAV.reset();
	View.reset();
	Buffer.reset();
}

bool FTroupeCurveBuffer::Init(int32 InCurveCount, int64 NumFrames)
{
	// The division is skipped for zero curves, which is a valid empty table. With 3 curves up to
	// 357,913,941 frames fit.
	if (InCurveCount < 0 || NumFrames < 0 || (InCurveCount > 0 && NumFrames > MaxBufferBytes / 2 / InCurveCount))
	{
		CurveCount = 0;
		Data.clear();
		return false;
	}
	CurveCount = InCurveCount;
	Data.assign(static_cast<size_t>(NumFrames * CurveCount), FFloat16::FloatToHalfBits(0.0f));
	return true;
}

void FTroupeCurveBuffer::SetValue(int64 Frame, int32 Curve, float Value)
{
	const int64 Element = Frame * CurveCount + Curve;
	// Curve is checked separately because the flat index alone would spill over: with 4 curves,
	// frame 2 and curve 4 give element 12, which is curve 0 of frame 3.
	if (Frame >= 0 && Curve >= 0 && Curve < CurveCount && Element < static_cast<int64>(Data.size()))
	{
		Data[static_cast<size_t>(Element)] = FFloat16::FloatToHalfBits(Value);
	}
}

float FTroupeCurveBuffer::GetValue(int64 Frame, int32 Curve) const
{
	const int64 Element = Frame * CurveCount + Curve;
	if (Frame >= 0 && Curve >= 0 && Curve < CurveCount && Element < static_cast<int64>(Data.size()))
	{
		return FFloat16::HalfBitsToFloat(Data[static_cast<size_t>(Element)]);
	}
	return 0.0f;
}

void FTroupeCurveBuffer::InitRHI(FRHICommandListBase& RHICmdList)
{
	// An empty table leaves the views null, and InitRenderData_RenderThread then binds the
	// placeholder.
	if (Data.empty())
	{
		return;
	}
	Buffer = RHICreateBuffer(RHICmdList, {"FTroupeCurveBuffer", static_cast<uint64>(GetSizeBytes()), 0, TableUsage}, Data.data());
	View = RHICreateShaderResourceView(RHICmdList, Buffer, EPixelFormat::PF_R16F);
	UAV = RHICreateUnorderedAccessView(RHICmdList, Buffer, EPixelFormat::PF_R16F);
}

void FTroupeCurveBuffer::ReleaseRHI()
{
	UAV.reset();
	View.reset();
	Buffer.reset();
}

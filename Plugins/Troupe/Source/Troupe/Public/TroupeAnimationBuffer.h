// The GPU tables of a baked animation collection: the animation buffer (one 3x4 skinning matrix per render bone
// per frame, 32- or 16-bit floats) and the curve buffer (16-bit curve values per frame). Baking fills the CPU
// arrays on the game thread; InitRHI, on the rendering side, creates the buffers and their typed views. Owned by
// the collection.
#pragma once

#include "CoreMinimal.h"
#include "GpuBufferView.h"
#include "RenderResource.h"

#include <vector>

class FTroupeAnimationBuffer : public FRenderResource
{
public:
	static constexpr int32 FloatsPerMatrix = 12;
	// Every matrix starts as the identity. False (and nothing allocated) when the table would not fit in memory
	// a GPU buffer can address (more than 2^31 - 1 bytes).
	bool Init(int64 InNumMatrices, bool bInHighPrecision);

	// Row r of the three rows is column r of the skinning matrix (translation in the fourth value).
	void SetMatrix(int64 Element, const float (&Rows)[FloatsPerMatrix]);
	void GetMatrix(int64 Element, float (&OutRows)[FloatsPerMatrix]) const;

	bool IsHighPrecision() const { return bHighPrecision; }
	int64 GetNumMatrices() const { return NumMatrices; }
	int64 GetMatrixBytes() const { return bHighPrecision ? 48 : 24; }
	int64 GetSizeBytes() const { return static_cast<int64>(Data.size()); }
	const std::vector<uint8>& GetData() const { return Data; }

	void InitRHI(FRHICommandListBase& RHICmdList) override;
	void ReleaseRHI() override;

	FBufferRHIRef Buffer;
	FShaderResourceViewRHIRef View;
	FUnorderedAccessViewRHIRef UAV;

private:
	std::vector<uint8> Data;
	int64 NumMatrices = 0;
	bool bHighPrecision = false;
};

class FTroupeCurveBuffer : public FRenderResource
{
public:
	// All values 0; false when it would not fit (as above). InCurveCount must be even.
	bool Init(int32 InCurveCount, int64 NumFrames);

	void SetValue(int64 Frame, int32 Curve, float Value);
	float GetValue(int64 Frame, int32 Curve) const;
	int32 GetCurveCount() const { return CurveCount; }
	int64 GetSizeBytes() const { return static_cast<int64>(Data.size() * sizeof(uint16)); }
	const std::vector<uint16>& GetData() const { return Data; }

	void InitRHI(FRHICommandListBase& RHICmdList) override;
	void ReleaseRHI() override;

	FBufferRHIRef Buffer;
	FShaderResourceViewRHIRef View;
	FUnorderedAccessViewRHIRef UAV;

private:
	std::vector<uint16> Data;
	int32 CurveCount = 0;
};

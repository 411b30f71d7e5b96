// Base of objects that own GPU resources: InitResource creates them (InitRHI), ReleaseResource frees them
// (ReleaseRHI). Both run on the rendering side (inside render commands, or inline while there is no render thread).
#pragma once

#include "CoreTypes.h"

class FRHICommandListBase;

class FRenderResource
{
public:
	virtual ~FRenderResource() = default;

	virtual void InitRHI(FRHICommandListBase& RHICmdList) {}
	virtual void ReleaseRHI() {}

	void InitResource(FRHICommandListBase& RHICmdList);
	void ReleaseResource();
	bool IsInitialized() const { return bInitialized; }

private:
	bool bInitialized = false;
};

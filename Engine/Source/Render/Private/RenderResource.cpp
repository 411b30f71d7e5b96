/*
 * Pairs InitRHI with ReleaseRHI through bInitialized, so a repeated init or release does nothing.
 */
#include "RenderResource.h"

void FRenderResource::InitResource(FRHICommandListBase& RHICmdList)
{
	if (!bInitialized)
	{
		InitRHI(RHICmdList);
		bInitialized = true;
	}
}

void FRenderResource::ReleaseResource()
{
	if (bInitialized)
	{
		ReleaseRHI();
		bInitialized = false;
	}
}

// The slot in which an RHI backend keeps its own object for a resource (a GL buffer name, texture, program...).
// Resources are backend-neutral and keep their CPU contents; the running backend creates its object on first use,
// on the rendering side, and drops it with the resource. Only the rendering side reads or writes the slot.
#pragma once

#include "CoreTypes.h"

#include <memory>

class FRHIBackendResource
{
public:
	virtual ~FRHIBackendResource() = default;
};

class FRHIBackendSlot
{
public:
	FRHIBackendResource* Get() const { return Resource.get(); }
	template <typename T>
	T* GetAs() const
	{
		return static_cast<T*>(Resource.get());
	}
	void Set(std::unique_ptr<FRHIBackendResource> InResource) { Resource = std::move(InResource); }
	void Reset() { Resource.reset(); }

private:
	std::unique_ptr<FRHIBackendResource> Resource;
};

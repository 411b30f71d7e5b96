/*
 * Passes named steps to one optional observer and mirrors its presence in an atomic flag, which
 * can be tested without touching the function object.
 */
#include "TroupeFrameTrace.h"

namespace
{
std::function<void(std::string_view)> GObserver; // game thread
}

namespace TroupeFrameTrace
{
namespace Private
{
std::atomic<bool> bHasObserver{false};

void Notify(std::string_view Step)
{
	if (GObserver)
	{
		GObserver(Step);
	}
}
} // namespace Private

void SetObserver(std::function<void(std::string_view Step)> Observer)
{
	GObserver = std::move(Observer);
	Private::bHasObserver.store(static_cast<bool>(GObserver));
}
} // namespace TroupeFrameTrace

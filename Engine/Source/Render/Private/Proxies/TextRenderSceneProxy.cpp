// The proxy of text render components. Text is only used for debug labels; this renderer draws no glyphs, so the
// proxy exists (the component has render state and bounds like any primitive) but is never relevant to a view.

#include "Components/TextRenderComponent.h"
#include "PrimitiveSceneProxy.h"
#include "PrimitiveSceneProxyFactory.h"

namespace
{
class FTextRenderSceneProxy final : public FPrimitiveSceneProxy
{
public:
	explicit FTextRenderSceneProxy(UTextRenderComponent& Component) : FPrimitiveSceneProxy(&Component), Text(Component.Text) {}

	size_t GetTypeHash() const override
	{
		static const char UniquePointer = 0;
		return reinterpret_cast<size_t>(&UniquePointer);
	}
	uint32 GetMemoryFootprint() const override { return static_cast<uint32>(sizeof(*this) + Text.capacity()); }
	FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const override
	{
		FPrimitiveViewRelevance Relevance;
		Relevance.bDrawRelevance = false;
		return Relevance;
	}

private:
	std::string Text;
};
} // namespace

REGISTER_SCENE_PROXY_MAKER(UTextRenderComponent, [](UPrimitiveComponent& Component) -> FPrimitiveSceneProxy* {
	return new FTextRenderSceneProxy(static_cast<UTextRenderComponent&>(Component));
});

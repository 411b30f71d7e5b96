// Scene-proxy makers for component classes whose own CreateSceneProxy makes none (the Engine module's mesh and
// text components live below this module, so their proxies are registered from here). The scene asks the component
// first, then the maker registered for its class or the nearest parent that has one. Registration at load time;
// lookups on the game thread.
#pragma once

#include "CoreMinimal.h"

#include <functional>

class FPrimitiveSceneProxy;
class UClass;
class UPrimitiveComponent;

class FPrimitiveSceneProxyFactory
{
public:
	using FMaker = std::function<FPrimitiveSceneProxy*(UPrimitiveComponent&)>;

	static void Register(UClass* ComponentClass, FMaker Maker);
	// The component's own proxy, else the registered maker's; null when neither makes one.
	static FPrimitiveSceneProxy* CreateSceneProxy(UPrimitiveComponent& Component);
};

namespace BwRenderPrivate
{
struct FProxyMakerRegistrar
{
	FProxyMakerRegistrar(UClass* (*GetClass)(), FPrimitiveSceneProxyFactory::FMaker Maker);
};
} // namespace BwRenderPrivate

// In one .cpp: the proxy maker of ComponentType, a callable FPrimitiveSceneProxy*(UPrimitiveComponent&).
#define REGISTER_SCENE_PROXY_MAKER(ComponentType, ...) \
	static ::BwRenderPrivate::FProxyMakerRegistrar GBwProxyMaker_##ComponentType(&ComponentType::StaticClass, __VA_ARGS__)

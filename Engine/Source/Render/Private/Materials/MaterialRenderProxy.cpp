/*
 * Turns material assets into data the render thread can use without touching the assets.
 * FMaterialRenderProxyCache collects parameter names along the parent chain, resolves their values
 * on the calling side and moves the finished data to the proxy in a render command. The proxy then
 * fills its uniform buffer and serves texture lookups from that data. A signature stored per cache
 * entry lets Refresh find materials that changed and refill their existing proxies, so edits reach
 * the renderer only when Refresh runs.
 */
#include "MaterialRenderProxy.h"

#include "Engine/Texture.h"
#include "Materials/Material.h"
#include "Materials/MaterialInstance.h"
#include "Misc/HashCombine.h"
#include "RenderCommands.h"
#include "TextureResource.h"

#include <algorithm>
#include <cstring>
#include <set>

IMPLEMENT_GLOBAL_SHADER_PARAMETER_STRUCT(FMaterialUniformShaderParameters, "Material");

namespace
{
// Bounds the walk up the Parent links, so a cycle among instances ends after 64 levels instead of
// looping forever.
constexpr int32 MaxParentDepth = 64;

// Parameter names defined anywhere along the chain (instance overrides and the material's defaults).
void CollectParameterNames(const UMaterialInterface& Material, std::set<std::string>& Textures, std::set<std::string>& Scalars,
	std::set<std::string>& Vectors)
{
	const UMaterialInterface* Level = &Material;
	for (int32 Depth = 0; Level != nullptr && Depth < MaxParentDepth; ++Depth)
	{
		if (const UMaterialInstance* Instance = Cast<UMaterialInstance>(Level))
		{
			// Only names are gathered here. A name set at several levels enters the set once, and
			// its value is resolved later through the material itself.
			for (const FTextureParameterValue& Value : Instance->TextureParameterValues)
			{
				Textures.insert(Value.ParameterName);
			}
			for (const FScalarParameterValue& Value : Instance->ScalarParameterValues)
			{
				Scalars.insert(Value.ParameterName);
			}
			for (const FVectorParameterValue& Value : Instance->VectorParameterValues)
			{
				Vectors.insert(Value.ParameterName);
			}
			Level = Instance->Parent;
			continue;
		}
		if (const UMaterial* Base = Cast<UMaterial>(Level))
		{
			for (const FTextureParameterValue& Value : Base->TextureParameterDefaults)
			{
				Textures.insert(Value.ParameterName);
			}
			for (const FScalarParameterValue& Value : Base->ScalarParameterDefaults)
			{
				Scalars.insert(Value.ParameterName);
			}
			for (const FVectorParameterValue& Value : Base->VectorParameterDefaults)
			{
				Vectors.insert(Value.ParameterName);
			}
		}
		// The chain ends at the first level that isn't an instance, normally the base material,
		// whose defaults have just been added.
		break;
	}
}

EMaterialBlend ToBlend(EBlendMode Mode)
{
	switch (Mode)
	{
	case BLEND_Opaque: return EMaterialBlend::Opaque;
	case BLEND_Masked: return EMaterialBlend::Masked;
	case BLEND_Translucent: return EMaterialBlend::Translucent;
	case BLEND_Additive: return EMaterialBlend::Additive;
	}
	// Reached only for a value outside the listed modes, which then draws as opaque.
	return EMaterialBlend::Opaque;
}
} // namespace

std::string FMaterialRenderProxy::GetShaderFile() const
{
	// The shading model name is the file name: DefaultLit gives
	// /Engine/Private/Materials/DefaultLit.glsl.
	return "/Engine/Private/Materials/" + Data.ShadingModel + ".glsl";
}

FTextureResource* FMaterialRenderProxy::FindTexture(const std::string& ParameterName) const
{
	for (const FTextureParameter& Parameter : Data.Textures)
	{
		if (Parameter.Name == ParameterName)
		{
			// The pointer is borrowed from Data, so it must not be kept past the next
			// SetRenderData_RenderThread, which may drop the last reference.
			return Parameter.Texture.get();
		}
	}
	return nullptr;
}

void FMaterialRenderProxy::SetRenderData_RenderThread(FRenderData InData)
{
	// Must come first, because the loops below and FindTexture read from Data.
	Data = std::move(InData);
	FMaterialUniformShaderParameters Parameters;
	for (const auto& [Name, Value] : Data.Vectors)
	{
		// BaseColor is the one vector copied to the uniform buffer; the others stay available in
		// Data only.
		if (Name == "BaseColor")
		{
			Parameters.BaseColor = FVector4f(Value.R, Value.G, Value.B, Value.A);
		}
	}
	// Full strength unless the material defines AtlasStrength, which is clamped to 0..1 below, so
	// 1.5 becomes 1.
	Parameters.Scalars.X = 1.0f;
	for (const auto& [Name, Value] : Data.Scalars)
	{
		if (Name == "OpacityMaskClipValue")
		{
			Parameters.OpacityMaskClip = Value;
		}
		else if (Name == "AtlasStrength")
		{
			Parameters.Scalars.X = std::clamp(Value, 0.0f, 1.0f);
		}
	}
	for (uint32 Slot = 0; Slot < std::size(TextureSlots); ++Slot)
	{
		FTextureResource* Texture = FindTexture(TextureSlots[Slot]);
		// A bit is set only if the slot's parameter exists and its texture already has an RHI
		// texture: slots 0 and 2 filled give 1 | 4 = 5. The mask is computed once here, so a
		// texture that becomes ready later counts only after the next SetRenderData_RenderThread.
		if (Texture && Texture->GetTextureRHI())
		{
			Parameters.TextureMask |= 1u << Slot;
		}
	}
	// Marked multi-frame because the buffer is rebuilt only when the render data changes and has
	// to last over the frames in between.
	UniformBuffer = TUniformBufferRef<FMaterialUniformShaderParameters>::CreateUniformBufferImmediate(Parameters,
		EUniformBufferUsage::UniformBuffer_MultiFrame)
						.GetRHIRef();
}

const FMaterialRenderProxy* FMaterialRenderProxy::GetDefaultSurface()
{
	// Built on first use and never deleted. The data is set directly instead of through a render
	// command, so the first call belongs on the render thread.
	static FMaterialRenderProxy* Default = []() {
		auto* Proxy = new FMaterialRenderProxy("DefaultSurface");
		Proxy->SetRenderData_RenderThread(FRenderData());
		return Proxy;
	}();
	return Default;
}

// ---- Cache ----

FMaterialRenderProxyCache& FMaterialRenderProxyCache::Get()
{
	// Never deleted, so its entries aren't torn down during static destruction at exit, when other
	// globals may be gone.
	static FMaterialRenderProxyCache* Cache = new FMaterialRenderProxyCache();
	return *Cache;
}

FMaterialRenderProxy::FRenderData FMaterialRenderProxyCache::BuildRenderData(const UMaterialInterface& Material)
{
	FMaterialRenderProxy::FRenderData Data;
	if (const UMaterial* Base = Material.GetMaterial())
	{
		// An empty name falls back to DefaultLit, because GetShaderFile needs a name to form its
		// path.
		Data.ShadingModel = Base->ShadingModelName.empty() ? std::string("DefaultLit") : Base->ShadingModelName;
		Data.Blend = ToBlend(Base->BlendMode);
		Data.bTwoSided = Base->TwoSided;
	}
	std::set<std::string> Textures;
	std::set<std::string> Scalars;
	std::set<std::string> Vectors;
	CollectParameterNames(Material, Textures, Scalars, Vectors);
	for (const std::string& Name : Textures)
	{
		UTexture* Texture = nullptr;
		// Names without a usable texture or resource are left out, so FindTexture returns null for
		// them, as it does for unknown names.
		if (Material.GetTextureParameterValue(Name, Texture) && Texture != nullptr)
		{
			// Requested before the proxy's own render command is queued, so any command this call
			// queues runs ahead of it.
			if (std::shared_ptr<FTextureResource> Resource = FTextureResourceCache::Get().FindOrCreate(Texture))
			{
				Data.Textures.push_back({Name, Resource});
			}
		}
	}
	for (const std::string& Name : Scalars)
	{
		float Value = 0.0f;
		if (Material.GetScalarParameterValue(Name, Value))
		{
			Data.Scalars.emplace_back(Name, Value);
		}
	}
	for (const std::string& Name : Vectors)
	{
		FLinearColor Value;
		if (Material.GetVectorParameterValue(Name, Value))
		{
			Data.Vectors.emplace_back(Name, Value);
		}
	}
	return Data;
}

uint64 FMaterialRenderProxyCache::ComputeSignature(const UMaterialInterface& Material)
{
	uint64 Signature = 0x9e3779b97f4a7c15ull;
	const UMaterialInterface* Level = &Material;
	for (int32 Depth = 0; Level != nullptr && Depth < MaxParentDepth; ++Depth)
	{
		// The address of each level is hashed along with its revision, so pointing an instance at
		// another parent changes the signature even if both parents have equal revisions.
		Signature = HashCombineFast(Signature, reinterpret_cast<uintptr_t>(Level));
		Signature = HashCombineFast(Signature, Level->GetParameterRevision());
		const UMaterialInstance* Instance = Cast<UMaterialInstance>(Level);
		// Texture values are hashed one by one below, while scalars and vectors count only through
		// GetParameterRevision.
		const std::vector<FTextureParameterValue>* TextureValues = nullptr;
		if (Instance)
		{
			TextureValues = &Instance->TextureParameterValues;
		}
		else if (const UMaterial* Base = Cast<UMaterial>(Level))
		{
			TextureValues = &Base->TextureParameterDefaults;
			Signature = HashCombineFast(Signature, std::hash<std::string>()(Base->ShadingModelName));
			// Packs both settings into one number without overlap: blend mode value 2 with two
			// sides gives 2 * 2 + 1 = 5, and with one side 4.
			Signature = HashCombineFast(Signature, static_cast<uint64>(Base->BlendMode) * 2 + (Base->TwoSided ? 1 : 0));
		}
		if (TextureValues)
		{
			for (const FTextureParameterValue& Value : *TextureValues)
			{
				// The pointer itself is hashed even if the texture is null or no longer valid;
				// only a valid one is dereferenced for its revision. That revision reveals a
				// change to the texture's resource that left the material untouched.
				Signature = HashCombineFast(Signature, reinterpret_cast<uintptr_t>(Value.ParameterValue));
				if (IsValid(Value.ParameterValue))
				{
					Signature = HashCombineFast(Signature, Value.ParameterValue->GetResourceRevision());
				}
			}
		}
		// A base material or any other kind of level has no parent to follow, so the loop stops
		// there.
		Level = Instance ? Instance->Parent : nullptr;
	}
	return Signature;
}

std::shared_ptr<FMaterialRenderProxy> FMaterialRenderProxyCache::FindOrCreate(const UMaterialInterface* Material)
{
	if (!IsValid(Material))
	{
		return nullptr;
	}
	auto Found = Entries.find(Material);
	// The key is a plain address, which a new material can reuse after the old one was destroyed.
	// The weak pointer check keeps the new one from receiving the old proxy. A hit isn't tested
	// for changes; that is left to Refresh.
	if (Found != Entries.end() && Found->second.Material.Get() == Material)
	{
		return Found->second.Proxy;
	}
	FEntry Entry;
	Entry.Material = const_cast<UMaterialInterface*>(Material);
	Entry.Signature = ComputeSignature(*Material);
	Entry.Proxy = std::make_shared<FMaterialRenderProxy>(Material->GetName());
	FMaterialRenderProxy::FRenderData Data = BuildRenderData(*Material);
	// The proxy is returned before its data arrives, so it should be read in render commands
	// queued after this one. The lambda is mutable so that the captured data can be moved out
	// instead of copied.
	ENQUEUE_RENDER_COMMAND(InitMaterialRenderProxy)
	([Proxy = Entry.Proxy, Data = std::move(Data)](
		 FRHICommandListImmediate&) mutable { Proxy->SetRenderData_RenderThread(std::move(Data)); });
	std::shared_ptr<FMaterialRenderProxy> Result = Entry.Proxy;
	// Replaces a stale entry at the same address, if any. Result was copied beforehand because the
	// move empties Entry.
	Entries[Material] = std::move(Entry);
	return Result;
}

void FMaterialRenderProxyCache::Refresh()
{
	for (auto It = Entries.begin(); It != Entries.end();)
	{
		UMaterialInterface* Material = It->second.Material.Get();
		if (Material == nullptr)
		{
			// Erasing yields the next iterator, which is why the loop header has no increment. The
			// proxy lives on while others still hold it.
			It = Entries.erase(It);
			continue;
		}
		const uint64 Signature = ComputeSignature(*Material);
		if (Signature != It->second.Signature)
		{
			It->second.Signature = Signature;
			FMaterialRenderProxy::FRenderData Data = BuildRenderData(*Material);
			// The same proxy object is refilled, so holders see the new data without another
			// lookup. The swap happens on the render thread, in order with the other queued
			// commands.
			ENQUEUE_RENDER_COMMAND(UpdateMaterialRenderProxy)
			([Proxy = It->second.Proxy, Data = std::move(Data)](
				 FRHICommandListImmediate&) mutable { Proxy->SetRenderData_RenderThread(std::move(Data)); });
		}
		++It;
	}
}

void FMaterialRenderProxyCache::Reset()
{
	// Proxies held elsewhere stay alive but are no longer refreshed; a later FindOrCreate makes
	// new ones.
	Entries.clear();
}

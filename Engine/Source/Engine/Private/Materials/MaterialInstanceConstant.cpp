/*
 * Loads material instances from JSON text and provides their editor-time parameter setters. The
 * registered loader parses the text, settles the parent first and then applies the instance's own
 * overrides through those setters. One parameter reader serves both an inline base material and
 * the instance, with callbacks deciding where each value is stored. A malformed value or a texture
 * that does not load makes the loader return false, and whatever was applied before that point
 * stays on the objects.
 */
#include "Materials/MaterialInstanceConstant.h"

#include "Dom/JsonObject.h"
#include "Engine/Texture.h"
#include "Materials/Material.h"
#include "Serialization/JsonSerializer.h"
#include "UObject/ObjectLoader.h"

IMPLEMENT_CLASS(UMaterialInstanceConstant);

UMaterialInstanceConstant::UMaterialInstanceConstant() = default;

void UMaterialInstanceConstant::SetTextureParameterValueEditorOnly(const std::string& ParameterName, UTexture* Value)
{
	SetTextureParameterValueInternal(ParameterName, Value);
}

void UMaterialInstanceConstant::SetScalarParameterValueEditorOnly(const std::string& ParameterName, float Value)
{
	SetScalarParameterValueInternal(ParameterName, Value);
}

void UMaterialInstanceConstant::SetVectorParameterValueEditorOnly(const std::string& ParameterName, const FLinearColor& Value)
{
	SetVectorParameterValueInternal(ParameterName, Value);
}

// Content format (Content/<path>.json):
//   {"Parent": "/Game/Path/MI_Other.MI_Other" | {"ShadingModel": "...", "BlendMode": "Opaque", "TwoSided": false,
//               "TextureParameters": {...}, "ScalarParameters": {...}, "VectorParameters": {...}},
//    "TextureParameters": {"Name": "/Game/Path/T_Tex.T_Tex"}, "ScalarParameters": {"Name": 1.0},
//    "VectorParameters": {"Name": [r, g, b, a]}}
// An inline parent is the base material, made inside the instance; a path names another instance asset.
namespace
{
// Accepts three or four numbers and writes Out only when all of them parse, so a failed read
// leaves the caller's colour alone.
bool ReadColor(const FJsonValue& Value, FLinearColor& Out)
{
	const FJsonArray* Parts = nullptr;
	if (!Value.TryGetArray(Parts) || !Parts || Parts->size() < 3 || Parts->size() > 4)
	{
		return false;
	}
	// Alpha starts at 1.0 and is overwritten only by a fourth entry: [1, 0.5, 0] gives (1, 0.5, 0,
	// 1).
	double Channels[4] = {0.0, 0.0, 0.0, 1.0};
	for (size_t Channel = 0; Channel < Parts->size(); ++Channel)
	{
		if (!(*Parts)[Channel] || !(*Parts)[Channel]->TryGetNumber(Channels[Channel]))
		{
			return false;
		}
	}
	Out = FLinearColor(static_cast<float>(Channels[0]), static_cast<float>(Channels[1]), static_cast<float>(Channels[2]),
		static_cast<float>(Channels[3]));
	return true;
}

// Each section is optional and is skipped when it cannot be read as an object. Sections run in the
// order textures, scalars, vectors, and the first bad entry ends the read after the earlier
// callbacks have already run.
template <typename TSetTexture, typename TSetScalar, typename TSetVector>
bool ReadParameters(const FJsonObject& Object, TSetTexture SetTexture, TSetScalar SetScalar, TSetVector SetVector)
{
	std::shared_ptr<FJsonObject> Textures;
	if (Object.TryGetObjectField("TextureParameters", Textures) && Textures)
	{
		for (const auto& [Name, Value] : Textures->Values)
		{
			std::string Path;
			if (!Value || !Value->TryGetString(Path))
			{
				return false;
			}
			// An unresolved path fails the whole read, so the callbacks receive only non-null
			// textures.
			UTexture* Texture = LoadObject<UTexture>(nullptr, Path);
			if (!Texture)
			{
				return false;
			}
			SetTexture(Name, Texture);
		}
	}
	std::shared_ptr<FJsonObject> Scalars;
	if (Object.TryGetObjectField("ScalarParameters", Scalars) && Scalars)
	{
		for (const auto& [Name, Value] : Scalars->Values)
		{
			double Number = 0.0;
			if (!Value || !Value->TryGetNumber(Number))
			{
				return false;
			}
			SetScalar(Name, static_cast<float>(Number));
		}
	}
	std::shared_ptr<FJsonObject> Vectors;
	if (Object.TryGetObjectField("VectorParameters", Vectors) && Vectors)
	{
		for (const auto& [Name, Value] : Vectors->Values)
		{
			FLinearColor Color;
			if (!Value || !ReadColor(*Value, Color))
			{
				return false;
			}
			SetVector(Name, Color);
		}
	}
	return true;
}

bool LoadBaseMaterial(UMaterial& Material, const FJsonObject& Object)
{
	Object.TryGetStringField("ShadingModel", Material.ShadingModelName);
	std::string Blend;
	// Without this field the material keeps the blend mode it was constructed with.
	if (Object.TryGetStringField("BlendMode", Blend))
	{
		if (Blend == "Opaque")
		{
			Material.BlendMode = BLEND_Opaque;
		}
		else if (Blend == "Masked")
		{
			Material.BlendMode = BLEND_Masked;
		}
		else if (Blend == "Translucent")
		{
			Material.BlendMode = BLEND_Translucent;
		}
		else if (Blend == "Additive")
		{
			Material.BlendMode = BLEND_Additive;
		}
		else
		{
			// An unknown name, including one in different letter case, fails the load instead of
			// falling back to a default.
			return false;
		}
	}
	Object.TryGetBoolField("TwoSided", Material.TwoSided);
	return ReadParameters(
		Object,
		[&](const std::string& Name, UTexture* Value) {
			// Entries are appended without looking for an existing name, which suits a newly made
			// material whose names come from the keys of one JSON object.
			Material.TextureParameterDefaults.push_back({Name, Value});
		},
		[&](const std::string& Name, float Value) {
			Material.ScalarParameterDefaults.push_back({Name, Value});
		},
		[&](const std::string& Name, const FLinearColor& Value) {
			Material.VectorParameterDefaults.push_back({Name, Value});
		});
}
} // namespace

REGISTER_ASSET_LOADER(UMaterialInstanceConstant, [](UMaterialInstanceConstant& Asset, const std::string& Text) -> bool {
	std::shared_ptr<FJsonObject> Root;
	if (!FJsonSerializer::Deserialize(Text, Root) || !Root)
	{
		return false;
	}
	std::string ParentPath;
	std::shared_ptr<FJsonObject> InlineParent;
	// A string is tried before an object, since the two forms of the field need different
	// handling: one loads another asset, the other builds a material here.
	if (Root->TryGetStringField("Parent", ParentPath))
	{
		Asset.Parent = LoadObject<UMaterialInterface>(nullptr, ParentPath);
	}
	else if (Root->TryGetObjectField("Parent", InlineParent) && InlineParent)
	{
		// The instance is the outer, which makes the base material a subobject of this asset.
		UMaterial* Base = NewObject<UMaterial>(&Asset, "BaseMaterial");
		if (!Base || !LoadBaseMaterial(*Base, *InlineParent))
		{
			return false;
		}
		Asset.Parent = Base;
	}
	// Catches a parent path that did not load as well as a parent given in neither form.
	if (!Asset.Parent)
	{
		return false;
	}
	// Overrides come last, when the parent is known to be set.
	return ReadParameters(
		*Root, [&](const std::string& Name, UTexture* Value) { Asset.SetTextureParameterValueEditorOnly(Name, Value); },
		[&](const std::string& Name, float Value) { Asset.SetScalarParameterValueEditorOnly(Name, Value); },
		[&](const std::string& Name, const FLinearColor& Value) { Asset.SetVectorParameterValueEditorOnly(Name, Value); });
});

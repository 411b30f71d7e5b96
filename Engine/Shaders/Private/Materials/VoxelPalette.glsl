// "VoxelPalette": the voxel chunks' material. The vertex colour carries (palette coordinate, face code, 0, 1) as
// raw bytes: red byte r is voxel type r + 1 (the palette coordinate is (type - 1) / 255), green byte g is face code
// g / 51 (0 the face that looks along the voxel's facing, 5 the opposite one, 1-4 the sides). The type's colour
// comes from "Palette" (256 x 1, one texel per type, given by the game); white without one. "TextureAtlas", when set, holds six square tiles in a row,
// one per face code, sampled with the face's UV and multiplied in with the weight "AtlasStrength" (Scalars.x).

uniform sampler2D Material_Palette;
uniform sampler2D Material_TextureAtlas;

FMaterialOutput GetMaterialOutput(FMaterialPixelInput In)
{
	int VoxelType = clamp(int(round(In.Color.r * 255.0)) + 1, 1, 255);
	int FaceCode = clamp(int(round(In.Color.g * 5.0)), 0, 5);
	vec3 Color = vec3(1.0);
	if ((MaterialUB.TextureMask & 4u) != 0u)
	{
		Color = texelFetch(Material_Palette, ivec2(VoxelType, 0), 0).rgb;
	}
	if ((MaterialUB.TextureMask & 2u) != 0u)
	{
		// Half a texel in from the tile's edges, so a face never samples its neighbour's tile.
		vec2 TileTexels = max(vec2(textureSize(Material_TextureAtlas, 0)) / vec2(6.0, 1.0), vec2(1.0));
		vec2 Inset = 0.5 / TileTexels;
		vec2 TileUV = clamp(In.UV0, Inset, vec2(1.0) - Inset);
		vec2 AtlasUV = vec2((float(FaceCode) + TileUV.x) / 6.0, TileUV.y);
		vec3 Atlas = texture(Material_TextureAtlas, AtlasUV).rgb;
		Color *= mix(vec3(1.0), Atlas, clamp(MaterialUB.Scalars.x, 0.0, 1.0));
	}
	FMaterialOutput Out;
	Out.BaseColor = Color;
	Out.Opacity = 1.0;
	Out.bUnlit = false;
	return Out;
}

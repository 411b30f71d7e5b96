// "DefaultLit": vertex colour (sRGB bytes) times the vector "BaseColor", times the texture "BaseColorTexture"
// when the material has one; lit.

uniform sampler2D Material_BaseColorTexture;

FMaterialOutput GetMaterialOutput(FMaterialPixelInput In)
{
	vec4 Color = vec4(SRGBToLinear(In.Color.rgb), In.Color.a) * MaterialUB.BaseColor;
	if ((MaterialUB.TextureMask & 1u) != 0u)
	{
		Color *= texture(Material_BaseColorTexture, In.UV0);
	}
	FMaterialOutput Out;
	Out.BaseColor = Color.rgb;
	Out.Opacity = Color.a;
	Out.bUnlit = false;
	return Out;
}

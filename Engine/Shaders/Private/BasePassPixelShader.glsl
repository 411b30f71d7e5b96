// The base pass's pixel stage: the material gives a colour, lit by the scene's directional lights that share a
// lighting channel with the primitive, plus a constant sky term.

in vec3 vWorldPosition;
in vec3 vWorldNormal;
in vec4 vColor;
in vec2 vUV0;

layout(location = 0) out vec4 OutColor;

vec3 ApplyLighting(vec3 BaseColor, vec3 Normal)
{
	vec3 Light = LightsUB.Ambient.rgb;
	uint Count = min(LightsUB.Counts.x, 4u);
	for (uint Index = 0u; Index < Count; ++Index)
	{
		if ((LightsUB.ChannelMask[Index] & PrimitiveUB.LightingChannelMask) == 0u)
		{
			continue;
		}
		float NdotL = max(dot(Normal, -LightsUB.Direction[Index].xyz), 0.0);
		Light += LightsUB.Color[Index].rgb * NdotL;
	}
	return BaseColor * Light;
}

void main()
{
	FMaterialPixelInput In;
	In.WorldPosition = vWorldPosition;
	// Vertex factories without normals hand over zeros; such pixels are lit as if they faced the light.
	float NormalLength = length(vWorldNormal);
	In.WorldNormal = NormalLength > 1e-6 ? vWorldNormal / NormalLength : vec3(0.0, 0.0, 1.0);
	if (!gl_FrontFacing)
	{
		In.WorldNormal = -In.WorldNormal;
	}
	In.Color = vColor;
	In.UV0 = vUV0;
	FMaterialOutput Material = GetMaterialOutput(In);
	vec3 Color = Material.bUnlit ? Material.BaseColor : ApplyLighting(Material.BaseColor, In.WorldNormal);
	OutColor = vec4(min(Color, vec3(1.0)), Material.Opacity);
}

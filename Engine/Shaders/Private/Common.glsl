// Blocks and helpers every base-pass program shares. Matrices arrive in FMatrix's row-vector layout (p * M), which
// GLSL reads transposed: M * v here is the C++ side's v * M.

layout(std140) uniform View
{
	mat4 WorldToClip;
	mat4 WorldToView;
	vec4 WorldCameraOrigin;
	vec4 ViewForward;
	vec4 ViewSizeAndInvSize;
	vec4 TimeAndProjection;
	vec4 SkyColor;
} ViewUB;

layout(std140) uniform Primitive
{
	mat4 LocalToWorld;
	mat4 WorldToLocal;
	vec4 ObjectWorldPositionAndRadius;
	uint LightingChannelMask;
	uint InstanceSceneDataOffset;
	uint NumInstanceSceneDataEntries;
	uint InstanceCustomDataCount;
	vec4 CustomPrimitiveData[4];
	uvec4 InstanceCustomDataOffset;
} PrimitiveUB;

layout(std140) uniform Lights
{
	vec4 Direction[4];
	vec4 Color[4];
	uvec4 ChannelMask;
	uvec4 Counts;
	vec4 Ambient;
} LightsUB;

layout(std140) uniform Material
{
	vec4 BaseColor;
	uint TextureMask;
	float OpacityMaskClip;
	float Unused0;
	float Unused1;
	vec4 Scalars;
} MaterialUB;

vec3 SRGBToLinear(vec3 Color)
{
	vec3 Low = Color / 12.92;
	vec3 High = pow((Color + 0.055) / 1.055, vec3(2.4));
	return mix(High, Low, lessThanEqual(Color, vec3(0.04045)));
}

// What a vertex factory hands the base pass.
struct FVertexFactoryOutput
{
	vec3 WorldPosition;
	vec3 WorldNormal;
	vec4 Color;
	vec2 UV0;
};

// What a material reads in the pixel shader, and what it gives back.
struct FMaterialPixelInput
{
	vec3 WorldPosition;
	vec3 WorldNormal;
	vec4 Color;
	vec2 UV0;
};

struct FMaterialOutput
{
	vec3 BaseColor;
	float Opacity;
	bool bUnlit;
};

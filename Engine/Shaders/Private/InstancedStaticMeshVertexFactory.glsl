// Static meshes drawn once per instance. Instances come from the scene's instance data when the draw culled them
// there (GPU scene), else from the component's own transform buffer, relative to the primitive.

#include "/Engine/Private/GPUScene.glsl"

layout(location = 0) in vec3 InPosition;
layout(location = 1) in vec3 InTangentX;
layout(location = 2) in vec4 InTangentZ;
layout(location = 5) in vec2 InTexCoord0;
layout(location = 13) in vec4 InColor;

layout(std140) uniform InstancedMeshVF
{
	uint NumInstances;
} InstancedMeshVFUB;

uniform samplerBuffer InstancedMeshVF_InstanceTransforms;

mat4 GetInstanceLocalToWorld()
{
	if (IsDrawingSceneInstances())
	{
		return GetSceneInstanceLocalToWorld(GetSceneInstanceIndex());
	}
	int Base = gl_InstanceID * 3;
	vec4 Row0 = texelFetch(InstancedMeshVF_InstanceTransforms, Base + 0);
	vec4 Row1 = texelFetch(InstancedMeshVF_InstanceTransforms, Base + 1);
	vec4 Row2 = texelFetch(InstancedMeshVF_InstanceTransforms, Base + 2);
	mat4 InstanceToPrimitive = transpose(mat4(Row0, Row1, Row2, vec4(0.0, 0.0, 0.0, 1.0)));
	return PrimitiveUB.LocalToWorld * InstanceToPrimitive;
}

FVertexFactoryOutput VertexFactoryGetOutput()
{
	mat4 LocalToWorld = GetInstanceLocalToWorld();
	FVertexFactoryOutput Out;
	Out.WorldPosition = (LocalToWorld * vec4(InPosition, 1.0)).xyz;
	Out.WorldNormal = normalize(transpose(inverse(mat3(LocalToWorld))) * InTangentZ.xyz);
	Out.Color = InColor;
	Out.UV0 = InTexCoord0;
	return Out;
}

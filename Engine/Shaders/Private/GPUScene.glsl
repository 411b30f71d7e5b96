// The scene's per-primitive instance data: every instance's world transform (three float4 rows) and its previous
// frame's one (the current one for primitives without previous transforms), its custom floats, and per draw the
// list of instances that survived the view's culling. Only the lookup of a draw's instance is vertex-stage code.

layout(std140) uniform InstanceCulling
{
	uint InstanceIdsOffset;
	uint bUseInstanceIds;
} InstanceCullingUB;

uniform usamplerBuffer GPUScene_InstanceIds;
uniform samplerBuffer GPUScene_InstanceTransforms;
uniform samplerBuffer GPUScene_PrevInstanceTransforms;
uniform samplerBuffer GPUScene_InstanceCustomData;

bool IsDrawingSceneInstances()
{
	return InstanceCullingUB.bUseInstanceIds != 0u;
}

#ifdef VERTEXSHADER
// The scene instance this draw instance stands for.
uint GetSceneInstanceIndex()
{
	return texelFetch(GPUScene_InstanceIds, int(InstanceCullingUB.InstanceIdsOffset + uint(gl_InstanceID))).r;
}
#endif

mat4 GetSceneInstanceLocalToWorld(uint SceneInstance)
{
	int Base = int(SceneInstance) * 3;
	vec4 Row0 = texelFetch(GPUScene_InstanceTransforms, Base + 0);
	vec4 Row1 = texelFetch(GPUScene_InstanceTransforms, Base + 1);
	vec4 Row2 = texelFetch(GPUScene_InstanceTransforms, Base + 2);
	return transpose(mat4(Row0, Row1, Row2, vec4(0.0, 0.0, 0.0, 1.0)));
}

mat4 GetSceneInstancePrevLocalToWorld(uint SceneInstance)
{
	int Base = int(SceneInstance) * 3;
	vec4 Row0 = texelFetch(GPUScene_PrevInstanceTransforms, Base + 0);
	vec4 Row1 = texelFetch(GPUScene_PrevInstanceTransforms, Base + 1);
	vec4 Row2 = texelFetch(GPUScene_PrevInstanceTransforms, Base + 2);
	return transpose(mat4(Row0, Row1, Row2, vec4(0.0, 0.0, 0.0, 1.0)));
}

float GetSceneInstanceCustomData(uint SceneInstance, uint FirstFloat, uint FloatsPerInstance, uint Index)
{
	if (Index >= FloatsPerInstance)
	{
		return 0.0;
	}
	uint Local = SceneInstance - PrimitiveUB.InstanceSceneDataOffset;
	return texelFetch(GPUScene_InstanceCustomData, int(FirstFloat + Local * FloatsPerInstance + Index)).r;
}

// Plain meshes: positions, tangents, UVs and colours per vertex, placed by the primitive's transform.

// The tangents arrive as floats (static meshes) or as normalised 2-10-10-10 integers (procedural mesh sections, the
// voxel chunks among them); either way the attributes read as floats in -1..1.
layout(location = 0) in vec3 InPosition;
layout(location = 1) in vec3 InTangentX;
layout(location = 2) in vec4 InTangentZ;
layout(location = 5) in vec2 InTexCoord0;
layout(location = 13) in vec4 InColor;

FVertexFactoryOutput VertexFactoryGetOutput()
{
	FVertexFactoryOutput Out;
	Out.WorldPosition = (PrimitiveUB.LocalToWorld * vec4(InPosition, 1.0)).xyz;
	// Normals go through the inverse transpose so non-uniform scale keeps them perpendicular.
	Out.WorldNormal = normalize(transpose(mat3(PrimitiveUB.WorldToLocal)) * InTangentZ.xyz);
	Out.Color = InColor;
	Out.UV0 = InTexCoord0;
	return Out;
}

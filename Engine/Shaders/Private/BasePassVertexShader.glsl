// The base pass's vertex stage: the vertex factory places the vertex, this projects it.

out vec3 vWorldPosition;
out vec3 vWorldNormal;
out vec4 vColor;
out vec2 vUV0;

void main()
{
	FVertexFactoryOutput Out = VertexFactoryGetOutput();
	vWorldPosition = Out.WorldPosition;
	vWorldNormal = Out.WorldNormal;
	vColor = Out.Color;
	vUV0 = Out.UV0;
	gl_Position = ViewUB.WorldToClip * vec4(Out.WorldPosition, 1.0);
	// Images are stored top row first, so every target is drawn upside down in GL's terms.
	gl_Position.y = -gl_Position.y;
}

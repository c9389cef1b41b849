// A shadow caster's depth from the light, placed by the object transform
// (texture coordinate sets 5 to 7) at the object's scale (set 4's x), as
// every other pass of the object places it. Depth leaves the vertex
// multiplied by w so that it stays linear after the division, as the
// lookups expect.
void main() {
    vec4 local = vec4(gl_Vertex.xyz * gl_MultiTexCoord4.x, 1.0);
    vec4 world = vec4(dot(gl_MultiTexCoord5, local), dot(gl_MultiTexCoord6, local), dot(gl_MultiTexCoord7, local), 1.0);
    vec4 clip = gl_ModelViewProjectionMatrix * world;
    gl_Position = vec4(clip.xy, clip.z * clip.w, clip.w);
}

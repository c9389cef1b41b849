// A shadow caster's depth from the light, placed by whichever placement
// source comes before this one. Depth leaves the vertex multiplied by w so
// that it stays linear after the division, as the lookups expect.
vec4 get_world_point();

void main() {
    vec4 clip = gl_ModelViewProjectionMatrix * get_world_point();
    gl_Position = vec4(clip.xy, clip.z * clip.w, clip.w);
}

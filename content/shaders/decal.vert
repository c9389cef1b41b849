// A decal, kept in its target's unscaled space and placed by the object
// transform, whose three columns arrive as texture coordinate sets 5 to 7,
// at the target's scale (set 4's x), so that it stays on the surface it was
// projected on. The decal fades over its fade time once its lifetime is
// over: decal_timing holds the seconds since the set's time base, the
// lifetime and the fade time; the decal's own spawn time arrives as texture
// coordinate set 1 and the place it lies on in its surface's lightmap as set
// 2 (zero for a quad).
uniform vec4 decal_timing;
varying vec2 texture_coordinates;
varying vec2 lightmap_coordinates;
varying float opacity;

void main() {
    vec4 local = vec4(gl_Vertex.xyz * gl_MultiTexCoord4.x, 1.0);
    vec4 world = vec4(dot(gl_MultiTexCoord5, local), dot(gl_MultiTexCoord6, local), dot(gl_MultiTexCoord7, local), 1.0);
    gl_Position = gl_ModelViewProjectionMatrix * world;
    texture_coordinates = gl_MultiTexCoord0.xy;
    lightmap_coordinates = gl_MultiTexCoord2.xy;
    float past_lifetime = decal_timing.x - gl_MultiTexCoord1.x - decal_timing.y;
    opacity = decal_timing.z > 0.0 ? clamp(1.0 - past_lifetime / decal_timing.z, 0.0, 1.0)
                                   : step(past_lifetime, 0.0);
}

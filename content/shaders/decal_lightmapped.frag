// A decal in the light baked into the surface it lies on: its texel times
// the lightmap of its sector, the decal material's fourth texture.
uniform sampler2D diffuse_texture;
uniform sampler2D lightmap_texture;
varying vec2 texture_coordinates;
varying vec2 lightmap_coordinates;
varying float opacity;

void main() {
    vec4 texel = texture2D(diffuse_texture, texture_coordinates);
    vec3 light = texture2D(lightmap_texture, lightmap_coordinates).rgb;
    gl_FragColor = vec4(texel.rgb * light, texel.a * opacity);
}

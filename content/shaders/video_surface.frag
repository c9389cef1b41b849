// A movie on a surface, unlit like a screen: texels hold Cb in red, Cr in
// green and Y' in alpha (studio range).
uniform sampler2D diffuse_texture;
varying vec2 texture_coordinates;

void main() {
    vec4 texel = texture2D(diffuse_texture, texture_coordinates) * 255.0;
    float luma = 1.164383 * (texel.a - 16.0);
    float blue = texel.r - 128.0;
    float red = texel.g - 128.0;
    vec3 colour = vec3(luma + 1.596027 * red, luma - 0.391762 * blue - 0.812968 * red, luma + 2.017232 * blue);
    gl_FragColor = vec4(clamp(colour / 255.0, 0.0, 1.0), 1.0);
}

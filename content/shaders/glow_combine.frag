// The blurred glow, added onto the frame by the blending.
uniform sampler2D tap_1;

void main() {
    gl_FragColor = vec4(texture2D(tap_1, gl_TexCoord[1].xy).rgb, 1.0);
}

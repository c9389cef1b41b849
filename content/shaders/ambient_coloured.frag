// The base pass of a lit vertex-coloured surface: its colour under the
// ambient light only; each light's pass adds its own share over it.
uniform vec4 ambient_color;

void main() {
    gl_FragColor = gl_Color * ambient_color;
}

// A light pass over a vertex-coloured surface: the light times the colour.
// [facing] surface: writes the light times a finite colour, nothing else.
vec3 get_light_colour();

void main() {
    gl_FragColor = vec4(get_light_colour() * gl_Color.rgb, 1.0);
}

// A vertex-coloured surface's base and depth passes, placed by whichever
// placement source comes before this one (rigid or skinned).
vec4 get_world_point();

void main() {
    gl_Position = gl_ModelViewProjectionMatrix * get_world_point();
    gl_FrontColor = gl_Color;
}

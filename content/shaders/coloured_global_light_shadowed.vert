// The global light's pass with its shadow over a vertex-coloured surface,
// placed by whichever placement source comes before this one: the world
// point goes on to the pixel, which finds its cascade.
// [facing] passes: the world normal goes on to the pixel unchanged.
varying vec3 world_position;
varying vec3 normal;
vec4 get_world_point();
vec3 get_world_normal();

void main() {
    vec4 world = get_world_point();
    gl_Position = gl_ModelViewProjectionMatrix * world;
    world_position = world.xyz;
    normal = get_world_normal();
    gl_FrontColor = gl_Color;
}

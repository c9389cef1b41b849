// A directional light's pass (and the global light's without its shadow)
// over a vertex-coloured surface, placed by whichever placement source comes
// before this one. Vertex vector 0 is the direction towards the light.
// [facing] passes: the world normal goes on to the pixel unchanged.
uniform vec4 directional_light_parameters_vertex[1];
varying vec3 normal;
varying vec3 towards_light;
vec4 get_world_point();
vec3 get_world_normal();

void main() {
    gl_Position = gl_ModelViewProjectionMatrix * get_world_point();
    towards_light = directional_light_parameters_vertex[0].xyz;
    normal = get_world_normal();
    gl_FrontColor = gl_Color;
}

// A point light's pass over a vertex-coloured surface, placed by whichever
// placement source comes before this one. Vertex vector 0 is the light's
// position.
uniform vec4 point_light_parameters_vertex[1];
varying vec3 to_light;
varying vec3 normal;
vec4 get_world_point();
vec3 get_world_normal();

void main() {
    vec4 world = get_world_point();
    gl_Position = gl_ModelViewProjectionMatrix * world;
    to_light = point_light_parameters_vertex[0].xyz - world.xyz;
    normal = get_world_normal();
    gl_FrontColor = gl_Color;
}

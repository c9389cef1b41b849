// A spot light's pass over a vertex-coloured surface, placed by whichever
// placement source comes before this one. Vertex vector 0 is the light's
// position, 1 to 4 its texture matrix, whose rows give the light-space
// (s, t, -, q) of a point.
uniform vec4 spot_light_parameters_vertex[5];
varying vec3 to_light;
varying vec4 light_space;
varying vec3 normal;
vec4 get_world_point();
vec3 get_world_normal();

void main() {
    vec4 world = get_world_point();
    gl_Position = gl_ModelViewProjectionMatrix * world;
    to_light = spot_light_parameters_vertex[0].xyz - world.xyz;
    light_space = vec4(dot(spot_light_parameters_vertex[1], world), dot(spot_light_parameters_vertex[2], world),
                       dot(spot_light_parameters_vertex[3], world), dot(spot_light_parameters_vertex[4], world));
    normal = get_world_normal();
    gl_FrontColor = gl_Color;
}

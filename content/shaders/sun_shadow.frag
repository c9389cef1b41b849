// The sun's shadow over a point: 1 where no cascade's map holds anything
// nearer the light, else the map's depth compare. Pixel vector 0's w is the
// cascade slots in use; from vector 4, three rows per cascade give the
// point's (s, t, depth) in the cascade's quadrant of the map on unit 15. The
// first cascade whose box holds the point is the finest that does.
// [facing] helper: adds nothing to the colour.
uniform vec4 sun_parameters_pixel[16];
uniform sampler2DShadow shadow_map;
varying vec3 world_position;

// In the cascade box's depth, 0 at the light's side and 1 at the far side.
const float shadow_depth_bias = 0.004;

// The map is read once, after the loop has chosen the cascade: a software
// rasteriser runs every branch for all its pixels at once, so a read inside
// the loop would cost one per cascade. A pixel leaves the loop at its
// cascade, and the loop ends once every pixel run with it has: near pixels,
// most of the screen, search one cascade rather than all of them.
float get_shadow_light() {
    vec4 world = vec4(world_position, 1.0);
    vec3 chosen = vec3(0.0);
    bool found = false;
    // Vector 0's w: the slots up to the last that holds a cascade, so that
    // a map of one cascade is not searched four times on every pixel.
    int slots = int(sun_parameters_pixel[0].w);
    for (int cascade = 0; cascade < slots; ++cascade) {
        vec4 s_row = sun_parameters_pixel[4 + 3 * cascade];
        vec4 t_row = sun_parameters_pixel[5 + 3 * cascade];
        vec4 depth_row = sun_parameters_pixel[6 + 3 * cascade];
        vec3 map = vec3(dot(s_row, world), dot(t_row, world), dot(depth_row, world));
        // A slot without a cascade has a zero matrix.
        bool present = dot(abs(s_row), vec4(1.0)) > 0.0;
        if (present && map.x >= 0.0 && map.x <= 1.0 && map.y >= 0.0 && map.y <= 1.0 && map.z <= 1.0) {
            vec2 quadrant = vec2(mod(float(cascade), 2.0), floor(float(cascade) / 2.0));
            chosen = vec3((map.xy + quadrant) * 0.5, map.z - shadow_depth_bias);
            found = true;
            break;
        }
    }
    float lit = shadow2D(shadow_map, chosen).r;
    return found ? lit : 1.0;
}

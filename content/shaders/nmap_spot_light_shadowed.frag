// The spot light's pass over its shadow map on a normal-mapped surface: as
// the plain normal-mapped spot light, but dark where the map's depth is
// nearer the light than the point. Pixel vector 0 is (colour, 1 / range),
// 1 the light's tile in the map (x, y, width, height), 2 holds the shadow
// fade in z; the map is compared in depth on unit 15, and the gobo on unit
// 14 lets through its alpha (all of it without a gobo).
// [confined] light: 0 past the range, outside the cone and behind the light.
uniform vec4 spot_light_parameters_pixel[3];
uniform sampler2DShadow shadow_map;
uniform sampler2D projected_texture;
varying vec3 to_light;
varying vec4 light_space;
vec3 get_surface_normal();

// In the spot light's linear depth, 0 at near and 1 at far: keeps a lit
// surface from shadowing itself. The map holds the surface's own depth, not
// its bumps, so the mapped normal needs no more than the flat one.
const float shadow_depth_bias = 0.004;

float get_shadow_light() {
    vec4 tile = spot_light_parameters_pixel[1];
    vec2 in_tile = clamp(light_space.xy / max(light_space.w, 0.0001), 0.0, 1.0);
    float lit = shadow2D(shadow_map, vec3(tile.xy + in_tile * tile.zw, light_space.z - shadow_depth_bias)).r;
    return mix(1.0, lit, clamp(spot_light_parameters_pixel[2].z, 0.0, 1.0));
}

vec3 get_light_colour() {
    float light_distance = length(to_light);
    float falloff = clamp(1.0 - light_distance * spot_light_parameters_pixel[0].w, 0.0, 1.0);
    float cosine = max(dot(get_surface_normal(), to_light / max(light_distance, 0.0001)), 0.0);
    vec2 centred = light_space.xy * 2.0 - light_space.w;
    float inside = light_space.w > 0.0 && dot(centred, centred) <= light_space.w * light_space.w ? 1.0 : 0.0;
    float passed = texture2DProj(projected_texture, light_space.xyw).a;
    return spot_light_parameters_pixel[0].rgb * (falloff * cosine * inside * get_shadow_light() * passed);
}

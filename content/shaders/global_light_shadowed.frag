// Added over the base pass: the global light's colour x intensity times the
// cosine to it, darkened by its shadow strength where a cascade's map holds
// something nearer the light. Pixel vector 0 is the light's direction, 1
// (colour, shadow strength). Comes after the sun's shadow search, which
// declares the light's vectors.
// [facing] light: the colour is the cosine clamped at 0 times finite factors.
varying vec3 normal;

vec3 get_light_colour() {
    float cosine = max(dot(normalize(normal), normalize(-sun_parameters_pixel[0].xyz)), 0.0);
    float shadow = mix(1.0, get_shadow_light(), clamp(sun_parameters_pixel[1].w, 0.0, 1.0));
    return sun_parameters_pixel[1].rgb * (cosine * shadow);
}

// The global light's pass with its shadow over a normal-mapped surface:
// the world point goes on to the pixel, which finds its cascade.
varying vec3 world_position;
vec4 place_surface();

void main() {
    world_position = place_surface().xyz;
}

// A world sprite's quad from the quad batcher: the corner stream's bytes
// (0 or 255 each way, normalised, from the lower left corner) give the
// texture coordinates, upside down since images are stored top row first;
// the vertex colour carries the sprite's colour and faded alpha.
attribute vec4 corner;
varying vec2 texture_coordinates;

void main() {
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
    texture_coordinates = vec2(corner.x, 1.0 - corner.y);
}

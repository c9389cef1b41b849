// Movie frames: position and texture coordinates as given.
varying vec2 texture_coordinates;

void main() {
    gl_Position = ftransform();
    texture_coordinates = gl_MultiTexCoord0.xy;
}

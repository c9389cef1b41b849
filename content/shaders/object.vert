// Textured and tinted by the vertex colour, placed by the object transform:
// its three columns arrive as texture coordinate sets 5 to 7, the object's
// uniform scale as set 4's x.
varying vec2 texture_coordinates;

void main() {
    vec4 local = vec4(gl_Vertex.xyz * gl_MultiTexCoord4.x, 1.0);
    vec4 world = vec4(dot(gl_MultiTexCoord5, local), dot(gl_MultiTexCoord6, local), dot(gl_MultiTexCoord7, local), 1.0);
    gl_Position = gl_ModelViewProjectionMatrix * world;
    gl_FrontColor = gl_Color;
    texture_coordinates = gl_MultiTexCoord0.xy;
}

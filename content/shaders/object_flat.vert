// Flat colour, placed by the object transform: its three columns arrive as
// texture coordinate sets 5 to 7, the owner's scale as set 4's x. For
// geometry kept in its owner's unscaled space, such as decals on a visual or
// a sector.
void main() {
    vec4 local = vec4(gl_Vertex.xyz * gl_MultiTexCoord4.x, 1.0);
    vec4 world = vec4(dot(gl_MultiTexCoord5, local), dot(gl_MultiTexCoord6, local), dot(gl_MultiTexCoord7, local), 1.0);
    gl_Position = gl_ModelViewProjectionMatrix * world;
}

// A surface's own fog pass, placed by the object transform (texture
// coordinate sets 5 to 7) at the object's scale (set 4's x): its offset from the eye (common vertex vector 0)
// goes on to the pixel, which takes its length there, since a length does
// not interpolate across a triangle.
uniform vec4 common_vertex_parameters[8];
varying vec3 eye_offset;

void main() {
    vec4 local = vec4(gl_Vertex.xyz * gl_MultiTexCoord4.x, 1.0);
    vec4 world = vec4(dot(gl_MultiTexCoord5, local), dot(gl_MultiTexCoord6, local), dot(gl_MultiTexCoord7, local), 1.0);
    gl_Position = gl_ModelViewProjectionMatrix * world;
    eye_offset = world.xyz - common_vertex_parameters[0].xyz;
}

// The global light's pass with its shadow, placed by the object transform
// (texture coordinate sets 5 to 7) at the object's scale (set 4's x): the
// world point goes on to the pixel, which finds its cascade.
// [facing] rigid: the normal is the placement's rotation of gl_Normal, interpolated as it is.
varying vec3 world_position;
varying vec3 normal;

void main() {
    vec4 local = vec4(gl_Vertex.xyz * gl_MultiTexCoord4.x, 1.0);
    vec4 world = vec4(dot(gl_MultiTexCoord5, local), dot(gl_MultiTexCoord6, local), dot(gl_MultiTexCoord7, local), 1.0);
    gl_Position = gl_ModelViewProjectionMatrix * world;
    world_position = world.xyz;
    normal = vec3(dot(gl_MultiTexCoord5.xyz, gl_Normal), dot(gl_MultiTexCoord6.xyz, gl_Normal),
                  dot(gl_MultiTexCoord7.xyz, gl_Normal));
    gl_TexCoord[0] = gl_MultiTexCoord0;
}

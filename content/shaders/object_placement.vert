// A rigid vertex placed by the object transform: its three columns arrive
// as texture coordinate sets 5 to 7, the object's uniform scale as set 4's x.
// [facing] rigid: the normal is the placement's rotation of gl_Normal.
vec4 get_world_point() {
    vec4 local = vec4(gl_Vertex.xyz * gl_MultiTexCoord4.x, 1.0);
    return vec4(dot(gl_MultiTexCoord5, local), dot(gl_MultiTexCoord6, local), dot(gl_MultiTexCoord7, local), 1.0);
}

vec3 get_world_normal() {
    return vec3(dot(gl_MultiTexCoord5.xyz, gl_Normal), dot(gl_MultiTexCoord6.xyz, gl_Normal),
                dot(gl_MultiTexCoord7.xyz, gl_Normal));
}

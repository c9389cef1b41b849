// A skinned vertex, posed and then placed by the object transform (texture
// coordinate sets 5 to 7): up to four palette entries per vertex, their
// weights in texture coordinate set 1 and their numbers in set 2. Each entry
// is three rows of its 3 x 4 skinning matrix. Every pass of a skinned
// surface poses its vertices alike, so depth, shadow and light passes meet
// the same surface.
uniform vec4 skinning_matrices[96];

// A point (w 1) or a direction (w 0) through one palette entry.
vec3 skin(float entry, vec4 value) {
    int row = int(entry) * 3;
    return vec3(dot(skinning_matrices[row], value), dot(skinning_matrices[row + 1], value),
                dot(skinning_matrices[row + 2], value));
}

vec3 pose(vec4 value) {
    vec4 weights = gl_MultiTexCoord1;
    vec4 entries = gl_MultiTexCoord2;
    return weights.x * skin(entries.x, value) + weights.y * skin(entries.y, value) +
           weights.z * skin(entries.z, value) + weights.w * skin(entries.w, value);
}

vec4 get_world_point() {
    vec4 posed = vec4(pose(vec4(gl_Vertex.xyz, 1.0)), 1.0);
    return vec4(dot(gl_MultiTexCoord5, posed), dot(gl_MultiTexCoord6, posed), dot(gl_MultiTexCoord7, posed), 1.0);
}

vec3 get_world_normal() {
    vec3 posed = pose(vec4(gl_Normal, 0.0));
    return vec3(dot(gl_MultiTexCoord5.xyz, posed), dot(gl_MultiTexCoord6.xyz, posed),
                dot(gl_MultiTexCoord7.xyz, posed));
}

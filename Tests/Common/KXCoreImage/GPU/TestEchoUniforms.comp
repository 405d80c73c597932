#version 450

// Writes every number of its uniforms into one row, in the order of their declaration and column by column.

layout(local_size_x = 1) in;

layout(std140, binding = 0) uniform Everything {
    bool flag;
    int whole;
    float scalar;
    vec2 pair;
    vec2 point;
    vec3 triple;
    float afterTriple;
    vec4 quad;
    mat2 two;
    mat2 twoTransposed;
    mat2 affine;
    mat3 three;
    mat3 threeTransposed;
    mat4 four;
    mat4 fourTransposed;
    float floats[3];
    int ints[2];
    vec2 points[2];
    vec4 quads[2];
} u;

layout(binding = 1, r32f) writeonly uniform image2D row;

int next = 0;

void put(float v) { imageStore(row, ivec2(next++, 0), vec4(v)); }
void put(vec2 v) { put(v.x); put(v.y); }
void put(vec3 v) { put(v.xy); put(v.z); }
void put(vec4 v) { put(v.xy); put(v.zw); }
void put(mat2 m) { put(m[0]); put(m[1]); }
void put(mat3 m) { put(m[0]); put(m[1]); put(m[2]); }
void put(mat4 m) { put(m[0]); put(m[1]); put(m[2]); put(m[3]); }

void main()
{
    put(float(u.flag)); put(float(u.whole)); put(u.scalar);
    put(u.pair); put(u.point); put(u.triple); put(u.afterTriple); put(u.quad);
    put(u.two); put(u.twoTransposed); put(u.affine);
    put(u.three); put(u.threeTransposed); put(u.four); put(u.fourTransposed);
    put(u.floats[0]); put(u.floats[1]); put(u.floats[2]);
    put(float(u.ints[0])); put(float(u.ints[1]));
    put(u.points[0]); put(u.points[1]); put(u.quads[0]); put(u.quads[1]);
}

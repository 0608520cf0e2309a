#version 450

layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;

layout(push_constant) uniform RasterPushConstant_ {
    mat4 transfo;
    vec2 scale;
} pushConstant;

layout(location = 0) out vec2 out_uv;

void main()
{
    vec4 pos = pushConstant.transfo * vec4(pushConstant.scale * in_position, 0.0, 1.0);
    gl_Position = pos;
    out_uv = in_uv;
}

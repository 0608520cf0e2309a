#version 450

layout(location = 0) in vec2 in_uv;
layout(set = 0, binding = 0) uniform sampler2D in_sampledTexture;
layout(location = 0) out vec4 out_color;

// An overlay layer: premultiplied RGBA, blended over what is drawn below it.
void main()
{
    out_color = texture(in_sampledTexture, in_uv);
}

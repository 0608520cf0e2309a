#version 450
#extension GL_GOOGLE_include_directive : require

layout(location = 0) in vec2 in_uv;
layout(set = 0, binding = 0) uniform sampler2D in_sampledTexture;
layout(location = 0) out vec4 out_color;

#include "ZebraStripes.glsl"

// A single-channel image is shown grey: its one channel in red, green and blue.
void main()
{
    vec4 texSample = texture(in_sampledTexture, in_uv);
    out_color = vec4(applyZebras(vec3(texSample.r)), 1.0);
}

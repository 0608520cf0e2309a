// Zebra stripes over the displayed signal; included by the image fragment shaders.
// zebra.x: the level at or above which stripes show (0 for none); zebra.y, zebra.z: the band's low and high
// edges (the band is off when y >= z); zebra.w: stripe period in drawable pixels.
layout(push_constant) uniform ZebraPushConstant_ {
    layout(offset = 80) vec4 zebra;
} zebraPush;

vec3 applyZebras(vec3 shown)
{
    float period = max(zebraPush.zebra.w, 2.0);
    bool stripe = mod(gl_FragCoord.x + gl_FragCoord.y, period) < period * 0.5;
    if (!stripe) {
        return shown;
    }
    // Rec.709 luma of the display code, as the CPU reference computes it.
    float luma = dot(shown, vec3(0.2126, 0.7152, 0.0722));
    if (zebraPush.zebra.x > 0.0 && luma >= zebraPush.zebra.x) {
        return vec3(0.0);
    }
    if (zebraPush.zebra.y < zebraPush.zebra.z && luma >= zebraPush.zebra.y && luma <= zebraPush.zebra.z) {
        return vec3(1.0);
    }
    return shown;
}

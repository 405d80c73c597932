// Converts rows of 8- or 16-bit unsigned pixels to floats, one invocation for each pixel. The including kernel defines
// TARGET_FORMAT, and CHANNELS unless their number comes in the uniform `sourceChannels`.

layout(local_size_x = 16, local_size_y = 16) in;

layout(std140, binding = 0) uniform UploadConversionParams {
    int sourceWidth;
    int sourceHeight;
    int sourceRowStrideWords;
    int sourceDepth;
#ifndef CHANNELS
    int sourceChannels;
#define CHANNELS ubo.sourceChannels
#endif
    float conversion;
    int firstTargetRow;
} ubo;

layout(std430, binding = 1) readonly buffer SourcePixels {
    uint values[];
} sourcePixels;

layout(binding = 2, TARGET_FORMAT) writeonly uniform image2D outputImage;

// The sample at `index` of a row. Rows start on a word, so no sample lies across two.
float readSample(uint row, uint index)
{
    uint bit = index * uint(ubo.sourceDepth);
    uint word = sourcePixels.values[row * uint(ubo.sourceRowStrideWords) + bit / 32u];
    return float(bitfieldExtract(word, int(bit % 32u), ubo.sourceDepth)) * ubo.conversion;
}

void main()
{
    uvec2 position = gl_GlobalInvocationID.xy;
    if (position.x >= uint(ubo.sourceWidth) || position.y >= uint(ubo.sourceHeight))
        return;

    vec4 color = vec4(1.0);
    for (int channel = 0; channel < 4; ++channel) {
        if (channel < CHANNELS)
            color[channel] = readSample(position.y, position.x * uint(CHANNELS) + uint(channel));
    }
    imageStore(outputImage, ivec2(position) + ivec2(0, ubo.firstTargetRow), color);
}

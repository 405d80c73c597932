// What the PatchMatch kernels share: the work group shape, the position hash and the patch distance.
// Every kernel handles one pixel per invocation in 8 x 8 groups; the host dispatches ceil(size / 8) groups.

#define PM_GROUP layout(local_size_x = 8, local_size_y = 8) in

// The distance of one pixel pair that cannot be compared: 3 x 255 x 255.
const uint kPMUncomparable = 195075u;
const int kPMRadius = 3;
const int kPMNoMatch = 65535;

// A position hash: the same inputs give the same numbers in every run. The number is mixed through all its bits, so
// that the two numbers drawn for one pixel (2n and 2n + 1) and those of neighbouring pixels are unrelated; a plain
// multiplication would put the second number a constant away from the first, and a random search would only ever try
// offsets along two diagonals.
int pmRand(uint n)
{
    n = (n ^ (n >> 16)) * 0x7FEB352Du;
    n = (n ^ (n >> 15)) * 0x846CA68Bu;
    return int((n ^ (n >> 16)) & 2147483647u);
}

// Mixes the number of a pass into a position's number, so that each pass draws other random offsets.
uint pmMix(uint n, uint pass)
{
    return n + pass * 0x9E3779B9u;
}

bool pmInside(ivec2 p, ivec2 size)
{
    return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y;
}

#ifdef PM_PATCH_IMAGES
// The normalised sum of squared differences between the source patch centred at `s` and the target patch at `t`,
// 0 to 65535. Rows and pixels outside either image, and hole pixels, count as the worst difference.
int pmDistance(ivec2 s, ivec2 t)
{
    const ivec2 sourceSize = imageSize(source_image);
    const ivec2 targetSize = imageSize(target_image);
    uint sum = 0u;
    uint count = 0u;
    for (int dy = -kPMRadius; dy <= kPMRadius; ++dy) {
        const int sy = s.y + dy;
        const int ty = t.y + dy;
        if (sy < 0 || sy >= sourceSize.y || ty < 0 || ty >= targetSize.y) {
            sum += kPMUncomparable * uint(2 * kPMRadius + 1);
            count += uint(2 * kPMRadius + 1);
            continue;
        }
        for (int dx = -kPMRadius; dx <= kPMRadius; ++dx) {
            count += 1u;
            const ivec2 sp = ivec2(s.x + dx, sy);
            const ivec2 tp = ivec2(t.x + dx, ty);
            if (sp.x < 0 || sp.x >= sourceSize.x || tp.x < 0 || tp.x >= targetSize.x
                || imageLoad(source_mask, sp).r != 0u || imageLoad(target_mask, tp).r != 0u) {
                sum += kPMUncomparable;
                continue;
            }
            const ivec3 difference = ivec3(imageLoad(source_image, sp).rgb) - ivec3(imageLoad(target_image, tp).rgb);
            sum += uint(dot(difference, difference));
        }
    }
    const float distance = float(sum) * 65535.0 / float(count * kPMUncomparable);
    return distance >= 0.0 && distance <= 65535.0 ? int(distance) : kPMNoMatch;
}

// Tries random positions until one can be compared, and returns the last one tried with its distance.
ivec3 pmRandomMatch(ivec2 position, ivec2 fieldSize, ivec2 targetSize, int maxRetry, ivec3 entry)
{
    for (int t = 0; t < maxRetry; ++t) {
        const uint n = uint(position.y * fieldSize.x + position.x + t);
        const int row = pmRand(2u * n) % targetSize.y;
        const int column = pmRand(2u * n + 1u) % targetSize.x;
        entry = ivec3(row, column, pmDistance(position, ivec2(column, row)));
        if (entry.z < kPMNoMatch)
            break;
    }
    return entry;
}
#endif

// Fixed-point vote accumulation. Each channel of a pixel is a signed 64-bit sum in two's complement, held in two
// 32-bit words, low then high, so that every addition is exact and none is lost between invocations: weights are scaled
// by 2^16 and colours by their integer range (a reference's half floats by 65535, which carries the values beyond 0..1
// and below 0 as they are). A vote image for a grid of W x H pixels with C channels holds the words side by side and
// the channels one plane below the other (2 W x C H), or, where that would be too tall, the channels side by side and
// the words one below the other (C W x 2 H). The image's size tells which.
const float kPMWeightScale = 65536.0;

// The texel of the low word of channel c at `pixel`, and the step to its high word.
ivec4 pmVoteTexel(ivec2 voteSize, ivec2 grid, int channels, ivec2 pixel, int c)
{
    if (voteSize == ivec2(2 * grid.x, channels * grid.y))
        return ivec4(2 * pixel.x, pixel.y + c * grid.y, 1, 0);
    return ivec4(pixel.x + c * grid.x, 2 * pixel.y, 0, 1);
}

// The 64-bit vote (low word, high word) of a signed value times a weight. A magnitude of up to 65535 x 65535 (the
// largest half float in fixed point) times a weight of up to 2^16 needs 48 bits.
uvec2 pmSignedVote(float value, uint weight)
{
    const uint magnitude = uint(min(abs(value), 65504.0) * 65535.0 + 0.5);
    uint high = 0u;
    uint low = 0u;
    umulExtended(magnitude, weight, high, low);
    if (value < 0.0 && (low | high) != 0u) {
        low = ~low + 1u;
        high = ~high + (low == 0u ? 1u : 0u);
    }
    return uvec2(low, high);
}

// A vote add is a 64-bit add: the low words' carry goes to the high word with the value's own high word.
#define PM_DEFINE_VOTE_ADD(votes)                                                                                      \
    void votes##Add64(ivec2 grid, int channels, ivec2 pixel, int c, uvec2 value)                                       \
    {                                                                                                                  \
        if (value == uvec2(0u))                                                                                        \
            return;                                                                                                    \
        const ivec4 texel = pmVoteTexel(imageSize(votes), grid, channels, pixel, c);                                   \
        const uint old = uint(imageAtomicAdd(votes, texel.xy, int(value.x)));                                          \
        const uint high = value.y + (old + value.x < old ? 1u : 0u);                                                   \
        if (high != 0u)                                                                                                \
            imageAtomicAdd(votes, texel.xy + texel.zw, int(high));                                                     \
    }                                                                                                                  \
    void votes##Add(ivec2 grid, int channels, ivec2 pixel, int c, uint value)                                          \
    {                                                                                                                  \
        votes##Add64(grid, channels, pixel, c, uvec2(value, 0u));                                                      \
    }

// The sum as a float. A negative sum is read through its magnitude, so that its high and low words don't cancel.
#define PM_DEFINE_VOTE_SUM(votes)                                                                                      \
    float votes##Sum(ivec2 grid, int channels, ivec2 pixel, int c)                                                     \
    {                                                                                                                  \
        const ivec4 texel = pmVoteTexel(imageSize(votes), grid, channels, pixel, c);                                   \
        uint low = uint(imageLoad(votes, texel.xy).r);                                                                 \
        uint high = uint(imageLoad(votes, texel.xy + texel.zw).r);                                                     \
        const bool negative = int(high) < 0;                                                                           \
        if (negative) {                                                                                                \
            low = ~low + 1u;                                                                                           \
            high = ~high + (low == 0u ? 1u : 0u);                                                                      \
        }                                                                                                              \
        const float magnitude = float(low) + float(high) * 4294967296.0;                                               \
        return negative ? -magnitude : magnitude;                                                                      \
    }

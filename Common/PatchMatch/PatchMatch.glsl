// What the PatchMatch kernels share: the work group shape, the position hash and the patch distance.
// Every kernel handles one pixel per invocation in 8 x 8 groups; the host dispatches ceil(size / 8) groups.

#define PM_GROUP layout(local_size_x = 8, local_size_y = 8) in

// The distance of one pixel pair that cannot be compared: 3 x 255 x 255.
const uint kPMUncomparable = 195075u;
const int kPMRadius = 3;
const int kPMNoMatch = 65535;

// A position hash: the same inputs give the same numbers in every run. The number is mixed through all its bits, so
// that the two numbers drawn for one pixel (2n and 2n + 1) and those of neighbouring pixels are unrelated. A plain odd
// multiplication would make the first number always even and the second a constant away from it: random starts on a
// target of even width and height would only reach even rows and odd columns, and a random search would only ever try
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

// Fixed-point vote accumulation. Each channel of a pixel is a signed 96-bit sum in two's complement, held in three
// 32-bit words, low to high, so that every addition is exact and none is lost between invocations. A weight w counts as
// w x 2^47, which holds every weight from 2^-24 up (all the positive weights of the similarity table) exactly, with
// the whole precision of its float; 8-bit colours count as they are, and a reference's half floats by 2^24, at which
// every half float (the subnormal ones too, and those beyond 0..1 and below 0) is an exact integer. A vote image for a grid of W x H pixels with C channels
// holds the words side by side and the channels one plane below the other (3 W x C H), or, where that would be too
// tall, the channels side by side and the words one below the other (C W x 3 H). The image's size tells which.
const int kPMVoteWords = 3;
const float kPMWeightScale = 140737488355328.0; // 2^47

// The texel of the low word of channel c at `pixel`, and the step from one word to the next.
ivec4 pmVoteTexel(ivec2 voteSize, ivec2 grid, int channels, ivec2 pixel, int c)
{
    if (voteSize == ivec2(kPMVoteWords * grid.x, channels * grid.y))
        return ivec4(kPMVoteWords * pixel.x, pixel.y + c * grid.y, 1, 0);
    return ivec4(pixel.x + c * grid.x, kPMVoteWords * pixel.y, 0, 1);
}

// A positive weight in fixed point, w x 2^47 as a 64-bit number (low word, high word). A weight of 2^-24 or more keeps
// all 24 bits of its float; a smaller one is rounded to the nearest step, and one of 2^17 or more saturates.
uvec2 pmWeight(float w)
{
    int exponent = 0;
    const uint mantissa = uint(frexp(w, exponent) * 16777216.0); // w = mantissa x 2^(exponent - 24), exactly
    const int shift = exponent + 23;
    if (shift < -24)
        return uvec2(0u);
    if (shift < 0)
        return uvec2((mantissa + (1u << (-shift - 1))) >> -shift, 0u);
    if (shift == 0)
        return uvec2(mantissa, 0u);
    if (shift < 32)
        return uvec2(mantissa << shift, mantissa >> (32 - shift));
    if (shift <= 40)
        return uvec2(0u, mantissa << (shift - 32));
    return uvec2(0xFFFFFFFFu);
}

// A magnitude times a weight, as a 96-bit vote.
uvec3 pmProduct(uint magnitude, uvec2 weight)
{
    uint lowHigh = 0u;
    uint low = 0u;
    uint highHigh = 0u;
    uint highLow = 0u;
    umulExtended(magnitude, weight.x, lowHigh, low);
    umulExtended(magnitude, weight.y, highHigh, highLow);
    uint carry = 0u;
    const uint middle = uaddCarry(lowHigh, highLow, carry);
    return uvec3(low, middle, highHigh + carry);
}

// A 64-bit magnitude (low word, high word) times a weight, as a 96-bit vote: the low 96 bits of the product.
uvec3 pmWideProduct(uvec2 magnitude, uvec2 weight)
{
    uint lowLowHigh = 0u;
    uint lowLow = 0u;
    uint lowHighHigh = 0u;
    uint lowHigh = 0u;
    uint highLowHigh = 0u;
    uint highLow = 0u;
    umulExtended(magnitude.x, weight.x, lowLowHigh, lowLow);
    umulExtended(magnitude.x, weight.y, lowHighHigh, lowHigh);
    umulExtended(magnitude.y, weight.x, highLowHigh, highLow);
    uint carry = 0u;
    uint next = 0u;
    uint middle = uaddCarry(lowLowHigh, lowHigh, carry);
    middle = uaddCarry(middle, highLow, next);
    return uvec3(lowLow, middle, lowHighHigh + highLowHigh + magnitude.y * weight.y + carry + next);
}

// The scale of a reference's half floats in fixed point.
const float kPMValueScale = 16777216.0; // 2^24

// The 96-bit vote of a half float times a weight. A half float is an integer multiple of 2^-24 below 2^16 in
// magnitude, so at 2^24 it is an integer below 2^40, exactly; times a weight of up to 1 (2^47) a vote stays below
// 2^87. A pixel's sum stays exact while the sum of |value| x weight over its votes is below 2^24: some 16 million
// votes of 1, or 256 of the largest half float.
uvec3 pmSignedVote(float value, uvec2 weight)
{
    const float scaled = min(abs(value), 65504.0) * kPMValueScale;
    const uint high = uint(scaled * (1.0 / 4294967296.0));
    const uvec2 magnitude = uvec2(uint(scaled - float(high) * 4294967296.0), high);
    uvec3 vote = pmWideProduct(magnitude, weight);
    if (value < 0.0 && vote != uvec3(0u)) {
        vote = ~vote;
        uint carry = 0u;
        vote.x = uaddCarry(vote.x, 1u, carry);
        vote.y = uaddCarry(vote.y, carry, carry);
        vote.z += carry;
    }
    return vote;
}

// A 96-bit add, for sums that an invocation gathers before it adds them to a vote image.
uvec3 pmAdd(uvec3 a, uvec3 b)
{
    uint carry = 0u;
    uint next = 0u;
    a.x = uaddCarry(a.x, b.x, carry);
    a.y = uaddCarry(a.y, b.y, next);
    a.y = uaddCarry(a.y, carry, carry);
    a.z += b.z + next + carry;
    return a;
}

// A vote add is a 96-bit add: each word's carry goes to the next word with the value's own word there. Words of
// nothing to add are left alone.
#define PM_DEFINE_VOTE_ADD(votes)                                                                                      \
    void votes##Add(ivec2 grid, int channels, ivec2 pixel, int c, uvec3 value)                                         \
    {                                                                                                                  \
        const ivec4 texel = pmVoteTexel(imageSize(votes), grid, channels, pixel, c);                                   \
        uint carry = 0u;                                                                                               \
        for (int k = 0; k < kPMVoteWords; ++k) {                                                                       \
            uint overflow = 0u;                                                                                        \
            const uint addend = uaddCarry(value[k], carry, overflow);                                                  \
            carry = overflow;                                                                                          \
            if (addend != 0u) {                                                                                        \
                const uint old = uint(imageAtomicAdd(votes, texel.xy + k * texel.zw, int(addend)));                   \
                carry += old + addend < old ? 1u : 0u;                                                                 \
            }                                                                                                          \
        }                                                                                                              \
    }

// The sum as a float, in steps of the fixed point. A negative sum is read through its magnitude, so that its words
// don't cancel.
#define PM_DEFINE_VOTE_SUM(votes)                                                                                      \
    float votes##Sum(ivec2 grid, int channels, ivec2 pixel, int c)                                                     \
    {                                                                                                                  \
        const ivec4 texel = pmVoteTexel(imageSize(votes), grid, channels, pixel, c);                                   \
        uvec3 sum = uvec3(uint(imageLoad(votes, texel.xy).r), uint(imageLoad(votes, texel.xy + texel.zw).r),           \
                          uint(imageLoad(votes, texel.xy + 2 * texel.zw).r));                                          \
        const bool negative = int(sum.z) < 0;                                                                          \
        if (negative) {                                                                                                \
            sum = ~sum;                                                                                                \
            uint carry = 0u;                                                                                           \
            sum.x = uaddCarry(sum.x, 1u, carry);                                                                       \
            sum.y = uaddCarry(sum.y, carry, carry);                                                                    \
            sum.z += carry;                                                                                            \
        }                                                                                                              \
        const float magnitude = float(sum.x) + float(sum.y) * 4294967296.0 + float(sum.z) * 18446744073709551616.0;    \
        return negative ? -magnitude : magnitude;                                                                      \
    }

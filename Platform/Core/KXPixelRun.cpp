#include "Platform/Core/KXPixelRun.h"

#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"

#include <QFloat16>

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kPixelsPerBand = 32 * 1024;

// A plane map gives, for each destination plane, the source plane that it comes from or one of these.
constexpr int kPlaneOfZeros = -1;
constexpr int kPlaneOfOnes = -2;
using PlaneMap = std::array<int, kKXImageMaxPlanes>;

PlaneMap mapPlanes(const KXPixelFormat& from, const KXPixelFormat& to)
{
    PlaneMap map {0, 1, 2, 3};
    if (from.layout.components == to.layout.components)
        return map;
    const int sourceColors = from.layout.components - from.hasAlpha;
    const int colors = to.layout.components - to.hasAlpha;
    for (int plane = sourceColors; plane < colors; ++plane)
        map[plane] = sourceColors == 1 ? 0 : kPlaneOfZeros;
    if (to.hasAlpha)
        map[colors] = from.hasAlpha ? sourceColors : kPlaneOfOnes;
    return map;
}

bool isPacked(const KXImageLayout& layout)
{
    const int sampleBytes = layout.bits / 8;
    return layout.colBytes == sampleBytes * layout.components
        && (layout.components == 1 || layout.planeBytes == sampleBytes);
}

bool isHalf(const KXImageLayout& layout)
{
    return layout.type == kKXImageDataTypeFloat && layout.bits == 16;
}

template <class Visit>
void visitSampleType(const KXImageLayout& layout, const Visit& visit)
{
    if (isHalf(layout))
        visit(qfloat16 {});
    else
        KXVisitSampleType(layout.bits, visit);
}

template <class To, class From>
To convertSample(From sample)
{
    if constexpr (std::is_same_v<From, To>)
        return sample;
    else if constexpr (std::is_same_v<From, qfloat16>)
        return convertSample<To>(float(sample));
    else if constexpr (std::is_same_v<To, qfloat16>)
        return qfloat16(KXSampleToFloat(sample));
    else
        return KXSampleFromFloat<To>(KXSampleToFloat(sample));
}

// A caller's buffer need not be aligned.

template <class Sample>
Sample load(const uint8_t* bytes)
{
    Sample sample;
    std::memcpy(&sample, bytes, sizeof sample);
    return sample;
}

template <class Sample>
void store(uint8_t* bytes, Sample sample)
{
    std::memcpy(bytes, &sample, sizeof sample);
}

/// The common cases, with strides that the compiler knows. A plane that the source lacks is opaque alpha.
template <class From, int kFromPlanes, class To, int kToPlanes>
void convertPacked(const uint8_t* __restrict source, uint8_t* __restrict destination, size_t count)
{
    const To opaque = convertSample<To>(1.0f);
    for (size_t i = 0; i < count; ++i) {
        for (int plane = 0; plane < kToPlanes; ++plane) {
            const To sample = plane < kFromPlanes
                                ? convertSample<To>(load<From>(source + (i * kFromPlanes + plane) * sizeof(From)))
                                : opaque;
            store(destination + (i * kToPlanes + plane) * sizeof(To), sample);
        }
    }
}

/// Grey to RGBA: the grey in each colour plane, opaque alpha, as the plane map gives them.
template <class From, class To>
void convertGreyToRGBA(const uint8_t* __restrict source, uint8_t* __restrict destination, size_t count)
{
    const To opaque = convertSample<To>(1.0f);
    for (size_t i = 0; i < count; ++i) {
        const To grey = convertSample<To>(load<From>(source + i * sizeof(From)));
        uint8_t* out = destination + i * 4 * sizeof(To);
        store(out, grey);
        store(out + sizeof(To), grey);
        store(out + 2 * sizeof(To), grey);
        store(out + 3 * sizeof(To), opaque);
    }
}

/// Four planes to one without alpha: the first plane, as the plane map gives it.
template <class From, class To>
void convertFirstOfFour(const uint8_t* __restrict source, uint8_t* __restrict destination, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        store(destination + i * sizeof(To), convertSample<To>(load<From>(source + i * 4 * sizeof(From))));
}

/// Built for wide vector units too, as the other row loops are, but not under the fuzzer, whose instrumentation of the
/// code that picks a version would run before the library is loaded.
#if defined(__x86_64__) && !defined(KX_FUZZ)
#define KX_RUN_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KX_RUN_LOOP
#endif

using Samples16x8 = uint16_t __attribute__((vector_size(16)));
using Floats4 = float __attribute__((vector_size(16)));

/// Three 16-bit planes to four floats with opaque alpha, as `convertPacked` does it: each lane of the processor's
/// vector does what its loop does for one sample, so every float is the same. Four pixels go at once where 16 bytes
/// can be read beyond the third; the rest one at a time.
KX_RUN_LOOP void widenRGB16(const uint8_t* __restrict source, uint8_t* __restrict destination, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    {
        const Floats4 scale {1 / kKXSampleMax<uint16_t>, 1 / kKXSampleMax<uint16_t>, 1 / kKXSampleMax<uint16_t>,
                             1 / kKXSampleMax<uint16_t>};
        const Floats4 ones {1, 1, 1, 1};
        // A pixel's three samples as floats, scaled, and opaque alpha in the fourth lane.
        const auto pixel = [&](Samples16x8 samples, auto first) {
            constexpr int k = decltype(first)::value;
            const Floats4 floats
                = __builtin_convertvector(__builtin_shufflevector(samples, samples, k, k + 1, k + 2, k + 2), Floats4)
                * scale;
            return __builtin_shufflevector(floats, ones, 0, 1, 2, 4);
        };
        for (; i + 5 <= count; i += 4) {
            Samples16x8 low;
            Samples16x8 high;
            std::memcpy(&low, source + i * 3 * sizeof(uint16_t), sizeof low);
            std::memcpy(&high, source + (i + 2) * 3 * sizeof(uint16_t), sizeof high);
            const Floats4 pixels[4] {
                pixel(low, std::integral_constant<int, 0> {}), pixel(low, std::integral_constant<int, 3> {}),
                pixel(high, std::integral_constant<int, 0> {}), pixel(high, std::integral_constant<int, 3> {})};
            std::memcpy(destination + i * 4 * sizeof(float), pixels, sizeof pixels);
        }
    }
    const __m128 scale = _mm_set1_ps(1 / kKXSampleMax<uint16_t>);
    // The fourth lane widens a zero to +0.0, whose bits or'd with those of 1.0 are 1.0.
    const __m128 opaque = _mm_setr_ps(0, 0, 0, 1);
    const __m128i zero = _mm_setzero_si128();
    for (; i < count; ++i) {
        uint64_t samples = 0;
        std::memcpy(&samples, source + i * 3 * sizeof(uint16_t), 3 * sizeof(uint16_t));
        const __m128i wide = _mm_unpacklo_epi16(_mm_cvtsi64_si128(int64_t(samples)), zero);
        const __m128 floats = _mm_or_ps(_mm_mul_ps(_mm_cvtepi32_ps(wide), scale), opaque);
        _mm_storeu_ps(reinterpret_cast<float*>(destination + i * 4 * sizeof(float)), floats);
    }
#endif
    convertPacked<uint16_t, 3, float, 4>(source + i * 3 * sizeof(uint16_t), destination + i * 4 * sizeof(float),
                                         count - i);
}

#if defined(__SSE2__)
/// Four floats to four 16-bit samples, one in each 32-bit lane, as `KXSampleFromFloat` makes them: clamped to 0 to 1,
/// scaled, rounded and truncated. max(x, 0) gives its second operand for not-a-number, as std::max(0.0f, x) does, so
/// what is not a number becomes 0; min(x, 1) is std::min.
inline __m128i samples16FromFloats(__m128 floats)
{
    const __m128 clamped = _mm_min_ps(_mm_max_ps(floats, _mm_setzero_ps()), _mm_set1_ps(1));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(kKXSampleMax<uint16_t>)), _mm_set1_ps(0.5f)));
}
#endif

/// Four floats to three 16-bit planes, as `convertPacked` does it, lane by lane: clamped to 0 to 1 (what is not a
/// number to 0), scaled, rounded and truncated as `KXSampleFromFloat` is. Four pixels go at once, then the rest one at
/// a time.
KX_RUN_LOOP void narrowToRGB16(const uint8_t* __restrict source, uint8_t* __restrict destination, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    // The samples lie in the low halves of the lanes.
    const auto narrow = [&](size_t at) {
        const __m128 floats = _mm_loadu_ps(reinterpret_cast<const float*>(source + at * 4 * sizeof(float)));
        Samples16x8 samples;
        const __m128i wide = samples16FromFloats(floats);
        std::memcpy(&samples, &wide, sizeof samples);
        return samples;
    };
    for (; i + 4 <= count; i += 4) {
        const Samples16x8 first = __builtin_shufflevector(narrow(i), narrow(i + 1), 0, 2, 4, 8, 10, 12, 0, 0);
        const Samples16x8 second = __builtin_shufflevector(narrow(i + 2), narrow(i + 3), 0, 2, 4, 8, 10, 12, 0, 0);
        const Samples16x8 head = __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 8, 9);
        const Samples16x8 tail = __builtin_shufflevector(second, second, 2, 3, 4, 5, 2, 3, 4, 5);
        std::memcpy(destination + i * 3 * sizeof(uint16_t), &head, sizeof head);
        std::memcpy(destination + i * 3 * sizeof(uint16_t) + sizeof head, &tail, 4 * sizeof(uint16_t));
    }
    for (; i < count; ++i) {
        const Samples16x8 samples = narrow(i);
        const uint16_t rgb[3] = {samples[0], samples[2], samples[4]};
        std::memcpy(destination + i * 3 * sizeof(uint16_t), rgb, sizeof rgb);
    }
#endif
    convertPacked<float, 4, uint16_t, 3>(source + i * 4 * sizeof(float), destination + i * 3 * sizeof(uint16_t),
                                         count - i);
}

/// 16-bit samples to floats, sample for sample, as `convertPacked` does it: eight lanes at a time, each lane the
/// same float as its loop gives.
void widenSamples16(const uint8_t* __restrict source, uint8_t* __restrict destination, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(1 / kKXSampleMax<uint16_t>);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * sizeof(uint16_t)));
        const __m128 low = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(samples, zero)), scale);
        const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(samples, zero)), scale);
        auto* out = reinterpret_cast<float*>(destination + i * sizeof(float));
        _mm_storeu_ps(out, low);
        _mm_storeu_ps(out + 4, high);
    }
#endif
    convertPacked<uint16_t, 1, float, 1>(source + i * sizeof(uint16_t), destination + i * sizeof(float), count - i);
}

/// Floats to 16-bit samples, sample for sample, as `convertPacked` does it, eight lanes at a time: clamped to 0 to 1
/// (what is not a number to 0), scaled, rounded and truncated as `KXSampleFromFloat` is.
void narrowSamples16(const uint8_t* __restrict source, uint8_t* __restrict destination, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    // The samples 0 to 65535 are moved down by 32768 into the signed range, packed with signed saturation, which then
    // keeps each, and moved back up.
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(int16_t(-32768));
    const auto narrow
        = [&](const float* floats) { return _mm_sub_epi32(samples16FromFloats(_mm_loadu_ps(floats)), bias32); };
    for (; i + 8 <= count; i += 8) {
        const auto* in = reinterpret_cast<const float*>(source + i * sizeof(float));
        const __m128i samples = _mm_xor_si128(_mm_packs_epi32(narrow(in), narrow(in + 4)), bias16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i * sizeof(uint16_t)), samples);
    }
#endif
    convertPacked<float, 1, uint16_t, 1>(source + i * sizeof(float), destination + i * sizeof(uint16_t), count - i);
}

template <class From, class To>
void convertPlaneByPlane(const uint8_t* source, const KXPixelFormat& from, uint8_t* destination,
                         const KXPixelFormat& to, int count)
{
    const PlaneMap map = mapPlanes(from, to);
    const ptrdiff_t sourceStep = from.layout.colBytes;
    const ptrdiff_t step = to.layout.colBytes;
    for (int plane = 0; plane < to.layout.components; ++plane) {
        uint8_t* out = destination + plane * to.layout.planeBytes;
        if (map[plane] < 0) {
            const To constant = convertSample<To>(map[plane] == kPlaneOfOnes ? 1.0f : 0.0f);
            for (int i = 0; i < count; ++i)
                store(out + i * step, constant);
        } else {
            const uint8_t* in = source + map[plane] * from.layout.planeBytes;
            for (int i = 0; i < count; ++i)
                store(out + i * step, convertSample<To>(load<From>(in + i * sourceStep)));
        }
    }
}

template <class From, class To>
void convertTyped(const uint8_t* source, const KXPixelFormat& from, uint8_t* destination, const KXPixelFormat& to,
                  int count)
{
    const int sourcePlanes = from.layout.components;
    const int planes = to.layout.components;
    const bool packed = isPacked(from.layout) && isPacked(to.layout);
    if (packed && sourcePlanes == planes && std::is_same_v<From, To>)
        std::memmove(destination, source, size_t(count) * planes * sizeof(To));
    else if (packed && sourcePlanes == planes) {
        if constexpr (std::is_same_v<From, uint16_t> && std::is_same_v<To, float>)
            widenSamples16(source, destination, size_t(count) * planes);
        else if constexpr (std::is_same_v<From, float> && std::is_same_v<To, uint16_t>)
            narrowSamples16(source, destination, size_t(count) * planes);
        else
            convertPacked<From, 1, To, 1>(source, destination, size_t(count) * planes);
    } else if (packed && sourcePlanes == 3 && planes == 4 && !from.hasAlpha && to.hasAlpha) {
        if constexpr (std::is_same_v<From, uint16_t> && std::is_same_v<To, float>)
            widenRGB16(source, destination, size_t(count));
        else
            convertPacked<From, 3, To, 4>(source, destination, count);
    } else if (packed && sourcePlanes == 4 && planes == 3 && !to.hasAlpha) {
        if constexpr (std::is_same_v<From, float> && std::is_same_v<To, uint16_t>)
            narrowToRGB16(source, destination, size_t(count));
        else
            convertPacked<From, 4, To, 3>(source, destination, count);
    } else if (packed && sourcePlanes == 1 && planes == 4 && !from.hasAlpha && to.hasAlpha)
        convertGreyToRGBA<From, To>(source, destination, count);
    else if (packed && sourcePlanes == 4 && planes == 1 && !to.hasAlpha)
        convertFirstOfFour<From, To>(source, destination, count);
    else
        convertPlaneByPlane<From, To>(source, from, destination, to, count);
}

/// Packed half floats go by way of a short run of floats, which the processor converts in bulk.
void convertThroughFloats(const uint8_t* source, const KXPixelFormat& from, uint8_t* destination,
                          const KXPixelFormat& to, int count)
{
    constexpr int kRun = 256;
    const bool readsHalfs = isHalf(from.layout);
    const KXPixelFormat& halfs = readsHalfs ? from : to;
    const int planes = halfs.layout.components;
    const KXPixelFormat floats {KXImageLayout::interleaved(32, kKXImageDataTypeFloat, planes, kRun), halfs.hasAlpha};

    float buffer[kRun * kKXImageMaxPlanes];
    for (int done = 0; done < count; done += kRun) {
        const int length = std::min(kRun, count - done);
        const uint8_t* in = source + done * from.layout.colBytes;
        uint8_t* out = destination + done * to.layout.colBytes;
        if (readsHalfs) {
            KXHalfsToFloats(reinterpret_cast<const uint16_t*>(in), buffer, length * planes);
            KXPixelRunConvert(buffer, floats, out, to, length);
        } else {
            KXPixelRunConvert(in, from, buffer, floats, length);
            KXFloatsToHalfs(buffer, reinterpret_cast<uint16_t*>(out), length * planes);
        }
    }
}

} // namespace

void KXFloatsToHalfs(const float* floats, uint16_t* halfs, size_t count)
{
    qFloatToFloat16(reinterpret_cast<qfloat16*>(halfs), floats, qsizetype(count));
}

void KXHalfsToFloats(const uint16_t* halfs, float* floats, size_t count)
{
    qFloatFromFloat16(floats, reinterpret_cast<const qfloat16*>(halfs), qsizetype(count));
}

KXPixelFormat KXPixelFormat::ofImage(const __KXImage& image)
{
    const KXImageDataType type = image.depth() == 32 ? kKXImageDataTypeFloat : kKXImageDataTypeUnsigned;
    return {KXImageLayout::interleaved(image.depth(), type, image.planes(), image.width()), image.hasAlpha()};
}

KXPixelFormat KXPixelFormat::ofLayout(const KXImageLayout& layout)
{
    return {layout, layout.components % 2 == 0};
}

KXPixelFormat KXPixelFormat::floatsOf(const __KXImage& image)
{
    return {KXImageLayout::interleaved(32, kKXImageDataTypeFloat, image.planes(), image.width()), image.hasAlpha()};
}

KXPixelFormat KXPixelFormat::rgbaFloats()
{
    return ofLayout(KXImageLayout::interleaved(32, kKXImageDataTypeFloat, 4, 0));
}

bool KXPixelFormat::isSupported() const
{
    const bool isInteger = layout.type == kKXImageDataTypeUnsigned && (layout.bits == 8 || layout.bits == 16);
    const bool isFloat = layout.type == kKXImageDataTypeFloat && (layout.bits == 16 || layout.bits == 32);
    return (isInteger || isFloat) && layout.components >= 1 && layout.components <= kKXImageMaxPlanes
        && layout.colBytes != 0;
}

void KXPixelRunConvert(const void* source, const KXPixelFormat& from, void* destination, const KXPixelFormat& to,
                       int count)
{
    if (count <= 0)
        return;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    if (isHalf(from.layout) ? isPacked(from.layout) : isHalf(to.layout) && isPacked(to.layout))
        return convertThroughFloats(in, from, out, to, count);
    visitSampleType(from.layout, [&]<class From>(From) {
        visitSampleType(to.layout, [&]<class To>(To) { convertTyped<From, To>(in, from, out, to, count); });
    });
}

void KXPixelRunRead(const __KXImage& image, int y, int x, int count, void* buffer, const KXPixelFormat& format)
{
    if (count <= 0)
        return;
    const _KXRect bounds = image.bounds();
    const int row = std::clamp(y, bounds.y, bounds.bottom() - 1);
    const int before = int(std::clamp<int64_t>(int64_t(bounds.x) - x, 0, count));
    const int after = int(std::clamp<int64_t>(int64_t(x) + count - bounds.right(), 0, count));
    const int inside = count - before - after;

    const KXPixelFormat own = KXPixelFormat::ofImage(image);
    KXPixelFormat repeated = own;
    repeated.layout.colBytes = 0;
    const auto at = [&](int index) { return static_cast<uint8_t*>(buffer) + index * format.layout.colBytes; };
    KXPixelRunConvert(image.row(row), repeated, at(0), format, before);
    if (inside > 0)
        KXPixelRunConvert(image.pixel(x + before, row), own, at(before), format, inside);
    KXPixelRunConvert(image.pixel(bounds.right() - 1, row), repeated, at(count - after), format, after);
}

void KXPixelRunWrite(__KXImage& image, int y, int x, int count, const void* buffer, const KXPixelFormat& format)
{
    const _KXRect run = KXRectIntersect({x, y, count, 1}, image.bounds());
    if (KXRectEmpty(run))
        return;
    const uint8_t* first = static_cast<const uint8_t*>(buffer) + (run.x - x) * format.layout.colBytes;
    KXPixelRunConvert(first, format, image.pixel(run.x, y), KXPixelFormat::ofImage(image), run.width);
}

int KXPixelRunBands(_KXRect rect, __KXProgress* progress, const std::function<void(int, int)>& band)
{
    if (KXRectEmpty(rect))
        return kKXNoError;
    return KXParallelRows(rect.y, rect.bottom(), progress, band, std::max(1, kPixelsPerBand / rect.width));
}

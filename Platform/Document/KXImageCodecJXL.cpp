/*
 * Decodes a JPEG XL file into size, profile, metadata and, on request, pixels, and encodes an
 * image the other way. Decoding is a loop that answers libjxl's events: the basic info sets the
 * size and depth from which the image buffer is made later, and BoxReader gathers metadata boxes
 * across events. Encoding keeps a fixed order: basic info, then colour, then frame settings and
 * boxes, then the frame, and the input is closed before the output is drained.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageCodec.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <cmath>
#include <cstring>
#include <memory>

// JPEG XL through libjxl. The pixels stay in the colour space of their profile (no XYB), so that what is read back is
// in the profile that the file carries; quality 100 is lossless. EXIF and XMP travel in the container's "Exif" and
// "xml " boxes.

namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct EncoderDeleter {
    void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};
struct RunnerDeleter {
    void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};
using Runner = std::unique_ptr<void, RunnerDeleter>;

/// A runner of `threads` workers, or of as many as the machine has for 0 or less.
Runner makeRunner(int threads)
{
    const size_t workers = threads > 0 ? size_t(threads) : JxlThreadParallelRunnerDefaultNumWorkerThreads();
    return Runner(JxlThreadParallelRunnerCreate(nullptr, workers));
}

/// The distance (0 lossless, 1 visually lossless, up to 15) for a quality of 0 to 100, as JPEG qualities map.
float distanceFor(int quality)
{
    // Quality 90 gives 0.1 + 10 * 0.09 = 1.0, and 30 gives 6.4, about where the steeper curve
    // below takes over.
    if (quality >= 30)
        return 0.1f + float(100 - quality) * 0.09f;
    // Quality 20 gives 6.4 + 6.25 / 6.25 = 7.4. From 8 downwards the sum passes 15 and the cap
    // holds it there.
    return std::min(15.f, 6.4f + std::pow(2.5f, float(30 - quality) / 5.f) / 6.25f);
}

constexpr uint32_t kExifOffsetBytes = 4;

// Box types are four characters with no terminator, so they are compared as bytes. The size is
// taken from the type, because the parameter itself has decayed to a pointer.
bool isBox(const JxlBoxType type, const char* name)
{
    return std::memcmp(type, name, sizeof(JxlBoxType)) == 0;
}

/// Collects the payload of one box, growing its buffer as the decoder asks.
struct BoxReader {
    QByteArray* target = nullptr;
    QByteArray buffer;

    // The target stays unchanged until finish. Meanwhile the decoder writes into the buffer's
    // memory, so the buffer must not be resized before it is released.
    bool start(JxlDecoder* decoder, QByteArray* into)
    {
        target = into;
        buffer.resize(4096);
        return JxlDecoderSetBoxBuffer(decoder, reinterpret_cast<uint8_t*>(buffer.data()), size_t(buffer.size()))
            == JXL_DEC_SUCCESS;
    }
    bool grow(JxlDecoder* decoder)
    {
        // Release comes before the resize, which may move the memory. The unused bytes lie at the
        // end of the buffer, so size minus unused counts what all rounds have written: a full 4096
        // gives used = 4096, a buffer of 8192 and 4096 more bytes to fill.
        const size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
        const qsizetype used = buffer.size() - qsizetype(unused);
        buffer.resize(buffer.size() * 2);
        return JxlDecoderSetBoxBuffer(decoder, reinterpret_cast<uint8_t*>(buffer.data()) + used,
                                      size_t(buffer.size() - used))
            == JXL_DEC_SUCCESS;
    }
    // Called when the next box begins and once after the loop, as no subscribed event marks the
    // end of a box. With no box in progress it does nothing.
    void finish(JxlDecoder* decoder)
    {
        if (!target)
            return;
        const size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
        buffer.resize(buffer.size() - qsizetype(unused));
        *target = buffer;
        target = nullptr;
    }
};

} // namespace

int KXDecodeJXL(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    const JxlSignature signature = JxlSignatureCheck(file.data(), file.size());
    KX_REQUIRE(signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER, kKXErrBadData);
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    KX_REQUIRE(decoder, kKXErrMemory);
    JxlDecoder* const d = decoder.get();
    const Runner runner = request.pixels ? makeRunner(0) : Runner();
    if (runner)
        KX_REQUIRE(JxlDecoderSetParallelRunner(d, JxlThreadParallelRunner, runner.get()) == JXL_DEC_SUCCESS,
                   kKXErrFailed);
    // Without JXL_DEC_FULL_IMAGE the decoder skips the frames and asks for no image buffer, so a
    // request for the header alone allocates no pixels.
    int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX;
    if (request.pixels)
        events |= JXL_DEC_FULL_IMAGE;
    KX_REQUIRE(JxlDecoderSubscribeEvents(d, events) == JXL_DEC_SUCCESS, kKXErrFailed);
    // Boxes may be stored compressed with Brotli. This has them delivered unpacked, and goes with
    // the JXL_TRUE below that asks for the type of the box inside.
    KX_REQUIRE(JxlDecoderSetDecompressBoxes(d, JXL_TRUE) == JXL_DEC_SUCCESS, kKXErrFailed);
    KX_REQUIRE(JxlDecoderSetInput(d, file.data(), file.size()) == JXL_DEC_SUCCESS, kKXErrFailed);
    JxlDecoderCloseInput(d);

    JxlBasicInfo info {};
    bool haveInfo = false;
    bool haveImage = false;
    KXImagePtr image;
    JxlPixelFormat format {};
    QByteArray exif;
    BoxReader box;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        if (status == JXL_DEC_ERROR || status == JXL_DEC_NEED_MORE_INPUT) {
            // A file cut short after its picture loses only boxes that followed it.
            KX_REQUIRE(haveImage || (!request.pixels && haveInfo && status == JXL_DEC_NEED_MORE_INPUT), kKXErrBadData);
            break;
        }
        if (status == JXL_DEC_SUCCESS)
            break;
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            KX_REQUIRE(JxlDecoderGetBasicInfo(d, &info) == JXL_DEC_SUCCESS, kKXErrBadData);
            // The sizes are unsigned 32-bit numbers. Clamping keeps 3000000000 from turning
            // negative as an int; it becomes 2147483647 and goes on to the size check below.
            decoded.size
                = {int(std::min<uint32_t>(info.xsize, INT32_MAX)), int(std::min<uint32_t>(info.ysize, INT32_MAX))};
            // This is the depth of the image made later, not the exact depth of the file: 1 to 8
            // bits give 8, while 10 or 12 give 16, and the decoder converts.
            decoded.fileDepth = info.bits_per_sample <= 8 ? 8 : 16;
            // The decoder turns the pixels as the file asks, and gives the size they then have.
            decoded.upright = true;
            // A picture of one colour takes next to nothing, so only the size itself is checked.
            KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size(), INT64_MAX, int(info.num_color_channels),
                                                request.pixels),
                       kKXErrBadData);
            KX_REQUIRE(info.num_color_channels == 1 || info.num_color_channels == 3, kKXErrUnsupported);
            haveInfo = true;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            size_t size = 0;
            // A profile that cannot be had is no error; decoded.icc then keeps what it held.
            if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS
                && size > 0) {
                QByteArray icc(qsizetype(size), '\0');
                if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                   reinterpret_cast<uint8_t*>(icc.data()), size)
                    == JXL_DEC_SUCCESS)
                    decoded.icc = icc;
            }
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            const bool alpha = info.alpha_bits > 0;
            const int planes = int(info.num_color_channels) + (alpha ? 1 : 0);
            const int depth = decoded.fileDepth;
            KX_TRY(KXImageCreateWithParams2({0, 0, decoded.size.width, decoded.size.height}, depth, planes,
                                            planes <= 2 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB, alpha ? 1 : 0,
                                            kKXImageDataSourceDefault, image.out()));
            // The last value is an alignment, to which libjxl rounds up the length of a row. With
            // the image's own row length there, 300 bytes of pixels in rows of 304 give a stride
            // of 304.
            format = {uint32_t(planes), depth == 8 ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN,
                      size_t(image->rowBytes())};
            size_t needed = 0;
            KX_REQUIRE(JxlDecoderImageOutBufferSize(d, &format, &needed) == JXL_DEC_SUCCESS
                           && needed <= image->byteCount(),
                       kKXErrBadData);
            KX_REQUIRE(JxlDecoderSetImageOutBuffer(d, &format, image->data(), image->byteCount()) == JXL_DEC_SUCCESS,
                       kKXErrFailed);
            break;
        }
        case JXL_DEC_FULL_IMAGE: haveImage = true; break;
        case JXL_DEC_BOX: {
            // A new box means that the previous one is over, so that one is stored before the
            // buffer is used again. Boxes of other types get no buffer and are skipped; a second
            // box of the same type replaces the first.
            box.finish(d);
            JxlBoxType type;
            KX_REQUIRE(JxlDecoderGetBoxType(d, type, JXL_TRUE) == JXL_DEC_SUCCESS, kKXErrBadData);
            if (isBox(type, "Exif"))
                KX_REQUIRE(box.start(d, &exif), kKXErrFailed);
            else if (isBox(type, "xml "))
                KX_REQUIRE(box.start(d, &decoded.xmp), kKXErrFailed);
            break;
        }
        case JXL_DEC_BOX_NEED_MORE_OUTPUT: KX_REQUIRE(box.grow(d), kKXErrFailed); break;
        default: break;
        }
    }
    // The last box has no successor to complete it, so exif may still be empty before this call.
    box.finish(d);
    // The EXIF box opens with the offset of the TIFF header within it.
    if (exif.size() > qsizetype(kExifOffsetBytes)) {
        // Unsigned bytes keep sign extension out of the shifts. The offset is big-endian, so 00 00
        // 00 06 reads as 6.
        const auto* bytes = reinterpret_cast<const uint8_t*>(exif.constData());
        const uint32_t offset
            = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        // Offset 0 in a box of 100 bytes takes the 96 bytes after the field. An offset of 96 or
        // more leaves nothing to take, and the EXIF is left out. The size test above keeps the
        // subtraction from wrapping.
        if (offset < uint32_t(exif.size()) - kExifOffsetBytes)
            decoded.exif = exif.mid(qsizetype(kExifOffsetBytes + offset));
    }
    KX_REQUIRE(haveInfo, kKXErrBadData);
    if (request.pixels)
        decoded.image = std::move(image);
    return kKXNoError;
}

int KXEncodeJXL(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file)
{
    KX_REQUIRE(image && (image->depth() == 8 || image->depth() == 16) && image->planes() >= 1 && image->planes() <= 4,
               kKXErrBadFormat);
    const std::unique_ptr<JxlEncoder, EncoderDeleter> encoder(JxlEncoderCreate(nullptr));
    KX_REQUIRE(encoder, kKXErrMemory);
    JxlEncoder* const e = encoder.get();
    const Runner runner = makeRunner(request.threads);
    KX_REQUIRE(runner && JxlEncoderSetParallelRunner(e, JxlThreadParallelRunner, runner.get()) == JXL_ENC_SUCCESS,
               kKXErrFailed);

    const bool lossless = request.quality >= 100;
    const bool alpha = image->hasAlpha();
    const int colors = image->colorPlanes();
    KX_REQUIRE(colors == 1 || colors == 3, kKXErrBadFormat);
    const uint32_t bits = uint32_t(image->depth());
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(image->width());
    info.ysize = uint32_t(image->height());
    info.bits_per_sample = bits;
    info.num_color_channels = uint32_t(colors);
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? bits : 0;
    // libjxl accepts a lossless frame only with this set.
    info.uses_original_profile = JXL_TRUE;
    KX_REQUIRE(JxlEncoderSetBasicInfo(e, &info) == JXL_ENC_SUCCESS, kKXErrBadParam);
    if (alpha) {
        JxlExtraChannelInfo channel;
        JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &channel);
        channel.bits_per_sample = bits;
        KX_REQUIRE(JxlEncoderSetExtraChannelInfo(e, 0, &channel) == JXL_ENC_SUCCESS, kKXErrBadParam);
    }
    if (!request.icc.isEmpty()) {
        KX_REQUIRE(JxlEncoderSetICCProfile(e, reinterpret_cast<const uint8_t*>(request.icc.constData()),
                                           size_t(request.icc.size()))
                       == JXL_ENC_SUCCESS,
                   kKXErrBadData);
    } else {
        // Without a profile the pixels are declared as sRGB, in its grey form for one colour
        // plane.
        JxlColorEncoding colour;
        JxlColorEncodingSetToSRGB(&colour, colors == 1 ? JXL_TRUE : JXL_FALSE);
        KX_REQUIRE(JxlEncoderSetColorEncoding(e, &colour) == JXL_ENC_SUCCESS, kKXErrFailed);
    }

    // The encoder owns the settings and frees them with itself.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(e, nullptr);
    KX_REQUIRE(settings, kKXErrMemory);
    // Colour under transparent pixels is kept: a later edit may show it again.
    KX_REQUIRE(JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_KEEP_INVISIBLE, 1) == JXL_ENC_SUCCESS,
               kKXErrFailed);
    // distanceFor(100) would still give 0.1, so lossless has to be chosen here; 99 gives 0.19.
    if (lossless)
        KX_REQUIRE(JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS, kKXErrFailed);
    else
        KX_REQUIRE(JxlEncoderSetFrameDistance(settings, distanceFor(std::max(request.quality, 0))) == JXL_ENC_SUCCESS,
                   kKXErrFailed);

    const bool boxes = !request.exif.isEmpty() || !request.xmp.isEmpty();
    if (boxes) {
        KX_REQUIRE(JxlEncoderUseBoxes(e) == JXL_ENC_SUCCESS, kKXErrFailed);
        if (!request.exif.isEmpty()) {
            // The field is left at zero, meaning that the TIFF header follows at once; KXDecodeJXL
            // takes the same four bytes off again.
            QByteArray exif(qsizetype(kExifOffsetBytes), '\0');
            exif += request.exif;
            KX_REQUIRE(JxlEncoderAddBox(e, "Exif", reinterpret_cast<const uint8_t*>(exif.constData()),
                                        size_t(exif.size()), JXL_FALSE)
                           == JXL_ENC_SUCCESS,
                       kKXErrFailed);
        }
        if (!request.xmp.isEmpty())
            KX_REQUIRE(JxlEncoderAddBox(e, "xml ", reinterpret_cast<const uint8_t*>(request.xmp.constData()),
                                        size_t(request.xmp.size()), JXL_FALSE)
                           == JXL_ENC_SUCCESS,
                       kKXErrFailed);
        JxlEncoderCloseBoxes(e);
    }

    const JxlPixelFormat format {uint32_t(image->planes()), bits == 8 ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16,
                                 JXL_NATIVE_ENDIAN, size_t(image->rowBytes())};
    KX_REQUIRE(JxlEncoderAddImageFrame(settings, &format, image->data(), image->byteCount()) == JXL_ENC_SUCCESS,
               kKXErrFailed);
    // Tells the encoder that no frame follows, which it must know before the loop below can end
    // with a finished file.
    JxlEncoderCloseInput(e);

    // A first guess that the loop can double: 4000000 bytes of pixels start with 1000000, and
    // small images with 65536.
    QByteArray output(qsizetype(std::max<size_t>(65536, image->byteCount() / 4)), '\0');
    size_t written = 0;
    for (;;) {
        // Worked out anew each round, because resize may move the bytes; written is an offset and
        // survives that.
        uint8_t* next = reinterpret_cast<uint8_t*>(output.data()) + written;
        size_t available = size_t(output.size()) - written;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(e, &next, &available);
        written = size_t(next - reinterpret_cast<uint8_t*>(output.data()));
        if (status == JXL_ENC_SUCCESS)
            break;
        KX_REQUIRE(status == JXL_ENC_NEED_MORE_OUTPUT, kKXErrFailed);
        output.resize(output.size() * 2);
    }
    output.resize(qsizetype(written));
    file = std::move(output);
    return kKXNoError;
}

#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageCodec.h"
#include <cstring>

// The build of Debian's libmagick++-6.q16: 16-bit quanta, no HDRI.
#define MAGICKCORE_HDRI_ENABLE 0
#define MAGICKCORE_QUANTUM_DEPTH 16
#include <Magick++.h>

#include <mutex>

// Photoshop files are read with ImageMagick's Magick++: its PSD reader gives the merged composite first and then one
// picture for each pixel layer, offset on the canvas, with the layer's opacity already in its alpha.

namespace {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

/// 8 or 16-bit RGB(A) pixels of a Magick++ picture.
int pixelsOf(Magick::Image& picture, bool alpha, KXImagePtr& image)
{
    const int width = int(picture.columns());
    const int height = int(picture.rows());
    KX_REQUIRE(width > 0 && height > 0, kKXErrBadData);
    const int depth = picture.depth() > 8 ? 16 : 8;
    const int planes = alpha ? 4 : 3;
    KX_TRY(KXImageCreateWithParams2({0, 0, width, height}, depth, planes, kKXColorSpaceTypeRGB, alpha ? 1 : 0,
                                    kKXImageDataSourceDefault, image.out()));
    picture.colorSpace(Magick::sRGBColorspace);
    const std::string map = alpha ? "RGBA" : "RGB";
    const Magick::StorageType storage = depth == 16 ? Magick::ShortPixel : Magick::CharPixel;
    for (int y = 0; y < height; ++y)
        picture.write(0, ssize_t(y), size_t(width), 1, map, storage, image->row(y));
    return kKXNoError;
}

} // namespace

int KXDecodePSD(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    initialise();
    std::vector<Magick::Image> pictures;
    try {
        Magick::Blob blob(file.data(), file.size());
        Magick::ReadOptions options;
        options.quiet(true);
        Magick::readImages(&pictures, blob, options);
    } catch (const Magick::Exception&) {
        return KX_LOGGED(kKXErrBadData);
    }
    KX_REQUIRE(!pictures.empty(), kKXErrBadData);
    Magick::Image& composite = pictures.front();
    decoded.size = {int(composite.columns()), int(composite.rows())};
    decoded.fileDepth = composite.depth() > 8 ? 16 : 8;
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size(), 2 * 8 * 1032), kKXErrBadData);
    const Magick::Blob icc = composite.iccColorProfile();
    if (icc.length() > 0)
        decoded.icc = QByteArray(static_cast<const char*>(icc.data()), qsizetype(icc.length()));
    const double densityX = composite.xResolution();
    const double densityY = composite.yResolution();
    if (densityX > 0 && densityY > 0) {
        decoded.densityUnit = composite.resolutionUnits() == MagickCore::PixelsPerCentimeterResolution
                                ? kKXDensityUnitsPerCentimeter
                                : kKXDensityUnitsPerInch;
        decoded.densityX = densityX;
        decoded.densityY = densityY;
    }
    decoded.layerCount = int(pictures.size()) - 1;
    if (!request.pixels)
        return kKXNoError;
    try {
        KX_TRY(pixelsOf(composite, composite.matte(), decoded.image));
        for (size_t index = 1; index < pictures.size(); ++index) {
            Magick::Image& picture = pictures[index];
            KXDecodedLayer layer;
            const Magick::Geometry page = picture.page();
            layer.bounds = {int(page.xOff()), int(page.yOff()), int(picture.columns()), int(picture.rows())};
            layer.name = QString::fromStdString(picture.label());
            // The reader gives a hidden layer no way to composite.
            layer.visible = picture.compose() != MagickCore::NoCompositeOp;
            KX_TRY(pixelsOf(picture, true, layer.image));
            decoded.layers.push_back(std::move(layer));
        }
    } catch (const Magick::Exception&) {
        return KX_LOGGED(kKXErrBadData);
    }
    return kKXNoError;
}

int KXEncodePSD(const __KXImage* image, const std::vector<KXDecodedLayer>& layers, QByteArray& file)
{
    KX_REQUIRE(image && (image->depth() == 8 || image->depth() == 16), kKXErrBadFormat);
    initialise();
    const auto toMagick = [](const __KXImage* pixels, Magick::Image& picture) -> int {
        const int planes = pixels->planes();
        KX_REQUIRE(planes == 3 || planes == 4, kKXErrBadFormat);
        const std::string map = planes == 4 ? "RGBA" : "RGB";
        const Magick::StorageType storage = pixels->depth() == 16 ? Magick::ShortPixel : Magick::CharPixel;
        std::vector<uint8_t> packed(pixels->byteCount());
        for (int y = 0; y < pixels->height(); ++y)
            std::memcpy(packed.data() + size_t(y) * size_t(pixels->rowBytes()), pixels->row(y),
                        size_t(pixels->rowBytes()));
        picture.read(size_t(pixels->width()), size_t(pixels->height()), map, storage, packed.data());
        picture.depth(size_t(pixels->depth()));
        return kKXNoError;
    };
    try {
        std::vector<Magick::Image> pictures(layers.size() + 1);
        KX_TRY(toMagick(image, pictures.front()));
        for (size_t index = 0; index < layers.size(); ++index) {
            KX_REQUIRE(layers[index].image, kKXErrBadParam);
            Magick::Image& picture = pictures[index + 1];
            KX_TRY(toMagick(layers[index].image, picture));
            picture.page(Magick::Geometry(size_t(layers[index].bounds.width), size_t(layers[index].bounds.height),
                                          ssize_t(layers[index].bounds.x), ssize_t(layers[index].bounds.y)));
            picture.label(layers[index].name.toStdString());
        }
        Magick::Blob blob;
        for (Magick::Image& picture : pictures)
            picture.magick("PSD");
        Magick::writeImages(pictures.begin(), pictures.end(), &blob, true);
        file = QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
    } catch (const Magick::Exception&) {
        return KX_LOGGED(kKXErrWrite);
    }
    return kKXNoError;
}

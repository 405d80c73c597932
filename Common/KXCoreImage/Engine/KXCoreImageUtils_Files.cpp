/*
 * Loads data, documents and images from files or Qt resources, and flattens layers into pixels.
 * The loaders build on each other: a lazy image comes from a CPU image, that from a document, and
 * a resource's document from a stream over its bytes. They fill their outputs only after the last
 * step that can fail. Flattening chains one blending filter per layer, each over the result so
 * far, and renders the chain before it returns.
 */
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"

#include <QFile>

namespace {

/// Puts the images of layers and their masks where the layers lie for the time of a flattening, and back again.
class LayerOrigins final {
public:
    // Runs on early returns too, so a failed render doesn't leave images displaced. It sets (0, 0)
    // without looking up the former origin, and therefore suits only images that lay there before.
    ~LayerOrigins()
    {
        for (__KXImage* image : mMoved)
            KXImageAdjustOrigin(image, {0, 0});
    }

    void move(__KXImage* image, _KXPoint origin)
    {
        KXImageAdjustOrigin(image, origin);
        // The pointer is not retained: the image has to stay alive until this object is destroyed.
        mMoved.push_back(image);
    }

private:
    std::vector<__KXImage*> mMoved;
};

} // namespace

int KXCoreImageUtils::createDataFromResource(const QString& path, KXSharedPtrC<const CFData>& out)
{
    out.reset();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return int(file.error());
    const qint64 size = file.bytesAvailable();
    const QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        return int(file.error());
    out = CFData::make(bytes.constData(), size_t(bytes.size()));
    return kKXNoError;
}

int KXCoreImageUtils::createStreamFromResource(const QString& path, KXSharedPtrC<__KXStream>& out)
{
    out.reset();
    KXSharedPtrC<const CFData> data;
    KX_TRY(createDataFromResource(path, data));
    KXSharedPtrC<__KXStream> stream = KXAdoptC(KXStreamCreateForData(data.get()));
    KX_REQUIRE(stream, kKXErrMemory);
    out = std::move(stream);
    return kKXNoError;
}

int KXCoreImageUtils::createDocFromFile(const KXQtPath& path, bool load16Bit, bool addTransparency,
                                        KXSharedPtrC<__KXDoc>& out)
{
    out.reset();
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetAddTransparency(options, addTransparency);
    KXImageFormatOptionsSetNormalizePSDLayerMasks(options, true);
    KXImageFormatOptionsSetLoadGPUData(options, true);
    KXImageFormatOptionsSetSkipThumbnail(options, true);
    KXImageFormatOptionsSetNoMetaData(options, true);
    if (load16Bit)
        KXImageFormatOptionsSetLoad16Bit(options, true);

    KXSharedPtrC<__KXDoc> doc;
    // A resource has no file URL, so it is read through a memory stream, and it is always parsed
    // as TIFF. For a file no format is prescribed here.
    if (path.isQRCPath()) {
        KXSharedPtrC<__KXStream> stream;
        KX_TRY(createStreamFromResource(path.toString(), stream));
        KX_TRY(KXImageFormatCreateDocFromStream(stream, kKXImageFormatTIFF, nullptr, options, doc.out()));
    } else {
        const CFURLPtr url = KXAdoptC(static_cast<const CFURL*>(path.createCFUrl()));
        KX_TRY(KXImageFormatCreateDocFromFile(url, nullptr, options, doc.out()));
    }
    out = std::move(doc);
    return kKXNoError;
}

int KXCoreImageUtils::createImageFromFile(const KXQtPath& path, bool load16Bit, bool addTransparency,
                                          KXSharedPtrC<__KXImage>& image, KXSharedPtrC<__KXColorProfile>& profile)
{
    image.reset();
    profile.reset();
    KXSharedPtrC<__KXDoc> doc;
    KX_TRY(createDocFromFile(path, load16Bit, addTransparency, doc));
    __KXImage* pixels = nullptr;
    if (KXDocGetLayerCount(doc) == 0) {
        pixels = KXDocGetCompositeImage(doc);
    } else {
        const __KXLayer* first = KXDocGetLayerAtIndex(doc, 0);
        pixels = first ? KXLayerGetImage(first) : nullptr;
        // A layered document must yield pixels from its first layer; later layers are not tried in
        // its place.
        KX_REQUIRE(pixels, kKXErrNotFound);
    }
    // The document is released when this function returns, so the image and the profile each need
    // a reference of their own.
    image = KXRetainC(pixels);
    profile = KXRetainC(KXDocGetColorProfile(doc));
    return kKXNoError;
}

int KXCoreImageUtils::createKXCoreImageFromFile(const KXQtPath& path, bool load16Bit, bool addTransparency,
                                                KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    KXSharedPtrC<__KXImage> pixels;
    KXSharedPtrC<__KXColorProfile> profile;
    KX_TRY(createImageFromFile(path, load16Bit, addTransparency, pixels, profile));
    KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels);
    KX_REQUIRE(image, kKXErrUnexpected);
    out = std::move(image);
    return kKXNoError;
}

int KXCoreImageUtils::picturePath(const QString& name, KXQtPath& out)
{
    CFURLRef folder = nullptr;
    KX_TRY(KXFileMgrGetFolderPathCopy(0, kKXFolderTypePictures, nullptr, &folder));
    // The call above hands over a reference to the folder URL, and adopting it makes sure that it
    // is released.
    const CFURLPtr pictures = KXAdoptC(folder);
    out = KXQtPath(pictures->appending(name)->path());
    return kKXNoError;
}

int KXCoreImageUtils::createCompositePixels(const std::vector<__KXLayer*>& layers, _KXRect bounds, int, bool useGPU,
                                            __KXProgress* progress, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    if (layers.empty())
        return kKXNoError;
    // A single layer that covers the bounds exactly needs no render. The result is then the
    // layer's own image and not a copy, so writing to it changes the layer.
    if (layers.size() == 1 && KXRectEqual(KXLayerGetBounds(layers.front()), bounds)) {
        out = KXRetainC(KXLayerGetImage(layers.front()));
        return kKXNoError;
    }

    // Gives the lowest layer something to blend over, and covers the parts of the bounds that no
    // layer reaches.
    KXCoreFilterSpotColor base;
    base.setSingleChannelColor(0);
    base.setExtent(KXRectToKXRectF(bounds));
    // Declared before `origins` and so destroyed after it. That order matters for a converted
    // mask: its local reference ends with the loop pass, and from then on only the graph can keep
    // it alive for the move back.
    KXSharedPtrCpp<KXCoreImage> current = base.outputImage();

    // The images lie where their layers do while the graph is rendered, and go back to (0, 0) when `origins` ends.
    LayerOrigins origins;
    // Each pass puts one layer over the result so far. For layers A and B the chain is B over (A
    // over base), which is why the bottom layer has to come first.
    for (__KXLayer* layer : layers) {
        __KXImage* image = KXLayerGetImage(layer);
        origins.move(image, KXLayerGetBounds(layer).origin());
        const KXSharedPtrCpp<KXCoreImage> layerImage = KXCoreImage::imageFromKXImage(image);

        KXCoreFilterBlendingOptions options;
        options.setInputImage(layerImage);
        options.setBelowImage(current);
        const __KXMask* mask = KXLayerGetLayerMask(layer);
        if (mask) {
            __KXImage* maskPixels = KXMaskGetImage(mask);
            KXSharedPtrC<__KXImage> maskImage;
            if (threeChannelImages())
                maskImage = KXRetainC(maskPixels);
            else
                KX_TRY(KXImageCreateRGBMaskImage(maskPixels, maskImage.out()));
            // A mask has bounds of its own, which may differ from the layer's, so it is moved
            // separately.
            origins.move(maskImage, KXMaskGetBounds(mask).origin());
            options.setMaskImage(KXCoreImage::imageFromKXImage(maskImage).get());
        }
        // Turns the range 0 to 255 into 0 to 1: an opacity of 128 becomes about 0.502.
        options.setParamFloat(kKXBlendingOptionsOpacity, float(KXLayerGetOpacity(layer)) / 255);
        options.setParamInt(kKXBlendingOptionsBlendMode, int(KXLayerGetBlend(layer)));
        // Every stage gets the full bounds as its extent, not just the area of its layer, so the
        // backdrop is carried through to the end.
        options.setExtent(KXRectToKXRectF(bounds));
        current = options.outputImage();
    }

    auto job = KXMakeShared<KXCorePixelJob>(current, KXCorePixelJob::kRenderModeCPU);
    job->setUseGPU(useGPU, false);
    job->setThreads(KXProcessGetNumProcessors());
    job->setProgress(progress);
    // The render has to finish inside this function. Once `origins` is destroyed the images are
    // back at (0, 0), and a later render would find them in the wrong place.
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    out = KXRetainC(job->pixels());
    return kKXNoError;
}

int KXCoreImageUtils::createCompositePixels(__KXDoc* doc, int threads, bool useGPU, __KXProgress* progress,
                                            KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    std::vector<__KXLayer*> visible;
    // Keeps the document's order, since the other overload takes the first entry as the lowest. If
    // no layer is visible the call succeeds and `out` stays empty.
    for (const KXLayerPtr& layer : KXDocGetLayers(doc)) {
        if (KXLayerGetVisible(layer))
            visible.push_back(layer.get());
    }
    KX_TRY(createCompositePixels(visible, KXDocGetBounds(doc), threads, useGPU, progress, out));
    return kKXNoError;
}

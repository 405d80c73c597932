#include "Common/KXCoreEdit/Stack/KXCoreStackPixels.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Host/HostCommand.h"
#include "Host/HostFilterChain.h"
#include "Host/HostOutputBeside.h"
#include "Host/HostOutputGuard.h"
#include "Host/HostProgress.h"
#include "Host/HostRoad.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Platform/System/KXSystemMemory.h"

// `kxhost develop` takes a photo through the RAW development: decoding, the first stage and the develop stage, then
// any filters, and writes it upright in sRGB, with the photo's metadata.

namespace {

/// The photo's RAW data: from a RAW file, or else from an ordinary picture, which enters the same chain.
KXSharedPtrCpp<IKXRawlixData> openPhoto(const QString& path, __KXProgress* progress)
{
    KXSharedPtrCpp<IKXRawlixData> data;
    const HostPictureRefusal refusal;
    const int status = KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out(), progress);
    if (status == kKXErrUnsupported || status == kKXErrUnknownType) {
        KXColorProfilePtr profile;
        const KXImagePtr pixels = hostReadPicture(path, &profile);
        hostCheck(KXRawlixDecodeForGPUFromKXImage(pixels.get(), profile.get(), kKXRawCurrentProcessVersion,
                                                  kKXAllThreads, progress, data.out()),
                  "cannot read IN");
        return data;
    }
    hostCheckRead(status, "cannot read IN", path, refusal.first());
    return data;
}

/// The stack's pixel builder, for what the first stage is fed: the photo's mosaic, with the builder's margin, and its
/// proxy builder's luminance map.
class SourceImages final : public KXCoreStackPixels {
public:
    static KXSharedPtrCpp<KXCoreImage> rawImage(IKXRawlixData& data, bool cpu)
    {
        KXSharedPtrCpp<KXCoreImage> image;
        if (!data.rawSource())
            return image;
        if (cpu) {
            // On the CPU the first stage's chain demosaics from the photo's mosaic itself and reads nothing of this
            // image but its size: its sites are left blank, in pages that are never written and take no memory.
            const _KXRect bounds {0, 0, data.rawSource()->width() + kRawMargin,
                                  data.rawSource()->height() + kRawMargin};
            std::shared_ptr<void> blank = KXSystemMapBlankBlock(size_t(bounds.width) * size_t(bounds.height) * 2);
            KXImagePtr sites;
            hostCheck(
                blank ? KXImageCreateMemory(bounds, 16, 1, kKXColorSpaceTypeGray, 0, blank.get(), sites.out(), blank)
                      : int(kKXErrMemory),
                "cannot read IN");
            return KXCoreImage::imageFromKXImage(sites.get());
        }
        hostCheck(KXMakeShared<SourceImages>()->createRawImage(&data, kRawMargin, nullptr, image.outRef()),
                  "cannot read IN");
        return image;
    }
    static KXSharedPtrCpp<KXCoreImage> proxyImage(IKXRawlixData& data)
    {
        KXSharedPtrCpp<KXCoreImage> image;
        if (data.rawProxy() && data.rawProxy()->maps())
            hostCheck(KXMakeShared<SourceImages>()->createProxyImage(data.rawProxy(), image.outRef()),
                      "cannot read IN");
        return image;
    }
};

/// The developed picture, in the working space and as the sensor lay, to be rendered on the CPU where `cpu`.
KXSharedPtrCpp<KXCoreImage> develop(IKXRawlixData& data, const QStringList& settings, bool cpu)
{
    const KXDocRawDataPtr handle = KXDocRawDataCreate(&data);
    const auto second = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
    second->setRawDataRef(handle.get());
    for (const QString& setting : settings)
        hostSetParameter(*second, setting);
    // The first stage repairs hot sites as the proxy builder says: the develop setting, on by default.
    data.rawProxy()->setRemoveHotPixels(second->removeHotPiels());
    const auto first = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    first->setRawDataRef(handle.get());
    first->setRawImage(SourceImages::rawImage(data, cpu).get());
    first->setProxyImage(SourceImages::proxyImage(data).get());
    KXSharedPtrCpp<KXCoreImage> demosaiced = first->outputImage();
    if (demosaiced && data.rawSource()) {
        // The sensor's sites, without the mosaic's margin.
        const auto crop = KXMakeShared<KXCoreFilterCrop>();
        crop->setCropRect({0, 0, float(data.rawSource()->width()), float(data.rawSource()->height())});
        crop->setInputImage(demosaiced.get());
        demosaiced = crop->outputImage();
    }
    if (data.isChroma())
        demosaiced = KXCoreImage::imageFromKXImage(data.linearRGBImage());
    if (!demosaiced || !first->mapImage())
        throw HostError {"cannot develop IN: it has no pixels to develop"};

    hostFollowWhiteBalance(*second, settings, *second);
    second->setFilteredImageRectAt100(demosaiced->extent());
    second->setOrigImageRectAt100(demosaiced->extent());
    second->setInputImage(demosaiced.get());
    second->setMapImage(first->mapImage());
    second->setEdgeMapImage(first->edgeMapImage());
    if (first->HRMapImage())
        second->setHRMapImage(first->HRMapImage());
    KXSharedPtrCpp<KXCoreImage> developed = second->outputImage();
    if (!developed)
        throw HostError {"cannot develop IN"};
    return developed;
}

/// sRGB, from the working space: in place where the pixels are already 16-bit RGB, as a render gives them.
KXImagePtr toSRGB(KXImagePtr pixels)
{
    KXImageCreateParams params;
    hostCheck(KXImageGetCreateParams(pixels.get(), &params), "cannot convert the picture");
    if (params.depth != 16 || params.planes != 3 || params.transparency != 0
        || params.colorSpace != kKXColorSpaceTypeRGB) {
        KXImagePtr colors;
        hostCheck(KXImageCreateConverted(pixels.get(), 16, 3, colors.out()), "cannot convert the picture");
        pixels = std::move(colors);
    }
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    hostCheck(KXColorProfileConvertProfile2(working.get(), display.get(), pixels.get(), pixels.get(), pixels->bounds(),
                                            kKXAllThreads, kKXRenderingIntentRelativeColorimetric, nullptr),
              "cannot convert the picture to sRGB");
    return pixels;
}

/// Upright sRGB of the whole picture. Each step lets go of the one before, for the memory of large pictures.
KXImagePtr finish(KXImagePtr developed, KXMetaDataOrientation orientation)
{
    if (orientation != kKXMetaDataOrientationNormal) {
        KXImagePtr upright;
        hostCheck(KXImageCreateOrientedImage(developed.get(), orientation, upright.out()), "cannot turn the picture");
        developed = std::move(upright);
    }
    return toSRGB(std::move(developed));
}

/// Puts the picture in OUT's place, unless a stop came while it was written: then OUT is as it was.
void commit(HostOutputBeside& written, __KXProgress* progress)
{
    hostCheck(KXProgressGetCancel(progress) ? int(kKXErrCancelled) : int(kKXNoError), "cannot write OUT");
    written.commit();
}

void runDevelop(HostArguments& arguments, __KXProgress* progress)
{
    HostRoad road(arguments);
    const int depth = arguments.takeValue("--depth").value_or("8").toInt();
    if (depth != 8 && depth != 16)
        throw HostError {"--depth is 8 or 16"};
    const QStringList settings = arguments.takeValues("--set");
    const QString in = arguments.takeOperand();
    const QString out = arguments.takeOperand();
    const std::vector<KXSharedPtrCpp<KXCoreFilter>> filters = hostMakeFilters(arguments.takeRemainingOperands());
    arguments.finish();
    hostRefuseInputAsOutput(out, {{"IN", in}});
    hostCheckOutput(out);

    // OUT is written in a folder of the run's own beside it and then put in its place: what a run that was killed left
    // there goes now.
    hostSayWhatAStopKeeps("OUT is as it was");
    HostOutputBeside written(out, HostOutputBeside::Replace::kFileItLeadsTo);
    // The development makes and frees the images of every stage of every band: the heap keeps them for the next.
    KXSystemKeepFreedBlocks();
    KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
    KXSharedPtrCpp<IKXRawlixData> data = openPhoto(in, progress);
    const KXMetaDataPtr metadata = hostPhotoMetadata(in);
    const KXMetaDataOrientation orientation
        = data->rawSupport() ? data->rawSupport()->orientation() : kKXMetaDataOrientationNormal;
    // The road is known by now: the machine's devices were asked while the photo was read.
    const bool cpu = road.cpu();
    KXSharedPtrCpp<KXCoreImage> image = develop(*data, settings, cpu);
    const _KXRectF developed = image->extent();
    image = hostApplyFilters(std::move(image), filters);
    const _KXRectF picture = hostPictureRect(developed, filters);
    // An upright picture on the CPU is rendered, brought to sRGB and written a band at a time, so that it is never
    // whole in 16 bits. The chain keeps what it needs of the photo, and lets go of it once the last band is drawn.
    if (cpu && orientation == kKXMetaDataOrientationNormal) {
        data = nullptr;
        hostRenderAndWrite(std::move(image), nullptr, true, progress, picture, written.pictureToCome(), depth, nullptr,
                           toSRGB, metadata.get(), [&] { written.picture(); });
        return commit(written, progress);
    }
    KXImagePtr rendered = hostRender(image, cpu, progress, picture);
    image = nullptr;
    data = nullptr;
    hostWritePicture(finish(std::move(rendered), orientation).get(), written.picture(), depth, metadata.get());
    commit(written, progress);
}

const HostCommand kDevelop("develop", "IN OUT [--set KEY=VALUE]... [FILTER]... [--cpu | --gpu] [--log] [--depth 16]",
                           "develops a RAW file or a photo, then runs the filters; --set takes develop settings",
                           runDevelop);

} // namespace

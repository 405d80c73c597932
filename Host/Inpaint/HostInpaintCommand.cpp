#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterInpaint.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Host/HostCommand.h"
#include "Host/HostFilterChain.h"
#include "Host/HostOutputBeside.h"
#include "Host/HostOutputGuard.h"
#include "Host/HostProgress.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"

// `kxhost inpaint` fills the white of a mask with content from the rest of the picture, through the inpaint filter:
// structure shift by default, PatchMatch with --patchmatch.

namespace {

void inpaint(HostArguments& arguments, __KXProgress* progress)
{
    const bool usePatchMatch = arguments.takeFlag("--patchmatch");
    const int depth = arguments.takeValue("--depth").value_or("8").toInt();
    if (depth != 8 && depth != 16)
        throw HostError {"--depth is 8 or 16"};
    const QString in = arguments.takeOperand();
    const QString maskPath = arguments.takeOperand();
    const QString out = arguments.takeOperand();
    arguments.finish();
    hostRefuseInputAsOutput(out, {{"IN", in}, {"MASK", maskPath}});
    hostCheckOutput(out);
    // OUT is written beside itself and then put in its place.
    hostSayWhatAStopKeeps("OUT is as it was");

    const KXImagePtr picture = hostReadPicture(in);
    const KXImagePtr mask = hostReadPicture(maskPath);
    if (mask->width() != picture->width() || mask->height() != picture->height())
        throw HostError {"MASK is not the size of IN"};
    KXImagePtr maskPixels;
    hostCheck(KXImageAdjustOrigin(mask.get(), picture->bounds().origin()), "cannot read MASK");
    hostCheck(KXCoreFilterInpaint::CreateMaskFromPicture(mask.get(), maskPixels.out()), "cannot read MASK");
    if (!maskPixels) {
        HostOutputBeside written(out, HostOutputBeside::Replace::kFileItLeadsTo);
        hostWritePicture(picture.get(), written.picture(), depth);
        written.commit();
        return;
    }

    if (usePatchMatch) {
        // PatchMatch matches its patches on the GPU.
        KXGPUDeviceMgr::ensureDefaultEngine();
        hostCheck(KXGPUDeviceMgr::initialize({.product = kKXProductPriskLayers}), "cannot start the GPU");
    }
    const auto filter = KXMakeShared<KXCoreFilterInpaint>();
    filter->setMethod(usePatchMatch ? kKXInpaintMethodPatchMatch : kKXInpaintMethodStructureShift);
    filter->setApplyGamma(false);
    filter->setUseGPUReconstruction(false);
    filter->setInputImage(KXCoreImage::imageFromKXImage(picture.get()).get());
    filter->setMaskImage(KXCoreImage::imageFromKXImage(maskPixels.get()).get());
    // The filter renders on the CPU only; it is asked for the whole picture at once, at the picture's own precision.
    KXImagePtr result;
    hostCheck(KXImageCreateLike(picture.get(), picture->bounds(), result.out()), "cannot inpaint");
    // PatchMatch's steps look at no cancel: the fill runs where a stop can leave it. Nothing of the run's own is beside
    // OUT meanwhile.
    hostRunUnlessStopped([&] {
        hostCheck(filter->applyToCPUImage(result.get(), KXRectToKXRectF(picture->bounds()), progress),
                  "cannot inpaint");
    });
    HostOutputBeside written(out, HostOutputBeside::Replace::kFileItLeadsTo);
    hostWritePicture(result.get(), written.picture(), depth);
    // A stop that came while the picture was written leaves OUT as it was.
    hostCheck(KXProgressGetCancel(progress) ? int(kKXErrCancelled) : int(kKXNoError), "cannot write OUT");
    written.commit();
}

const HostCommand kInpaint {"inpaint", "IN MASK OUT [--patchmatch] [--depth 16]", "white in MASK is filled", inpaint};

} // namespace

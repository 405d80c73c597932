#include "Common/KXCoreImage/Filters/Base/KXCoreDirectFilters.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Host/HostCommand.h"
#include "Host/HostFilterChain.h"
#include "Host/HostOutputBeside.h"
#include "Host/HostOutputGuard.h"
#include "Host/HostProgress.h"
#include "Host/HostRoad.h"
#include "Platform/Core/KXErrors.h"

#include <cstdio>

// `kxhost filters` lists the registry, then the classes made directly, and `kxhost filter` runs a chain of them over
// a picture, which keeps the picture's metadata.

namespace {

void printFilters(const std::vector<KXCoreFilterInfo*>& infos, const char* note)
{
    for (const KXCoreFilterInfo* info : infos) {
        std::printf("%s  \"%s\"%s\n", qUtf8Printable(info->className()->toQString()),
                    qUtf8Printable(info->displayName()), note);
        for (const CFDictionaryRef entry :
             CFDictionaryGet<std::vector<CFDictionaryRef>>(info->attrs(), kKXFilterParams)) {
            const QString name = hostTextOf(entry->value(kKXFilterParameterName));
            const QString type = hostTextOf(entry->value(kKXFilterParameterType));
            const auto text = [&](CFTypeRef value) { return hostSettingText(name, type, value); };
            QString line = QString("    %1  %2").arg(name, type);
            if (const CFTypeRef initial = entry->value(kKXFilterParameterDefault))
                line += "  default " + text(initial);
            const CFTypeRef minimum = entry->value(kKXFilterParameterMinimum);
            const CFTypeRef maximum = entry->value(kKXFilterParameterMaximum);
            if (minimum || maximum)
                line += QString("  range %1 to %2").arg(text(minimum), text(maximum));
            std::printf("%s\n", qUtf8Printable(line));
        }
    }
}

void listFilters(HostArguments& arguments, __KXProgress*)
{
    arguments.finish();
    std::vector<KXCoreFilterInfo*> registered;
    hostCheck(KXCoreFilterMgr::sharedInstance()->sortedFilterInfos(registered), "cannot list the filters");
    std::vector<KXCoreFilterInfo*> direct;
    hostCheck(KXCoreDirectFilters::sharedInstance()->sortedFilterInfos(direct), "cannot list the filters");
    printFilters(registered, "");
    printFilters(direct, "  (made directly, never archived)");
}

void runFilters(HostArguments& arguments, __KXProgress* progress)
{
    HostRoad road(arguments);
    const int depth = arguments.takeValue("--depth").value_or("8").toInt();
    if (depth != 8 && depth != 16)
        throw HostError {"--depth is 8 or 16"};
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
    // On the CPU, a JPEG or TIFF file is decoded band by band as the render needs it.
    HostBandPicture bands;
    const bool cpu = road.cpu();
    const bool inBands = cpu && bands.open(in);
    const KXImagePtr pixels = inBands ? bands.pixels() : hostReadPicture(in);
    // A picture read in bands has its metadata read already, from the pages of the file that hold it.
    const KXMetaDataPtr metadata = inBands ? hostExportedMetadata(bands.metadata()) : hostPhotoMetadata(in);
    const _KXRectF source = KXRectToKXRectF(pixels->bounds());
    const KXSharedPtrCpp<KXCoreImage> start = KXCoreImage::imageFromKXImage(pixels.get());
    const KXSharedPtrCpp<KXCoreImage> image = hostApplyFilters(start, filters);
    const _KXRectF picture = hostPictureRect(source, filters);
    hostRenderAndWrite(image, start.get(), cpu, progress, picture, written.pictureToCome(), depth,
                       inBands ? &bands : nullptr, {}, metadata.get(), [&] { written.picture(); });
    // A file read in bands tells that it ended early only once its last rows are decoded.
    if (inBands)
        hostSayDamaged(in, !bands.damage().isEmpty(), bands.damage());
    // A stop that came while the picture was written leaves OUT as it was.
    hostCheck(KXProgressGetCancel(progress) ? int(kKXErrCancelled) : int(kKXNoError), "cannot write OUT");
    written.commit();
}

const HostCommand
    kFilters("filters", "",
             "lists the filter classes of the registry, then those made directly, each parameter indented below",
             listFilters);
const HostCommand kFilter("filter", "IN OUT [FILTER]... [--cpu | --gpu] [--log] [--depth 16]",
                          "runs filters over a picture, on the GPU where a hardware one is and on the CPU otherwise, "
                          "or on the road that --cpu or --gpu names",
                          runFilters);

} // namespace

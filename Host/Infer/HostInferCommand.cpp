#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLTiledImageProvider.h"
#include "Host/HostCommand.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"

#include <QFileInfo>

// `kxhost infer` runs an image-to-image model from a model archive over a picture, tile by tile.

namespace {

/// Stops the inference service however the command ends.
struct ServiceRun {
    ServiceRun()
    {
        hostCheck(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false),
                  "cannot start the inference service");
    }
    ~ServiceRun() { KXCoreMLInferenceService::sharedInstance().shutdown(); }
};

/// Reading and writing picture files is the document layer's, which this library doesn't have yet.
KXImagePtr readPicture(const QString&, __KXProgress*)
{
    hostCheck(KX_NOT_BUILT("reading picture files"), "cannot read IN");
    return nullptr;
}

void writePicture(const __KXImage*, const QString&, __KXProgress*)
{
    hostCheck(KX_NOT_BUILT("writing picture files"), "cannot write OUT");
}

void infer(HostArguments& arguments, __KXProgress* progress)
{
    const int depth = arguments.takeValue("--depth").value_or("8").toInt();
    if (depth != 8 && depth != 16)
        throw HostError {"--depth is 8 or 16"};
    const QString archive = arguments.takeOperand();
    const QString in = arguments.takeOperand();
    const QString out = arguments.takeOperand();
    arguments.finish();
    if (!QFileInfo(archive).isFile())
        throw HostError {QString("no model archive at %1").arg(archive)};

    const KXImagePtr source = readPicture(in, progress);

    const ServiceRun service;
    KXCoreMLInferenceService& inference = KXCoreMLInferenceService::sharedInstance();
    const CFURLPtr archiveURL = CFURL::fromPath(QFileInfo(archive).absoluteFilePath());
    hostCheck(inference.archiveManager().registerArchive(archiveURL), "cannot open the model archive");

    const auto provider = KXMakeShared<KXCoreMLTiledImageProvider>();
    hostCheck(provider->initialize(source), "cannot use IN");
    KXCoreMLInferenceJob job;
    job.setModelID(CFString::make(QFileInfo(archive).completeBaseName()).get());
    job.setProvider(provider);
    job.setProgress(progress);
    job.setMaxThreads(2);
    hostCheck(inference.scheduleJobSync(job), "cannot run the model");

    KXImagePtr result = KXRetainC(provider->outputPixels());
    if (depth == 8) {
        KXImageCreateParams params;
        hostCheck(KXImageGetCreateParams(result, &params), "cannot convert the result");
        params.depth = 8;
        KXImagePtr narrow;
        hostCheck(KXImageCreateWithParams3(params, narrow.out()), "cannot convert the result");
        hostCheck(KXImageBlit(result, params.bounds, narrow, params.bounds), "cannot convert the result");
        result = std::move(narrow);
    }
    writePicture(result, out, progress);
}

const HostCommand kInfer {"infer", "ARCHIVE IN OUT [--depth 16]",
                          "an image-to-image model from a model archive, tile by tile", infer};

} // namespace

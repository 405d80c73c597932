/*
 * Takes the command's options and operands, reads the picture, starts the inference service,
 * registers the archive's model with it and runs one job to its end before the result is written.
 * The model is found by the archive's file name, and the tiled provider carries the picture into
 * the job and the result out of it. Each failed step leaves `infer` by an exception, so the
 * service's end hangs on a destructor.
 */
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLTiledImageProvider.h"
#include "Host/HostFilterChain.h"
#include "Host/HostModelArchives.h"
#include "Host/HostOutputGuard.h"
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

void infer(HostArguments& arguments, __KXProgress* progress)
{
    // Text that is no number becomes 0 here and is refused with the other depths.
    const int depth = arguments.takeValue("--depth").value_or("8").toInt();
    if (depth != 8 && depth != 16)
        throw HostError {"--depth is 8 or 16"};
    const QString archive = arguments.takeOperand();
    const QString in = arguments.takeOperand();
    const QString out = arguments.takeOperand();
    arguments.finish();
    hostRefuseInputAsOutput(out, {{"IN", in}, {"ARCHIVE", archive}});
    if (!QFileInfo(archive).isFile())
        throw HostError {QString("no model archive at %1").arg(archive)};

    const KXImagePtr source = hostReadPicture(in);

    // Made before `archives`, the provider and the job, so it is destroyed after them: the service
    // shuts down once they are gone.
    const ServiceRun service;
    KXCoreMLInferenceService& inference = KXCoreMLInferenceService::sharedInstance();
    HostModelArchives archives(KXProductGetProduct(kKXProductPriskLayers));
    archives.add(archive);
    archives.registerAll();
    // A file that isn't a model archive, or one whose manifest can't be read, registers no model of its name.
    const QString modelID = QFileInfo(archive).completeBaseName();
    // The name loses only its last suffix: "soft.v2.kxmlc" must have registered the model
    // "soft.v2".
    if (!inference.archiveManager().manifests().count(KXString(modelID)))
        throw HostError {QString("%1 is no model archive that can be read: a model archive is a .kxmlc file that "
                                 "holds a manifest and its model")
                             .arg(archive)};

    const auto provider = KXMakeShared<KXCoreMLTiledImageProvider>();
    hostCheck(provider->initialize(source), "cannot use IN");
    KXCoreMLInferenceJob job;
    job.setModelID(CFString::make(modelID).get());
    job.setProvider(provider);
    job.setProgress(progress);
    job.setMaxThreads(2);
    hostCheck(inference.scheduleJobSync(job), "cannot run the model");

    hostWritePicture(provider->outputPixels(), out, depth);
}

// `main` matches the first string against the command word and builds the usage from the first
// two: "kxhost infer ARCHIVE IN OUT [--depth 16]".
const HostCommand kInfer {"infer", "ARCHIVE IN OUT [--depth 16]",
                          "an image-to-image model from a model archive, tile by tile", infer};

} // namespace

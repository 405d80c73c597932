#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

/// A job whose reading options are prepared without running it.
class ReferenceJob final : public KXPreviewSvcRunnable {
public:
    explicit ReferenceJob(KXPreviewSvcParams* params)
        : KXPreviewSvcRunnable(nullptr, params, nullptr)
    {
    }
    using KXPreviewSvcRunnable::prepareRawReference;
};

struct Prepared {
    int status = -1;
    KXImageFormatOptionsPtr options;
    KXSharedPtrCpp<KXQtCoreRawCalibration> readBack;
};

Prepared prepare(const QString& path, int flags, bool useMatchRef, bool computeLensMatch)
{
    const auto params = KXMakeShared<KXPreviewSvcParams>();
    params->setUrl(KXQtPath(path));
    params->setJobFlags(flags);
    params->setUseMatchRef(useMatchRef);
    params->setComputeLensMatch(computeLensMatch);
    params->setCameraMake("Kestrel");
    params->setCameraModel("X100");
    const KXSharedPtrCpp<ReferenceJob> job = KXAdopt(new ReferenceJob(params.get()));
    Prepared prepared;
    prepared.options = KXImageFormatOptionsCreate();
    prepared.status = job->prepareRawReference(KXQtPath(path).url().get(), prepared.options.get(), prepared.readBack);
    return prepared;
}

} // namespace

TEST(PreviewRawReference, ARawCompositePreviewAsksForTheLensMatchAndReadsItsCalibrationBack)
{
    QTemporaryDir folder;
    const QString dng = folder.filePath("photo.dng");
    ASSERT_TRUE(SyntheticDNG().write(dng));

    const Prepared composite = prepare(dng, kKXImageFormatCompositePreview, true, true);
    ASSERT_OK(composite.status);
    EXPECT_TRUE(composite.options->computeLensMatch);
    EXPECT_TRUE(composite.readBack); // A DNG always wants a reference; without a calibration one is read back.
    ASSERT_TRUE(composite.options->cameraModel);

    // Without the composite preview, or without asking, nothing of the reference is set.
    const Prepared thumbnail = prepare(dng, kKXImageFormatExtractThumbnail, true, true);
    ASSERT_OK(thumbnail.status);
    EXPECT_FALSE(thumbnail.options->computeLensMatch);
    EXPECT_FALSE(thumbnail.readBack);
    const Prepared unasked = prepare(dng, kKXImageFormatCompositePreview, false, false);
    ASSERT_OK(unasked.status);
    EXPECT_FALSE(unasked.options->computeLensMatch);
    EXPECT_FALSE(unasked.options->refImage);
    EXPECT_FALSE(unasked.readBack);
}

/*
 * Checks how KXQtPhotoBuilder turns a catalog key, a location or a bare path into a document, and
 * how KXCoreStackDocBuilder builds on that. The fixture puts one JPEG on disk, registers it with
 * the catalog, gives the catalog entry camera metadata and starts the settings service; its tests
 * then load by the key or guid kept from that entry. The tests in the second suite start neither
 * service themselves and mostly load by path. Results come back through raw out-pointers, which
 * the tests adopt at once so that the reference is released.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXQtPhotoBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// The ASSERT macros need a function returning void. A failure here marks the test as failed but
// returns just to the caller, which carries on.
void writeJpeg(const QString& path, _KXRect bounds)
{
    CFDataRef raw = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(makeTestPicture(bounds).get(), kKXImageFormatJPEG, &raw));
    // Takes over the reference that the save handed out through raw, so nothing has to be released
    // by hand.
    const CFDataPtr jpeg = CFDataPtr::adopt(raw);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The QFile closes as it goes out of scope right after this, so the bytes are on disk before a
    // caller reads the path.
    file.write(jpeg->toQByteArray());
}

/// A catalog holding one JPEG whose catalog metadata names a camera, beside a running settings service.
class PhotoLoader : public ExploreServiceFixture {
protected:
    // The order matters: the settings service is up before any test loads, the JPEG exists before
    // makePhoto is given its path, and the metadata is set on the item before update() passes the
    // item back to the catalog.
    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        auto settings = KXMakeShared<KXNDServiceParams>();
        settings->setDatabaseLocation(KXQtPath(tempPath("settings"), true));
        settings->setWriteSidecarFiles(false);
        settings->setMachineUUID("machine");
        ASSERT_OK(KXNDService::sharedInstanceAddRef()->initialize(settings.get()));
        mPath = KXQtPath(photosFolder().toString() + "/harbour.jpg", false);
        writeJpeg(mPath.toString(), {0, 0, 600, 400});
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        ASSERT_OK(service()->makePhoto(mPath, item.outRef(), created));
        auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
        metadata->setMake("Canon");
        // The JPEG is encoded from a bare picture with no metadata passed along, so a test that
        // finds this model in a document knows it came from the catalog.
        metadata->setModel("Canon EOS-1D");
        metadata->setOrientation(KXMetaDataOrientation(1));
        ASSERT_OK(item->setMetadata(metadata.get()));
        {
            // The lock covers just the two reads; the block ends it before update() receives the
            // item.
            KXExploreItemLocker locker(item.get());
            mKey = item->id();
            mGuid = item->guid();
        }
        ASSERT_OK(service()->update(item.get(), 0, QStringLiteral("test")));
    }

    // Undoes SetUp in reverse. One test has already shut the settings service down by the time
    // this runs, so shutdown() has to bear a second call.
    void TearDown() override
    {
        KXNDService::shutdown();
        ExploreServiceFixture::TearDown();
    }

    KXQtPath mPath;
    KXExploreKey mKey;
    // Paired with kOriginCloudConnect, this guid makes a key for the same photo that counts as a
    // cloud photo.
    QString mGuid;
};

} // namespace

TEST_F(PhotoLoader, LoadsACatalogedPhotoWithItsMetadata)
{
    KXPhotoLocation* raw = nullptr;
    ASSERT_OK(KXPhotoLocationFactory::initialize(mKey, raw));
    const KXSharedPtrCpp<KXPhotoLocation> location = KXAdopt(raw);

    KXQtPhotoBuilder loader;
    ASSERT_OK(loader.loadFromInfo(location.get()));
    ASSERT_TRUE(loader.doc());
    EXPECT_EQ(KXDocGetBounds(loader.doc()).width, 600);
    EXPECT_EQ(loader.photoGuid(), mGuid);
    EXPECT_EQ(loader.exploreKey(), mKey);
    ASSERT_TRUE(loader.metadata());
    EXPECT_EQ(loader.metadata()->model(), "Canon EOS-1D");
    EXPECT_FALSE(loader.rawMatchEmbeddedJpeg()); // That camera's embedded previews don't match its files.
    EXPECT_FALSE(loader.photoSettingsExist());
    // The catalog's metadata is merged into the document's.
    const CFStringPtr model = KXMetaDataGetModelCopy(KXDocGetMetaData(loader.doc()));
    ASSERT_TRUE(model);
    EXPECT_EQ(CFStringToQString(model.get()), "Canon EOS-1D");

    // Without settings, a render keeps the document itself or gives its picture.
    __KXDoc* rendered = nullptr;
    ASSERT_OK(loader.render(false, true, rendered));
    const KXDocPtr kept = KXAdoptC(rendered);
    // Compares pointers: the kept document is the loader's own object, not a copy, and kept holds
    // a reference of its own to it.
    EXPECT_EQ(kept.get(), loader.doc());
    ASSERT_OK(loader.render(false, false, rendered));
    const KXDocPtr flat = KXAdoptC(rendered);
    ASSERT_EQ(KXDocGetLayerCount(flat.get()), 1);
    EXPECT_EQ(KXDocGetBounds(flat.get()).width, 600);
    const __KXLayer* composite = KXDocGetLayerAtIndex(flat.get(), 0);
    EXPECT_EQ(CFStringToQString(composite->name.get()), "Composite");
    EXPECT_TRUE(KXLayerGetTarget(composite)); // Edits of the new document go to its one layer.

    // The document builder loads through the loader and keeps what it found. The user sees one stage that only
    // moves forward: loading ends at 100000, the build at 300000.
    KXCoreStackDocBuilder builder;
    const KXSharedPtrC<__KXProgress> display = KXProgressCreate();
    std::vector<int64_t> shown;
    // The lambda captures nothing so that it converts to a plain function pointer; the vector
    // therefore travels as the context argument.
    const auto record = [](__KXProgress* progress, KXProgressCmdType command, void* context) {
        if (command == kKXProgressCmdUpdateStage)
            static_cast<std::vector<int64_t>*>(context)->push_back(KXProgressGetStageValue(progress));
        return int(kKXNoError);
    };
    KXProgressAddCB(display.get(), record, &shown);
    builder.setDisplayProgress(display.get());
    ASSERT_OK(builder.loadDoc2(mKey));
    EXPECT_TRUE(builder.doc());
    EXPECT_EQ(builder.docKey(), mKey);
    ASSERT_TRUE(builder.metaData());
    EXPECT_EQ(builder.metaData()->model(), "Canon EOS-1D");
    // Calling back() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 100000);
    PCStackDocCtrlr* built = nullptr;
    ASSERT_OK(builder.createDocCtrlr(built));
    const auto held = KXAdopt(built);
    EXPECT_EQ(held->numLayers(), 1);
    EXPECT_EQ(shown.back(), 300000);
    // The vector spans both the load and the build, so the seam between them is checked too:
    // 100000 followed by 100000 passes, 100000 followed by 50000 fails.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "only rises";
    // The function and context match those given to KXProgressAddCB. The vector is destroyed
    // before the progress and the builder, which were declared earlier, so the callback must be
    // gone by then.
    KXProgressRemoveCB(display.get(), record, &shown);

    // A cancel found after the load is the load's answer; a key that names no photo fails in the loader.
    KXCoreStackDocBuilder cancelled;
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCancel(progress.get());
    cancelled.setCancelProgress(progress.get());
    EXPECT_EQ(cancelled.loadDoc2(mKey), kKXErrCancelled);
    KXCoreStackDocBuilder missing;
    EXPECT_NE(missing.loadDoc2(KXExploreKey(std::string("no-such-photo"), KXExploreKey::kOriginExploreService)),
              kKXNoError);
    EXPECT_FALSE(missing.doc());
}

TEST_F(PhotoLoader, PreviewsOnlyAndTheParametersOfThePreviewService)
{
    KXQtPhotoBuilder loader;
    __KXDoc* raw = nullptr;
    ASSERT_OK(loader.loadPreviews(mKey, {160, 120}, raw, nullptr, 0));
    KXDocPtr doc = KXAdoptC(raw);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(KXDocGetThumbnail(doc.get()));
    EXPECT_FALSE(KXDocGetIntermediatePreview(doc.get()));
    EXPECT_EQ(KXDocGetLayerCount(doc.get()), 0);

    // A photo of the cloud sync has no file to read here.
    ASSERT_OK(loader.loadPreviews(KXExploreKey(mGuid, KXExploreKey::kOriginCloudConnect), {160, 120}, raw, nullptr, 0));
    // Before the second call raw still pointed to the first document, which doc owns. Null here
    // shows that the call clears its result and reports success without a document, so callers
    // must test the pointer as well as the status.
    EXPECT_FALSE(raw);

    KXPreviewSvcParams* rawParams = nullptr;
    ASSERT_OK(loader.makeParams(mKey, rawParams));
    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXAdopt(rawParams);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->url(), mPath);
    EXPECT_EQ(params->photoGuid(), mGuid);
    EXPECT_EQ(params->cameraModel(), "Canon EOS-1D");
    // Starts as true so that the false expected below must have been written by the call.
    bool exist = true;
    ASSERT_OK(loader.nonDestructiveSettingsExist(mPath, exist));
    EXPECT_FALSE(exist);
}

TEST_F(PhotoLoader, PreviewsOfALayeredFileReadWithoutPixelsKeepTheTypesOfItsOptions)
{
    const KXQtPath layered(photosFolder().toString() + "/layered.psd", false);
    CFDataRef raw = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(makeTestPicture({0, 0, 300, 200}).get(), kKXImageFormatPSD, &raw));
    const CFDataPtr bytes = CFDataPtr::adopt(raw);
    QFile file(layered.toString());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes->toQByteArray());
    // Closed explicitly, because the file object lives on to the end of the test while makePhoto
    // needs the complete bytes now.
    file.close();
    KXSharedPtrCpp<KXExploreBaseItem> item;
    bool created = false;
    ASSERT_OK(service()->makePhoto(layered, item.outRef(), created));
    KXExploreKey key;
    {
        KXExploreItemLocker locker(item.get());
        key = item->id();
    }

    // Without pixels the options of a layered file ask for no images; the thumbnail's type joins that request.
    KXQtPhotoBuilder loader;
    loader.setLoadPixels(false);
    __KXDoc* read = nullptr;
    ASSERT_OK(loader.loadPreviews(key, {160, 120}, read, nullptr, 0));
    const KXDocPtr doc = KXAdoptC(read);
    ASSERT_TRUE(doc);
    EXPECT_EQ(KXDocGetBounds(doc.get()).width, 300);
    // Success doesn't promise a thumbnail: the size is known, yet the document has none.
    EXPECT_FALSE(KXDocGetThumbnail(doc.get()));
}

TEST_F(PhotoLoader, ACloudPhotoIsNeverReadFromItsPath)
{
    KXQtPhotoBuilder loader;
    // The file at mPath exists and other tests read its photo, so the refusal comes from the key's
    // cloud origin.
    const int status = loader.load(mPath, KXExploreKey(mGuid, KXExploreKey::kOriginCloudConnect));
    EXPECT_NE(status, kKXNoError);
    EXPECT_FALSE(loader.doc());
}

// A separate suite name is needed because GoogleTest doesn't let TEST and TEST_F share one.
TEST(PhotoLoaderAlone, ReadsAFileWithoutTheCatalog)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("alone.jpg");
    writeJpeg(path, {0, 0, 200, 150});

    KXQtPhotoBuilder loader;
    const KXSharedPtrCpp<KXPhotoLocation> none;
    // The null location is refused with an error code, and the same loader can still load a file
    // afterwards.
    EXPECT_EQ(loader.loadFromInfo(none.get()), kKXErrNotReady);
    ASSERT_OK(loader.load(KXQtPath(path), KXExploreKey()));
    ASSERT_TRUE(loader.doc());
    KXSharedPtrC<__KXImage> image;
    KXSharedPtrC<__KXColorProfile> profile;
    ASSERT_OK(loader.render(true, image, profile));
    ASSERT_TRUE(image);
    EXPECT_EQ(KXImageGetWidth(image.get()), 200);
    EXPECT_TRUE(profile);

    // Without pixels only what the file says of itself is read.
    KXQtPhotoBuilder metadataOnly;
    metadataOnly.setLoadPixels(false);
    ASSERT_OK(metadataOnly.load(KXQtPath(path), KXExploreKey()));
    ASSERT_TRUE(metadataOnly.doc());
    EXPECT_EQ(KXDocGetBounds(metadataOnly.doc()).width, 200);
    EXPECT_EQ(KXDocGetLayerCount(metadataOnly.doc()), 0);
    EXPECT_FALSE(KXDocGetCompositeOrFirstLayerImage(metadataOnly.doc()));

    // The embedded preview of a small file is too small to be a reference picture; one of a larger file fits 384.
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    const CFURLPtr small = KXQtPath(path).url();
    ASSERT_OK(KXQtPhotoBuilder::loadRawRefImage(small.get(), KXExploreKey(), options.get(), KXMetaDataOrientation(1),
                                                {}, nullptr));
    // Finding no usable preview counts as success, so refImage is what tells. It is still null
    // here, which means the picture found after the next call can't be left over from this one.
    EXPECT_FALSE(options->refImage);
    const QString large = folder.filePath("large.jpg");
    writeJpeg(large, {0, 0, 900, 600});
    ASSERT_OK(KXQtPhotoBuilder::loadRawRefImage(KXQtPath(large).url().get(), KXExploreKey(), options.get(),
                                                KXMetaDataOrientation(1), {}, nullptr));
    ASSERT_TRUE(options->refImage);
    // The long side is brought to 384 and the aspect kept: 900 × 600 scaled by 384 / 900 gives 384
    // × 256.
    EXPECT_EQ(KXImageGetWidth(options->refImage.get()), 384);
    EXPECT_EQ(KXImageGetHeight(options->refImage.get()), 256);

    __KXDoc* rendered = nullptr;
    KXQtPhotoBuilder empty;
    // The two render overloads report a missing document differently: kKXErrNoObject when asked
    // for a document, kKXErrFailed when asked for an image and profile.
    EXPECT_EQ(empty.render(false, false, rendered), kKXErrNoObject);
    EXPECT_EQ(empty.render(false, image, profile), kKXErrFailed);
}

TEST(PhotoLoaderAlone, AFileThatIsNotThereIsReportedAndLogged)
{
    QTemporaryDir folder;
    KXQtPhotoBuilder loader;
    // Must exist before the load, so that the event is logged while capturing.
    const LogCapture log;
    EXPECT_EQ(loader.load(KXQtPath(folder.filePath("gone.jpg")), KXExploreKey()), kKXErrFileNotFound);
    EXPECT_FALSE(loader.doc());
    EXPECT_NE(log.text().find("Event 1059"), std::string::npos) << log.text();
}

TEST(PhotoLoaderAlone, ACatalogKeyWithoutARunningCatalogIsNotReady)
{
    KXQtPhotoBuilder loader;
    // With an empty path the file could be found just through the catalog, hence "not ready"
    // rather than "file not found".
    EXPECT_EQ(loader.load(KXQtPath(), KXExploreKey(std::string("photo-1"), KXExploreKey::kOriginExploreService)),
              kKXErrNotReady);
    EXPECT_FALSE(loader.doc());
}

TEST_F(PhotoLoader, ASettingsServiceThatIsNotRunningFailsTheLoadOfACatalogedPhoto)
{
    // The photo's saved settings can't be read, so it isn't opened as if it had none.
    KXNDService::shutdown();
    KXQtPhotoBuilder loader;
    // The path is empty and the key valid, so the load goes by the catalog, which this test leaves
    // running; the settings service is the one it stopped.
    EXPECT_NE(loader.load(KXQtPath(), mKey), kKXNoError);
    EXPECT_FALSE(loader.doc());
}

TEST(PhotoLoaderAlone, APathRelativeToTheMobileFoldersOpensTheFileItStandsFor)
{
    // The mobile folder is the parent of the documents folder, which follows the home folder here.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    // Has to follow the change of HOME, since the folders are worked out from it.
    ASSERT_OK(KXQtPathUtils::initialize());
    writeJpeg(home.filePath("mobile.jpg"), {0, 0, 120, 80});

    KXQtPhotoBuilder loader;
    // The status is kept and asserted after HOME and the folders are restored; an ASSERT here
    // would return early and leave later tests with the temporary home.
    const int status = loader.load(KXQtPath(QStringLiteral("/relative-mobile/mobile.jpg")), KXExploreKey());
    qputenv("HOME", oldHome);
    KXQtPathUtils::initialize();
    ASSERT_OK(status) << "the relative path itself is no file";
    ASSERT_TRUE(loader.doc());
    EXPECT_EQ(KXDocGetBounds(loader.doc()).width, 120);
    // The loader reports the resolved path: "/relative-mobile/" gives way to the temporary home
    // folder.
    EXPECT_EQ(loader.photoPath().path(), home.filePath("mobile.jpg"));
}

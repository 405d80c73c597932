#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustment.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCmd.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

// The README's example of editing through the library, compiled and run so that it stays true: the lines between the
// two "README" marks are the README's, word for word.

namespace {

class Host final : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
};

/// Opens the photo at `path` as a document, brightens it by `stops` with an adjustment bundle as an undoable command,
/// and renders the document on the CPU.
int editPhoto(const QString& path, float stops, QUndoStack& undo, KXImagePtr& out)
{
    // README begin
    KXDocPtr file; // the photo's layers, as Platform/Document reads them
    KX_TRY(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, file.out()));
    KXCoreStackDocBuilder builder;
    KX_TRY(builder.loadDoc(file.get(), nullptr, 0, false, false, false, nullptr)); // no saved settings
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    KX_TRY(builder.fillInDocCtrlr(doc.get())); // one layer stack per layer of the photo

    auto* stack = static_cast<PCStackCtrlr*>(doc->targetLayer()->imageStackCtrlr());
    KXCoreStackGroup* group = nullptr;
    KX_TRY(stack->makeEmptyGroup(PCModel::kGroupAdjustment, group));
    KXSharedPtrCpp<KXCoreStackBundle> bundle;
    KX_TRY(KXCoreStackCtrlr::createBundleInstance(
        KXCoreStackCtrlr::bundleInfoWithClassIDStatic(PCModel::kGroupAdjustment, "bundle_adjustment"),
        bundle.outRef()));
    static_cast<KXCoreStackBundleAdjustment*>(bundle.get())->setExposure(stops);
    undo.push(new KXCoreStackCmdBundleInsert(stack, group, bundle.get())); // undo.undo() takes it out again

    KXCoreStackCreateImageParams params("example");
    KXSharedPtrCpp<KXCoreImage> picture;
    KX_TRY(doc->createImage(params, picture)); // the lazy picture, in the document's working space
    KXCorePixelJob job(picture, KXCorePixelJob::kRenderModeCPU);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
    out = job.pixelsShared();
    // README end
    return kKXNoError;
}

double meanLevel(const __KXImage* image)
{
    double sum = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            sum += pixel.x + pixel.y + pixel.z;
        }
    return sum / (3.0 * image->width() * image->height());
}

/// The lines between the marks in `text`, each without its first `indent` characters.
QString between(const QString& text, const QString& begin, const QString& end, int indent)
{
    QStringList lines;
    bool inside = false;
    for (const QString& line : text.split('\n')) {
        if (line.contains(end))
            break;
        if (inside)
            lines << line.mid(indent);
        inside = inside || line.contains(begin);
    }
    return lines.join('\n');
}

class ReadmeExample : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        static Host host;
        if (KXCoreStackCtrlr::bundleInfos(PCModel::kGroupAdjustment).empty()) {
            for (const PCModel::Module& module : PCModel::kCatalogueModules)
                KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
            ASSERT_OK(PCStackCtrlr::registerModel(&host));
        }
    }
};

} // namespace

// The example renders the photo at its size, brighter with a stop of exposure than with none, and each edit is a
// command on the undo stack.
TEST_F(ReadmeExample, EditingAPhotoThroughTheLibraryBrightensIt)
{
    QTemporaryDir folder;
    const KXImagePtr photo = makeTestPicture({0, 0, 64, 48}, {.depth = 16});
    CFDataRef data = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(photo, kKXImageFormatPNG, &data));
    const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
    const QString path = folder.filePath("photo.png");
    writeFile(path, QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));

    QUndoStack undo;
    KXImagePtr plain, brighter;
    ASSERT_OK(editPhoto(path, 0, undo, plain));
    ASSERT_OK(editPhoto(path, 1, undo, brighter));
    ASSERT_TRUE(plain && brighter);
    EXPECT_EQ(brighter->bounds(), (_KXRect {0, 0, 64, 48}));
    EXPECT_GT(meanLevel(brighter), 1.15 * meanLevel(plain));
    EXPECT_EQ(undo.count(), 2);
}

// The README shows the example's lines as they stand here.
TEST_F(ReadmeExample, TheReadmeShowsTheExampleAsItIsCompiled)
{
    QFile source(sourcePath("Tests/Common/KXCoreEdit/Controllers/ReadmeExampleTests.cpp"));
    QFile readme(sourcePath("README.md"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly) && readme.open(QIODevice::ReadOnly));
    const QString example = between(QString::fromUtf8(source.readAll()), "// README begin", "// README end", 4);
    ASSERT_FALSE(example.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(readme.readAll()).contains(example)) << "README.md lacks, as written:\n"
                                                                       << example.toStdString();
}

/*
 * Saves a mask group in one process, loads it in another and requires the same archive and the
 * same pixels. One test body plays both roles: started normally, it builds the group, archives and
 * renders it, then launches its own executable with three file paths in the environment. The child
 * finds the first path set, loads that archive, archives the group again and writes its rendered
 * bytes. The parent then compares both results with its own. Both roles share the fixture's photo
 * and canvas, so only the archive carries the masks across.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefineV2.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A non-empty value here also selects the child role, so the variable must be unset when the test
// is started normally.
const char* const kArchiveIn = "KX_MASKS_ARCHIVE_IN";
const char* const kArchiveOut = "KX_MASKS_ARCHIVE_OUT";
const char* const kRenderOut = "KX_MASKS_RENDER_OUT";

class MaskPersistence : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Both processes run this setup, so the picture must come out identical in each for the
        // byte comparison to hold.
        ctrlr.rect = {0, 0, 160, 120};
        ctrlr.photo = makeTestPicture({0, 0, 160, 120}, {.variant = 3});
    }

    /// A white base with gradient, brush, line, luminosity, colour-range, blur and refine masks.
    KXSharedPtrCpp<KXCoreStackMaskGroup> makeMasks()
    {
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
        KXSharedPtrC<__KXPreviewBugModel*> model = KXAdoptC(KXPreviewBugModelCreate());
        KXPreviewBugModelSetBugShape(model, kKXBugShapeRadial);
        KXPreviewBugModelSetBugCenterRI(model, {0.4f, 0.6f});
        KXPreviewBugModelSetHorzRadiusPercent(model, 0.3f);
        KXPreviewBugModelSetVertExtentPercent(model, 0.25f);
        KXPreviewBugModelSetFeatherAmountPercent(model, 0.4f);
        KXCoreStackMaskBundleBug* gradient = nullptr;
        // The checks in this function are EXPECT because gtest's ASSERT macros need a void
        // function. A failure is recorded and the function carries on.
        EXPECT_EQ(group->makeBugMask(gradient, model.get(), {.compositeOp = kKXCoreStackMaskCompositeOpAdd}),
                  kKXNoError);

        KXCoreStackMaskBundleBrush* brush = nullptr;
        EXPECT_EQ(group->makeBrushMask(brush, true, {.compositeOp = kKXCoreStackMaskCompositeOpSubtract}), kKXNoError);
        KXCoreFilterBrushMaskParams params;
        params.paintMode = kKXCorePaintModeErase;
        params.opacity = 0.8f;
        StrokeElement element {.center = {20, 30}, .innerRadius = 6, .outerRadius = 12};
        EXPECT_EQ(brush->beginStroke(params, element), kKXNoError);
        // x runs from 24 to 136 in steps of 4, which adds 29 points, while y drifts from 33 to 47.
        for (float x = 24; x < 140; x += 4) {
            element.center = {x, 30 + x / 8};
            EXPECT_EQ(brush->addToStroke(element), kKXNoError);
        }
        EXPECT_EQ(brush->endStroke(), kKXNoError);

        // The group creates the gradient and brush itself and hands back a pointer; the line is
        // built and configured here first, then passed in.
        auto line = KXMakeShared<KXCoreStackMaskBundleLine>();
        KXLineMaskShape shape;
        shape.moveTo({100, 60});
        shape.lineTo({150, 70});
        shape.curveTo({120, 110});
        // Index 2 is the curve just added, counting the move as 0 and the line as 1, so this has
        // to follow curveTo.
        shape.setCurvePointAtIndex(2, {145, 100});
        shape.close();
        line->setShape(shape);
        line->setFeather(10);
        line->setOpacity(0.7f);
        line->setPaintMode(kKXCorePaintModePaint);
        line->setCompositeOp(kKXCoreStackMaskCompositeOpAdd);
        EXPECT_EQ(group->makeLineMask(line), kKXNoError);

        KXCoreStackMaskBundleLuminosity* luminosity = nullptr;
        EXPECT_EQ(group->makeLuminosity({.compositeOp = kKXCoreStackMaskCompositeOpIntersect}, luminosity), kKXNoError);
        luminosity->maskOptionsItem()->setParamInt(CFSTR("MaskOptionsLevelsBlack"), 20);

        KXCoreStackMaskBundleColorRange* range = nullptr;
        EXPECT_EQ(group->makeColorRangeMask({.compositeOp = kKXCoreStackMaskCompositeOpAdd}, range), kKXNoError);
        range->stackItemAtIndex(0)->setParamKXVec3F(CFSTR("KXCoreFilterColorRangeMaskAnchorColor"), {0.2f, 0.5f, 0.7f});

        KXCoreStackMaskBundleBlur* blur = nullptr;
        EXPECT_EQ(group->makeBlurMask(blur), kKXNoError);
        blur->blurEntireImage(4, kKXCorePaintModePaint);
        KXCoreStackMaskBundleRefineV2* refine = nullptr;
        // makeRefineMask takes no index, so the target is set on the group before the call.
        group->setTargetIndex(0);
        EXPECT_EQ(group->makeRefineMask(refine), kKXNoError);
        auto stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
        stroke->setStrokeMode(kKXCorePaintModePaint);
        // Twenty points straight down x = 80, the middle of the 160 wide canvas, from y = 10 to y
        // = 105.
        for (float y = 10; y < 110; y += 5)
            stroke->addToStroke({.center = {80, y}, .innerRadius = 5, .outerRadius = 10});
        refine->setStrokeFilter(stroke);
        refine->setLocality(7);
        return group;
    }

    // A failed ASSERT returns from this helper only, not from the test that called it. The file is
    // closed, and so flushed, when it goes out of scope, before the parent starts the child.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that can't be opened records a failure and gives an empty array.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    static QByteArray xml(CFDictionaryRef info)
    {
        const CFDataPtr data = CFDataPtr::adopt(KXUtilsCreateXMLData(info));
        return data ? data->toQByteArray() : QByteArray();
    }

    static CFDictionaryPtr fromXML(const QByteArray& bytes)
    {
        const CFDataPtr data = __CFData::make(bytes);
        return CFDictionaryPtr::adopt(KXUtilsCreateDictionaryFromXMLData(data));
    }

    // Rendered on the CPU in both roles, since the comparison allows no tolerance. QByteArray
    // copies the buffer, so the result outlives pixels; a render without an image gives an empty
    // array.
    QByteArray renderBytes(KXCoreStackMaskGroup& group)
    {
        const KXImagePtr pixels = renderGroup(group, ctrlr, kOnCPU);
        if (!pixels)
            return {};
        return QByteArray(static_cast<const char*>(KXImageLockBuffer(pixels)), qsizetype(KXImageGetSize(pixels)));
    }

    // Must stay declared before root, which is built with its address: members are destroyed in
    // reverse, so the controller outlives the root.
    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);
};

} // namespace

// Masks saved by one process and loaded by another give the same archive and a byte-equal mask.
TEST_F(MaskPersistence, MasksReloadedByANewProcessArchiveAndRenderTheSame)
{
    if (const QString in = qEnvironmentVariable(kArchiveIn); !in.isEmpty()) {
        // The reading process.
        const CFDictionaryPtr info = fromXML(read(in));
        ASSERT_TRUE(info);
        auto group = KXMakeShared<KXCoreStackMaskGroup>();
        ASSERT_EQ(root->insertNodeAtIndex(group, -1), kKXNoError);
        ASSERT_EQ(group->loadInfo(nullptr, info), kKXNoError);
        CFMutableDictionaryPtr again;
        ASSERT_EQ(group->createInfo(nullptr, again), kKXNoError);
        write(qEnvironmentVariable(kArchiveOut), xml(again));
        write(qEnvironmentVariable(kRenderOut), renderBytes(*group));
        // Without this return the child would go on to launch a child of its own.
        return;
    }

    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeMasks();
    // The white base and the seven masks that makeMasks adds.
    ASSERT_EQ(group->childCount(), 8);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    const QByteArray rendered = renderBytes(*group);
    // Two failed renders would both be empty and compare equal, so an empty one stops the test
    // here.
    ASSERT_FALSE(rendered.isEmpty());

    QTemporaryDir folder;
    write(folder.filePath("masks.plist"), xml(info));
    QProcess reader;
    // setProcessEnvironment replaces the child's whole environment, so start from the current one
    // to keep things such as library paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kArchiveIn, folder.filePath("masks.plist"));
    environment.insert(kArchiveOut, folder.filePath("again.plist"));
    environment.insert(kRenderOut, folder.filePath("render.raw"));
    reader.setProcessEnvironment(environment);
    // The filter repeats this test's full name and must change with it: a filter that matches
    // nothing runs no test and writes no files.
    reader.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=MaskPersistence.MasksReloadedByANewProcessArchiveAndRenderTheSame"});
    // Waits up to two minutes; the result is also false if the process never started.
    ASSERT_TRUE(reader.waitForFinished(120000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardOutput().constData();

    const CFDictionaryPtr again = fromXML(read(folder.filePath("again.plist")));
    ASSERT_TRUE(again);
    // info has never been through XML while again has, so this also needs the XML form to preserve
    // the values. A setting missing from both archives would pass here, and only the pixel
    // comparison could reveal it.
    EXPECT_TRUE(info->equals(*again));
    const QByteArray reloaded = read(folder.filePath("render.raw"));
    // Sizes are compared separately so that a mismatch prints two numbers; the content check below
    // avoids dumping whole buffers.
    EXPECT_EQ(reloaded.size(), rendered.size());
    EXPECT_TRUE(reloaded == rendered);
}

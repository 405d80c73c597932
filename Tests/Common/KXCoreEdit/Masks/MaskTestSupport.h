#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Tests/Support/RenderTest.h"

#include <map>
#include <set>

/// The stack controller that masks see in these tests: a photo rectangle, a model ID and, when given, the photo's
/// pixels as the named images.
class TestStackCtrlr : public IKXCoreStackCtrlr {
public:
    _KXRectF origImageRectAt100() override { return rect; }
    _KXRectF filteredImageRectAt100() override { return filteredRect.width > 0 ? filteredRect : rect; }
    float relative100Scale() override { return relativeScale; }
    QString modelID() override { return model; }
    int settingsVersion() override { return version; }
    int maxCPUs() override { return 4; }
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out) override;
    int imagePixelsAt100Copy(__KXImage*& image) override;

    _KXRectF rect {0, 0, 64, 48};
    _KXRectF filteredRect;
    float relativeScale = 1;
    QString model = "model-1";
    int version = 1;
    /// The photo at 100 %; null makes the named images fail.
    KXImagePtr photo;
    std::map<QString, int> namedImageRequests;
    std::set<QString> namedImageRenderIDs;
};

/// The root of a test stack: it answers the controller for every node below it.
class TestStackRoot final : public KXCoreStackNode {
public:
    explicit TestStackRoot(IKXCoreStackCtrlr* ctrlr)
        : KXCoreStackNode(kKXCoreStackNodeTypeNode, kKXCoreStackKeyItems, kKXCoreStackNodeTypeMaskGroup)
        , mCtrlr(ctrlr)
    {
    }
    IKXCoreStackCtrlr* stackCtrlr() const override { return mCtrlr; }
    void visit(IKXCoreStackTraversalDelegate*) override {}
    void childChanged(KXCoreStackNode*, CFStringRef) override { ++changes; }

    int changes = 0;

private:
    IKXCoreStackCtrlr* mCtrlr;
};

/// A mask of a fixed grey over the photo that counts how often it builds its image.
class CountingMask final : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "test_counting_mask";

    CountingMask();
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    void setValue(float value)
    {
        mValue = value;
        childChanged(this, nullptr);
    }

    static inline int sBuilds = 0;
    float mValue = 0.5f;
};

/// A request at `scale` under `renderID`, with the black base that a mask request starts from.
KXCoreStackCreateImageParams maskRequest(float scale = 1, const QString& renderID = "test");

/// A group of the given base type under a root with the controller.
KXSharedPtrCpp<KXCoreStackMaskGroup> makeGroup(TestStackRoot& root, KXCoreStackDefaultMaskType type);

/// Renders a group's composite on the CPU or the GPU over the controller's rectangle at `scale`.
KXImagePtr renderGroup(KXCoreStackMaskGroup& group, TestStackCtrlr& ctrlr, KXCorePixelJob::RenderMode mode,
                       float scale = 1, const QString& renderID = "test");

/// Opens the photo settings cache once, in a temporary folder, or in the folder that `folder` names.
void openPhotoSettingsCache(const QString& folder = {});

/// The first sample at a pixel, 0 to 1.
float sampleAt(const __KXImage* image, int x, int y);

#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Tests/Support/StackTestModel.h"

#include <atomic>

/// An exposure that counts the output images it builds, so that tests see which filters a render rebuilt. While
/// `sGivesNothing` is set it builds none, as a filter that fails does.
class KXTestCountingFilter final : public KXCoreFilterOf<KXTestCountingFilter> {
public:
    static const KXFilterDefinition kDefinition;
    static inline std::atomic<int> sOutputs = 0;
    static inline std::atomic<bool> sGivesNothing = false;

    KXSharedPtrCpp<KXCoreImage> outputImage() override
    {
        ++sOutputs;
        return sGivesNothing ? nullptr : KXCoreFilter::outputImage();
    }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return false; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};

inline constexpr CFStringRef kKXTestCountingAmount = CFSTR("ExposureAmount");

/// A stack controller that brings masks into the render's geometry unchanged, and counts the changes that reach it.
class TestStackCtrlr : public IKXCoreStackCtrlr {
public:
    int createImageWithTransform(KXCoreStackCreateImageParams&, KXCoreImage* input, KXCoreImage*& out) override
    {
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    void childChanged(const QString&) override { ++changes; }
    _KXRectF origImageRectAt100() override { return rect; }
    void resetMapPoint() override { ++mapPointResets; }
    /// A flat grey over the photo as the chroma image that brush masks ask for; no other named image.
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out) override;

    int changes = 0;
    int mapPointResets = 0;
    _KXRectF rect {0, 0, 64, 48};
};

/// A group that counts the changes that reach it.
class TestGroup : public KXCoreStackGroup {
public:
    explicit TestGroup(const QString& classID = "group_effects") { setClassID(classID); }
    void childChanged(KXCoreStackNode* child, CFStringRef key) override
    {
        ++changes;
        KXCoreStackGroup::childChanged(child, key);
    }
    int changes = 0;
};

/// A definition of `classID` over the filter classes.
KXSharedPtrCpp<KXCoreStackBundleInfo> makeInfo(const QString& classID, const QList<QString>& filters,
                                               bool blendingOptions = false);
/// A bundle of the kind of `classID`, made from a definition of those filters.
KXSharedPtrCpp<KXCoreStackBundle> makeBundle(const QString& classID, const QList<QString>& filters,
                                             bool blendingOptions = false);
/// A bundle of one counting filter.
KXSharedPtrCpp<KXCoreStackBundle> makeCountingBundle(float amount = 0.5f);
/// A flat grey image.
KXSharedPtrCpp<KXCoreImage> makeGreyImage(_KXRect bounds = {0, 0, 64, 48}, float grey = 0.5f);

/// The XML property list of a dictionary, for messages.
QString KXTestDescribe(CFDictionaryRef info);

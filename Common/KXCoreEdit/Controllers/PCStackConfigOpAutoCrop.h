#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"
#include "Platform/Core/KXGeometry.h"

class KXCoreStackBundleCrop;
class PCStackDocCtrlr;

/// Computes the automatic straightening and crop of a document with its models, and stores the result for the photo
/// and ratio in the auto-crop cache and in the document's crop. Holds the document controller; the crop bundle is
/// borrowed.
class PCStackConfigOpAutoCrop final : public KXCoreStackConfigOp {
public:
    PCStackConfigOpAutoCrop();
    ~PCStackConfigOpAutoCrop() override;

    /// A ratio of 0 × 0 keeps the photo's own proportions. 1026 without a document controller.
    int initialize(PCStackDocCtrlr* docCtrlr, KXCoreStackBundleCrop* bundle, float ratioWidth, float ratioHeight,
                   const QString& ratioName);
    void setDocCtrlr(PCStackDocCtrlr* docCtrlr);
    float angle() const { return mAngle; }
    _KXRectF cropRect() const { return mCropRect; }

    int run() override;
    int finalize() override;
    QString title() override;

private:
    KXSharedPtrCpp<PCStackDocCtrlr> mDocCtrlr;
    _KXRectF mCropRect {};
    float mAngle = 0;
    float mRatioWidth = 0;
    float mRatioHeight = 0;
    KXCoreStackBundleCrop* mBundle = nullptr;
    QString mRatioName;
};

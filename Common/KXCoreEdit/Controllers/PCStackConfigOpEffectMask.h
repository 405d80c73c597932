#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"

class KXCoreStackBundleDepthLighting;
class KXCoreStackBundleDoubleExposure;
class KXCoreStackBundleMotion;
class PCStackCtrlr;

/// What the configure operations of the effects that need masks of the photo share: the stack controller and the
/// bundle, both held, and a title "NAME - WHAT" (or "WHAT" without a bundle) translated in the kind's own context.
template <class Bundle>
class PCStackConfigOpEffectMask : public KXCoreStackConfigOp {
public:
    /// 1005 for a null controller or bundle.
    int initialize(PCStackCtrlr* ctrlr, Bundle* bundle);
    void setStackCtrlr(PCStackCtrlr* ctrlr);
    void setBundle(Bundle* bundle);
    PCStackCtrlr* stackCtrlr() const { return mCtrlr.get(); }
    Bundle* bundle() const { return mBundle.get(); }

protected:
    QString titleFor(const char* context, const char* what) const;

private:
    KXSharedPtrCpp<PCStackCtrlr> mCtrlr;
    KXSharedPtrCpp<Bundle> mBundle;
};

/// Generates the depth mask of a depth lighting effect.
class PCStackConfigOpDepthLighting final : public PCStackConfigOpEffectMask<KXCoreStackBundleDepthLighting> {
public:
    int run() override;
    QString title() override;
};

/// Generates the depth mask of a double exposure, then its subject mask.
class PCStackConfigOpDoubleExposure final : public PCStackConfigOpEffectMask<KXCoreStackBundleDoubleExposure> {
public:
    int run() override;
    QString title() override;
};

/// Generates the subject mask of a motion effect.
class PCStackConfigOpMotion final : public PCStackConfigOpEffectMask<KXCoreStackBundleMotion> {
public:
    int run() override;
    QString title() override;
};

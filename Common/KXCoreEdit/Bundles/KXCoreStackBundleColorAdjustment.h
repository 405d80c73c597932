#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterColorEnhancer;
class KXCoreFilterColorTable;

/// The colour mixer: hue, saturation, brightness and range per colour index of one colour enhancer. It always has
/// blending options. The per-colour values are set on the filter directly; the caller invalidates.
class KXCoreStackBundleColorAdjustment : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Only the mask decides.
    bool mobileSafe() override;

    /// 0 without a colour enhancer.
    float hue(int i) const;
    void setHue(int i, float value);
    float sat(int i) const;
    void setSat(int i, float value);
    float brightness(int i) const;
    void setBrightness(int i, float value);
    float range(int i) const;
    void setRange(int i, float value);

protected:
    /// Null when item 0 is not a colour enhancer.
    KXCoreFilterColorEnhancer* colorEnhancerFilter() const;
};

/// A colour look-up table, which needs the geometry of the photo when it renders.
class KXCoreStackBundleColorTable : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    /// Null without the table filter.
    CFStringRef tableName() const;
    CFStringRef categoryName() const;
    bool isUserTable() const;

protected:
    /// Gives the filter the controller's filtered image rectangle of the moment; without a controller the filter keeps
    /// the one it has.
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
    KXCoreFilterColorTable* colorTableFilter() const;
};

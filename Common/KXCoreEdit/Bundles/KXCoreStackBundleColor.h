#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterColorEnhancer;

/// The colour enhancer of the effects catalogue: one colour enhancer filter with a white balance mode of its own and
/// an automatic colour correction. The values that a mode computes are kept and applied before the next render, and
/// computed again only after a reload or a switch.
class KXCoreStackBundleColor : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int reset() override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    bool autoAdjust() override { return setting<bool>(kAutoAdjustKey); }
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;

    KXCoreStackItem* colorStackItem() const { return stackItemAtIndex(0); }
    /// Null when item 0 is not a colour enhancer.
    KXCoreFilterColorEnhancer* colorFilter() const;

    /// 0 as shot, 1 auto, 2 daylight, 3 cloudy, 4 shade, 5 tungsten, 6 fluorescent, 7 flash, 8 custom.
    int whiteBalance() const { return setting<int32_t>(kWhiteBalanceKey); }
    /// Computes the temperature and tint of the mode (also when unchanged) and drops the effect image.
    void setWhiteBalance(int mode);
    /// Switching on computes the values once (a stack controller is needed: 1026 without one), applies them and sets
    /// the white balance to auto; a failure leaves the mode off. Switching off leaves the filter's values alone.
    int setAutoAdjust(bool on);
    int updateAutoAdjustValues();
    void applySettings(CFDictionaryRef settings);
    CFDictionaryRef whiteBalanceValues() const { return mWhiteBalanceValues.get(); }
    CFDictionaryRef autoAdjustValues() const { return mAutoAdjustValues.get(); }

    static constexpr CFStringRef kWhiteBalanceKey = CFSTR("white_balance");
    static constexpr CFStringRef kAutoAdjustKey = CFSTR("auto_adjust");

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
    /// The temperature and tint of the mode in the document's colour profile, written through item 0.
    void updateWhiteBalanceValues();
    void setWhiteBalanceValues(CFDictionaryRef values) { mWhiteBalanceValues = KXRetainC(values); }
    void setAutoAdjustValues(CFDictionaryRef values) { mAutoAdjustValues = KXRetainC(values); }
    bool areNonAutoAdjustValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const;

private:
    CFDictionaryPtr mWhiteBalanceValues;
    CFDictionaryPtr mAutoAdjustValues;
};

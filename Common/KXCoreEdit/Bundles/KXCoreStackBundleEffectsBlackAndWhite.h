#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

/// Turns a colour photo into a monochrome one: a colour response (or, instead, a channel mixer) mixes the channels
/// into grey, the black and white conversion sets the tones and the toner, and film grain follows. Two automatic
/// modes compute the colour response and the tone values from the photo, once, at the first render after the mode
/// is switched on or an archive says it is on. Archives of the older two-filter layout (colour response and film
/// grain) gain the missing items when they load.
///
/// The items are found by their filter class, never by index: in the two-filter layout child 1 is the film grain.
class KXCoreStackBundleEffectsBlackAndWhite : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;
    static const KXCoreStackBundleKind kDevelopKind;

    int reset() override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    bool autoAdjust() override { return autoColorResponse() || autoTone(); }
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool isDefault() override;
    bool operator==(const KXCoreStackBundle& other) const override;
    bool mobileSafe() override;

    bool autoColorResponse() const;
    /// Switching on computes the values when none are kept and a stack controller is there, and applies them; a
    /// failed computation leaves the mode off.
    int setAutoColorResponse(bool on);
    bool autoTone() const;
    int setAutoTone(bool on);
    /// Borrowed; null until computed.
    CFDictionaryRef autoColorResponseValues() const { return mAutoColorResponseValues.get(); }
    CFDictionaryRef autoToneValues() const { return mAutoToneValues.get(); }
    /// Need a stack controller (1026 without one).
    int updateAutoColorResponseValues();
    int updateAutoToneValues();

    KXCoreStackItem* colorResponseStackItem() const;
    KXCoreStackItem* channelMixerStackItem() const;
    KXCoreStackItem* blackAndWhiteStackItem() const;
    KXCoreStackItem* filmGrainStackItem() const;

    bool isColorResponseEnabled() const;
    void setColorResponseEnabled(bool enabled);
    bool isChannelMixerEnabled() const;
    void setChannelMixerEnabled(bool enabled);
    /// On the film grain filter directly, without a change notification.
    void setGrainName(const QString& name);
    KXColor tonerHiliteColor() const;
    KXColor tonerShadowColor() const;
    void setTonerHiliteColor(const KXColor& color);
    void setTonerShadowColor(const KXColor& color);
    void resetTonerHiliteColor();
    void resetTonerShadowColor();
    void getTonerType(float& balance, float& hiliteAmount, float& shadowAmount) const;
    void updateTonerType(const float& balance, const float& hiliteAmount, const float& shadowAmount);

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
    void setAutoColorResponseValues(CFDictionaryRef values);
    void setAutoToneValues(CFDictionaryRef values);
    bool areColorResponseValuesEqual(bool automatic, KXCoreStackItem* a, KXCoreStackItem* b) const;
    bool areChannelMixerValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const;
    bool areBlackAndWhiteValuesEqual(bool automatic, KXCoreStackItem* a, KXCoreStackItem* b) const;
    bool areFilmGrainAdjustValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const;

private:
    /// Inserts the channel mixer and the conversion where an older layout lacks them.
    int completeItems();
    void initDefaults();
    /// A flag that an archive says is on drops its kept values, so that they are computed again.
    void dropValuesOfFlagsOn();

    CFDictionaryPtr mAutoColorResponseValues;
    CFDictionaryPtr mAutoToneValues;
};

/// The smaller black and white adjustment: a colour response followed by film grain, with one automatic mode for the
/// colour response. No class ID makes it (both black and white kinds make the four-filter bundle, which completes this
/// layout); code constructs it directly.
class KXCoreStackBundleBlackAndWhite : public KXCoreStackBundle {
public:
    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    bool autoAdjust() override { return mAutoAdjust; }
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;

    int setAutoAdjust(bool on);
    /// Needs a stack controller (1026 without one).
    int updateAutoAdjustValues();
    CFDictionaryRef autoAdjustValues() const { return mAutoAdjustValues.get(); }

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
    void setAutoAdjustValues(CFDictionaryRef values);

private:
    bool areNonAutoAdjustValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const;
    void readFlag(CFDictionaryRef info);

    bool mAutoAdjust = false;
    CFDictionaryPtr mAutoAdjustValues;
};

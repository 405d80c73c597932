#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"

#include <set>

/// The automatic development of a photo as the host shows it: the develop bundle's auto-develop values, and the state
/// of the three AI features that automatic development adds (local adjustment layers, Facetta portrait retouching and
/// AI noise reduction), with the photo IDs for which their results were last built. Those are settings of its kind.
class KXCoreStackBundleChildAutoDevelop : public KXCoreStackBundleChild {
public:
    static const KXCoreStackBundleKind kKind;

    /// How AI noise reduction is chosen.
    enum DenoiseAIStyle : int32_t { kDenoiseAIOff = 0, kDenoiseAIOn = 1, kDenoiseAIByISO = 2 };

    KXCoreStackBundleChildAutoDevelop();

    /// Switches automatic development in the develop bundle; without one: `kKXErrNoObject`, logged.
    void setEnabled(bool enabled) override;
    /// The five settings of the kind are read first, then the develop values: a load that fails keeps them read.
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int reloadInfo(CFDictionaryRef info) override;
    int makeUnique(const QString& fromID, const QString& toID) override;
    int resetName(KXCoreStackResetNameParams& params) override;
    bool needsToBuildPixels() override;
    bool mobileSafe() override;
    /// Also takes the parent's auto-develop switch as the bundle's enabled state.
    void setParentBundle(KXCoreStackBundle* parent) override;

    float amount() const;
    void setAmount(float amount);
    QString method() const;
    void setMethod(const QString& method);
    int denoiseAIStyle() const;
    void setDenoiseAIStyle(int style);
    bool localAdjustmentsEnabled() const;
    /// Without pixels in the controller, a change forgets the photo the layers were built for.
    void setLocalAdjustmentsEnabled(bool enabled);
    bool facettaEnabled() const;
    void setFacettaEnabled(bool enabled);
    QString localAdjustmentsImageID() const;
    QString facettaImageID() const;
    /// Whether the layers must be built for the photo; once the controller has pixels, a yes is remembered.
    bool localAdjustmentsNeedUpdate(const QString& imageID);
    bool facettaNeedUpdate(const QString& imageID);
    bool localAdjustmentLayerDisabled(const std::set<unsigned int>& categories) const;
    void setLocalAdjustmentLayerEnabled(const std::set<unsigned int>& categories, bool enabled);
    bool faceDisabled(const QString& faceID) const;
    void setFaceEnabled(const QString& faceID, bool enabled);
    /// Whether there is an answer, and in `apply` whether AI noise reduction should be on.
    bool shouldApplyDenoiseAI(bool& apply);

private:
    bool featureNeedsUpdate(CFStringRef enabledKey, CFStringRef imageIDKey, const QString& imageID);
    void setFeatureEnabled(CFStringRef enabledKey, CFStringRef imageIDKey, bool enabled);

    std::set<std::set<unsigned int>> mDisabledLayers;
    std::set<QString> mDisabledFaces;
};

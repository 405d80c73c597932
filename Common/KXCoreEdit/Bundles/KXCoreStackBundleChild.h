#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include <vector>

class KXCoreStackBundleColorTone;

/// A bundle that stands in the stack for one part of another bundle's work: it owns no filter, and every read, write,
/// reset and archive of its values goes to a list of parameter keys of one item of its parent bundle, the develop
/// bundle. The host shows it with its own name, enabled state and archive entry; the parent makes the pixels.
///
/// The stack controller gives each child its parent when it makes the develop bundle and when it configures a stack.
class KXCoreStackBundleChild : public KXCoreStackBundle {
public:
    /// Without a parent: `kKXErrNoObject`.
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    /// The archived values go into the parent's item; a failure of the base's load is returned.
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Also switches the feature in the parent's item.
    void setEnabled(bool enabled) override;
    int reloadInfo(CFDictionaryRef info) override;
    /// The covered keys of the parent's item back to their defaults.
    int resetName(KXCoreStackResetNameParams& params) override;
    KXCoreStackItem* stackItemWithClassID(const QString& classID) const override;
    bool isDefault() override;
    bool operator==(const KXCoreStackBundle& other) const override;
    virtual void setParentBundle(KXCoreStackBundle* parent) { mParentBundle = parent; }

    /// Borrowed, or null.
    KXCoreStackBundle* parentBundle() const { return mParentBundle; }
    /// The parent seen as the develop bundle, or null.
    KXCoreStackBundleColorTone* colorToneBundle() const;
    const std::vector<CFStringRef>& keys() const { return mKeys; }

protected:
    KXCoreStackBundleChild(const std::list<CFStringRef>& keys, CFStringRef enableKey);

    KXCoreStackItem* parentStackItem() const;
    /// The values of the covered keys that the parent's item has, which also become the stored child data; without a
    /// parent the stored child data. The caller owns it.
    CFDictionaryPtr createChildData() const;
    /// Writes each value of `data` into the parent's item; a null dictionary changes nothing.
    void loadChildData(CFDictionaryRef data);
    void setChildData(CFDictionaryRef data) { mChildData = KXRetainC(data); }
    CFDictionaryRef childData() const { return mChildData.get(); }

private:
    template <class Reload>
    int loadChild(CFDictionaryRef info, Reload&& reload);

    KXCoreStackBundle* mParentBundle = nullptr; ///< Not owned: the stack holds both.
    mutable CFDictionaryPtr mChildData;
    std::vector<CFStringRef> mKeys;
    QString mItemClassID;
    CFStringRef mEnableKey;
};

/// The detail values of the develop bundle: sharpening and noise reduction.
class KXCoreStackBundleChildDetails : public KXCoreStackBundleChild {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleChildDetails();

    bool canDisable() const override { return false; }
    bool mobileSafe() override { return true; }
    /// Also tells the controller that the chroma pixels change.
    int reloadInfo(CFDictionaryRef info) override;
    /// Whether the archive's hot-pixel removal differs from the stored one.
    bool hotPixelsChanged(CFDictionaryRef info) const;
};

/// The lens correction values of the develop bundle, and the lens found automatically for the photo.
class KXCoreStackBundleChildLensCorrection : public KXCoreStackBundleChild {
public:
    static const KXCoreStackBundleKind kKind;
    static inline const QString kFactoryDefaultStyleID = "4fb20ae2-c2bd-4f83-a573-399cd58cd755";

    KXCoreStackBundleChildLensCorrection();

    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    void setEnabled(bool enabled) override;
    int reloadInfo(CFDictionaryRef info) override;
    /// Also restores the lens found automatically, or the user's override of it.
    int resetName(KXCoreStackResetNameParams& params) override;
    bool mobileSafe() override { return true; }

    QString cameraMake() const;
    QString cameraModel() const;
    QString lensMaker() const;
    QString lensModel() const;
    bool hasBuiltInSettings() const;
    bool hasManualSettings() const;
    bool isActive() const;
    /// Only the first call stores the values.
    void saveAutoSettings(const QString& cameraMake, const QString& cameraModel, const QString& lensMake,
                          const QString& lensModel, float aperture, float focalLength, float focalLength35);
    void setBaseLensData(const QString& cameraMake, const QString& cameraModel, const QString& lensMake,
                         const QString& lensModel, float aperture, float focalLength, float focalLength35);
    void setLensData(const QString& cameraMake, const QString& cameraModel, const QString& lensMake,
                     const QString& lensModel, float aperture, float focalLength, float focalLength35, bool automatic);
    /// With the saved aperture and focal lengths.
    void setLensData(const QString& cameraMake, const QString& cameraModel, const QString& lensMake,
                     const QString& lensModel, bool automatic);
    void setManualInfo(float distortion, float vignette, float vignetteMidPoint, float purple, float green,
                       float strength);
    void updateLensData();

private:
    void restoreAutoSettings();
    void resetMapPoint();

    bool mAutoSettingsSaved = false;
    QString mCameraMake;
    QString mCameraModel;
    QString mLensMake;
    QString mLensModel;
    float mAperture = 0;
    float mFocalLength = 0;
    float mFocalLength35 = 0;
};

#pragma once

#include "Platform/Core/KXString.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <memory>
#include <set>
#include <vector>

class IKXCoreStackCtrlr;
class IKXHostConfig;
class IKXRawlixData;
class KXCoreFilter;
class KXCoreFilterRAWDecodeStage2;
class KXCoreStackItem;
struct __KXDoc;
struct __KXProgress;
struct KXCoreStackPellardReference;

/// One way of computing automatic develop values.
struct KXCoreStackAutoDevelopMethod {
    QString name;   ///< Shown to the user.
    QString method; ///< Stored in the develop item's "RAWDecodeAutoDevelopMethod".
    int rank = 0;   ///< Higher ranks are preferred, and listed first.
    bool general = true;
};

/// Automatic development of one layer: develop values (tone, colour and white balance) computed for the photo by a
/// method, blended in by the layer's amounts, corrected by the user's own offsets, and kept applied while the user
/// edits. Owned by the layer's colour and tone bundle, whose develop item holds the switches and whose develop and
/// colour items receive the values; the values travel in that bundle's archive, so a reopened document doesn't
/// compute them again.
///
/// Used on the thread that edits the document's stacks; no lock. The defaults are set by the host at start-up and
/// read without locks afterwards.
/// One kind of scene region for which automatic development can add a local adjustment layer: the quick-mask
/// categories it covers, the adjustment's settings, and how the layer is shown.
struct KXCoreStackAutoDevelopRegionInfo {
    std::set<uint32_t> categories;
    bool defaultEnabled = false;
    /// When not empty, the layer is made only for a photo whose quick mask holds one of these.
    std::set<uint32_t> requiredCategories;
    QString name;
    float opacity = 0.5f;
    /// The adjustment bundle's archive.
    CFDictionaryPtr settings;
};

class KXCoreStackAutoDevelop : public CBaseCore {
public:
    /// The product name of automatic development, which its region layers carry before the region's name.
    static constexpr char kMarketingName[] = "Lumeric";

    /// One develop parameter that automatic development drives.
    struct ValueKey {
        KXString key;
        float minimum = 0;
        float maximum = 0;
        float base = 0;  ///< The neutral value that the amount blends from.
        float saved = 0; ///< The user's own value from before automatic development was on.
        bool isTone = false;
        bool inRawFilter = false;
    };
    /// The computed state of one key.
    struct ValueInfo {
        bool valid = false;
        float value = 0;
        float offset = 0; ///< The user's correction on top of the computed value.
    };

    KXCoreStackAutoDevelop() = default;
    ~KXCoreStackAutoDevelop() override;

    /// Takes the develop and the colour item and appends the driven keys; the owner calls it once.
    void configure(KXCoreStackItem* rawItem, KXCoreStackItem* colorItem);
    void setRawStackItem(KXCoreStackItem* item);
    void setColorStackItem(KXCoreStackItem* item);

    bool enabled() const;
    /// Borrowed.
    CFStringRef method() const;
    KXCoreFilterRAWDecodeStage2* rawFilter() const;
    /// Whether the values must be computed for the chosen method; `methodChanged` says whether values for another
    /// method are there.
    bool dirty(bool& methodChanged) const;
    bool dirty() const;
    /// Whether this installation can show the layer: automatic development is off, computed, or its method is here.
    bool mobileSafe() const;

    /// The methods of this installation, best first: the installed models, "Dovrel" and "Pellard".
    static std::vector<KXCoreStackAutoDevelopMethod> methods();
    /// Those that this photo can use; filled by `finalize`.
    const std::vector<KXCoreStackAutoDevelopMethod>& supportedMethods() const { return mSupportedMethods; }
    const std::vector<KXCoreStackAutoDevelopMethod>& supportedAutoDevelopMethods() const { return mSupportedMethods; }
    /// The first supported method; `finalize` must have run.
    const KXCoreStackAutoDevelopMethod& defaultMethod() const;
    /// Prepares for the document: the photo's methods and Kelvin bases, and forgets values of another image.
    void finalize(IKXCoreStackCtrlr* ctrlr);
    /// Starts reading, on a thread of its own, the embedded preview that the Pellard method compares the photo with, as
    /// `finalize` would read it: the file is read and checked again for it, which takes tens of milliseconds that the
    /// stack's base pixels, built meanwhile, hide. The stack that holds the result hands it to `finalize`, which takes
    /// it where it is of the same file and thread count; null where the data has no file.
    static std::shared_ptr<KXCoreStackPellardReference> readPellardReferenceAhead(IKXRawlixData* data, int threads);

    /// Computes the values when they are dirty, and applies them. Blocks while a model runs.
    void compute(IKXCoreStackCtrlr* ctrlr, __KXProgress* progress);
    /// Applies the values when automatic development is on, taking a drag on a driven slider as an offset.
    void update();
    /// Applies the values when there are any.
    void applyInfo();
    /// Puts the user's own values back (or the bases).
    int applyBefore();
    void setEnabled(bool on);
    /// Clears the offsets and puts the default method and white-balance mode back.
    void reset();
    /// The key that the user is dragging, or null when the drag ends.
    void setTrackingKey(CFStringRef key);
    void beginTracking(CFStringRef key) { setTrackingKey(key); }
    void endTracking(CFStringRef) { setTrackingKey(nullptr); }
    int makeUnique(const QString& oldID, const QString& newID);

    /// The values, offsets and method, written beside the bundle's own keys; nothing when none were computed.
    int createInfo(CFMutableDictionaryRef info) const;
    int loadInfo(CFDictionaryRef info);
    int reloadInfo(CFDictionaryRef info) { return loadInfo(info); }

    const std::vector<ValueKey>& valueKeys() const { return mValueKeys; }
    const std::vector<ValueInfo>& valueInfos() const { return mValueInfos; }
    CFStringRef cachedMethod() const { return mCachedMethod.get(); }
    const QString& modelID() const { return mModelID; }
    int amountVersion() const { return mAmountVersion; }

    // The defaults of the process.
    static float defaultAmount();
    static void setDefaultAmount(float amount);
    static float defaultContrastBias();
    static void setDefaultContrastBias(float bias);
    static float defaultMidtonesBias();
    static void setDefaultMidtonesBias(float bias);
    static float defaultTemperatureBias();
    static void setDefaultTemperatureBias(float bias);
    static float defaultVibranceBias();
    static void setDefaultVibranceBias(float bias);
    static int defaultDenoiseAIISO();
    static void setDefaultDenoiseAIISO(int iso);
    static bool defaultFacettaEnabled();
    static void setDefaultFacettaEnabled(bool enabled);
    static int defaultWhiteBalanceMode();
    static void setDefaultWhiteBalanceMode(int mode);
    /// The switch, and only when regions are registered.
    static bool defaultEnableLocalAdjustments();
    static void setDefaultEnableLocalAdjustments(bool enabled);

    // The local-adjustment regions of the process, read once from the local-adjustment presets of the settings
    // service and never changed afterwards, so that they are read without a lock.
    /// Fills the regions, unless they are filled already.
    static int registerModel(IKXHostConfig* hostConfig);
    static const std::vector<KXCoreStackAutoDevelopRegionInfo>& localAdjustmentRegionInfos();
    /// The first region with settings whose categories are exactly the set.
    static bool localAdjustmentRegionInfo(const std::set<uint32_t>& categories, KXCoreStackAutoDevelopRegionInfo& info);
    static bool localAdjustmentsSupported();
    /// The category sets of the regions that are on by default.
    static const std::set<std::set<uint32_t>>& defaultLocalAdjustmentRegionsCategories();

private:
    int computeBasic(IKXCoreStackCtrlr* ctrlr, KXCoreFilterRAWDecodeStage2* raw, __KXProgress* progress,
                     CFMutableDictionaryRef values);
    int computeAdvanced(IKXCoreStackCtrlr* ctrlr, KXCoreFilterRAWDecodeStage2* raw, CFStringRef method,
                        __KXProgress* progress, CFMutableDictionaryRef values);
    int computePellard(KXCoreFilterRAWDecodeStage2* raw, __KXProgress* progress, int threads,
                       CFMutableDictionaryRef values);
    bool supportsPellard(int threads);
    __KXDoc* makePellardRefDoc(IKXRawlixData* data, int threads);

    int applyAuto();
    int updateOffsets();
    void setupBefore();
    void setCachedMethod(CFStringRef method);
    /// Whether automatic development writes the key in the present white-balance mode, and by how much.
    bool applicable(size_t index, float& amount) const;
    KXCoreFilter* filterOf(const ValueKey& key) const;
    int createValuesDict(const std::vector<ValueInfo>& infos, CFMutableDictionaryRef& values) const;
    int loadValuesDict(CFDictionaryRef values);

    // The defaults of the process: set by the host at start-up, before documents exist, and only read afterwards.
    static inline float sDefaultAmount = 1.0f;
    static inline float sDefaultContrastBias = 0;
    static inline float sDefaultMidtonesBias = 0;
    static inline float sDefaultTemperatureBias = 0;
    static inline float sDefaultVibranceBias = 0;
    static inline int sDefaultDenoiseAIISO = 0;
    static inline bool sDefaultFacettaEnabled = false;
    static inline int sDefaultWhiteBalanceMode = 1;
    static inline bool sDefaultEnableLocalAdjustments = true;

    KXSharedPtrCpp<KXCoreStackItem> mRawItem;
    KXSharedPtrCpp<KXCoreStackItem> mColorItem;
    bool mSavedBefore = false;
    CFStringPtr mTrackingKey;
    std::vector<ValueKey> mValueKeys;
    int mSavedWhiteBalanceMode = 0;
    std::vector<ValueInfo> mValueInfos;
    CFStringPtr mCachedMethod;
    QString mModelID;
    bool mReferenceDocTried = false;
    KXSharedPtrC<__KXDoc> mReferenceDoc;
    /// The reference that the stack read ahead, until `makePellardRefDoc` takes it.
    std::shared_ptr<KXCoreStackPellardReference> mReferenceAhead;
    std::vector<KXCoreStackAutoDevelopMethod> mSupportedMethods;
    int mAmountVersion = 2;
};

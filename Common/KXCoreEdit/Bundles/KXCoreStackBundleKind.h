#pragma once

#include "Platform/Foundation/CFDictionary.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class KXCoreStackBundle;
class KXCoreStackNode;

/// A filter item that a new bundle of a kind starts with: the filter class, and the parameters in which the kind
/// differs from the filter's own initial values.
struct KXCoreStackBundleItemDecl {
    const char* filterClass = nullptr;
    std::vector<std::pair<CFStringRef, CFValue>> params;
};

/// What loading an archive that leaves a setting's key out does to the setting.
enum KXCoreStackBundleAbsent : int {
    kInitialWhenAbsent, ///< It takes its initial value.
    kZeroWhenAbsent,    ///< It reads as zero, false or empty, as the typed dictionary getters do.
    kKeepWhenAbsent,    ///< It keeps the value it had.
};

/// A value that a bundle kind keeps and archives under a key of its own, beside its items. The values of the
/// bundle's filters live in the items and are declared by the filters.
struct KXCoreStackBundleSetting {
    CFStringRef key = nullptr;
    const char* type = nullptr; ///< As the host lists it: "bool", "int32_t", "float", "string".
    CFTypePtr initial;          ///< Of a new bundle.
    KXCoreStackBundleAbsent absent = kInitialWhenAbsent;
    CFTypePtr zero; ///< What a key that reads as zero gives.
};

KXCoreStackBundleSetting boolSetting(CFStringRef key, bool initial,
                                     KXCoreStackBundleAbsent absent = kInitialWhenAbsent);
KXCoreStackBundleSetting intSetting(CFStringRef key, int32_t initial,
                                    KXCoreStackBundleAbsent absent = kInitialWhenAbsent);
KXCoreStackBundleSetting floatSetting(CFStringRef key, float initial,
                                      KXCoreStackBundleAbsent absent = kInitialWhenAbsent);
KXCoreStackBundleSetting stringSetting(CFStringRef key, const QString& initial = {},
                                       KXCoreStackBundleAbsent absent = kInitialWhenAbsent);

/// What every bundle of one kind has in common. A kind is declared once, as a filter is:
///
///     const KXCoreStackBundleKind KXCoreStackBundleCrop::kKind {
///         .classIDs = {"bundle_crop", "bundle_crop_doc"},
///         .className = "KXCoreStackBundleCrop",
///         .items = {{"KXCoreFilterRotationTransform"}, {"KXCoreFilterCrop"}},
///         .settings = {boolSetting(kKXCropAutoCropEnabled, false), ...},
///     };
///     KX_REGISTER_BUNDLE(KXCoreStackBundleCrop);
///
/// The model's registration (`PCStackCtrlr::registerModel`) makes the node registry create the class under each class
/// ID (`nodeFactory`); the catalogue gives every definition of the kind the
/// item classes as its filters; `initWithBundleInfo` sets the declared item parameters; `createInfo`, `loadInfo` and
/// `reloadInfo` carry the settings (a setting says what an archive without its key means), which `reset` leaves to
/// each kind; `kxhost bundles` lists it all. A kind without a class of its own is a plain `KXCoreStackBundle` over its
/// items.
struct KXCoreStackBundleKind {
    std::vector<const char*> classIDs; ///< The first is the kind's own; the others are aliases of other modules.
    const char* className = "KXCoreStackBundle";
    std::vector<KXCoreStackBundleItemDecl> items;
    std::vector<KXCoreStackBundleSetting> settings;

    QString classID() const { return QString::fromUtf8(classIDs.front()); }
    /// The item classes, in order, as the catalogue's filter names.
    QList<QString> filterNames() const;
    /// Null when the kind has no such setting.
    const KXCoreStackBundleSetting* setting(CFStringRef key) const;
};

/// Every kind, by class ID. Kinds join while the library loads (`KX_REGISTER_BUNDLE`) and are only read afterwards.
class KXCoreStackBundleKinds final {
public:
    /// Null for a class ID that no kind declares.
    static const KXCoreStackBundleKind* find(const QString& classID);
    /// Each kind once, by its own class ID.
    static std::vector<const KXCoreStackBundleKind*> sortedKinds();

    /// Makes a new bundle with one reference, the class of its kind and the class ID given, but no items yet:
    /// `initWithBundleInfo` or `loadInfo` fills it.
    using Creator = KXCoreStackBundle* (*)();

    /// What makes a new node of the kind declared under the class ID: its class, with that class ID. Empty for a class
    /// ID that no kind declares.
    static std::function<KXCoreStackNode*()> nodeFactory(const QString& classID);
    /// Every class ID that a kind declares, in order.
    static std::vector<QString> classIDs();

    /// Adds a kind, which must outlive the process, under each of its class IDs. A plain kind has no creator.
    struct Registration {
        Registration(const KXCoreStackBundleKind& kind, Creator create);
    };

    template <class Bundle>
    static KXCoreStackBundle* create()
    {
        return new Bundle();
    }
};

/// Registers a bundle class under the class IDs of its `kKind`.
#define KX_REGISTER_BUNDLE(Bundle)                                                                                     \
    static const KXCoreStackBundleKinds::Registration sRegistration##Bundle(Bundle::kKind,                             \
                                                                            &KXCoreStackBundleKinds::create<Bundle>)

/*
 * Keeps one process-wide table from class ID to a bundle kind and the function that makes its
 * bundles. `Registration` objects fill it; lookups, listings and `nodeFactory` read it. The
 * setting builders produce the declarations that a kind carries, each with its initial value and
 * its zero value side by side.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include <map>

namespace {

struct RegisteredKind {
    const KXCoreStackBundleKind* kind = nullptr;
    KXCoreStackBundleKinds::Creator create = nullptr;
};

// The map is a local static, so it exists at its first use, whatever the order in which the static
// registrations of different source files run.
std::map<QString, RegisteredKind>& registry()
{
    static std::map<QString, RegisteredKind> sKinds;
    return sKinds;
}

} // namespace

// With `initial` true and `kZeroWhenAbsent`, a new bundle starts with true, while an archive
// without the key gives false.
KXCoreStackBundleSetting boolSetting(CFStringRef key, bool initial, KXCoreStackBundleAbsent absent)
{
    return {key, "bool", CFMake(initial), absent, CFMake(false)};
}

KXCoreStackBundleSetting intSetting(CFStringRef key, int32_t initial, KXCoreStackBundleAbsent absent)
{
    return {key, "int32_t", CFMake(initial), absent, CFMake(int32_t(0))};
}

KXCoreStackBundleSetting floatSetting(CFStringRef key, float initial, KXCoreStackBundleAbsent absent)
{
    return {key, "float", CFMake(initial), absent, CFMake(0.0f)};
}

KXCoreStackBundleSetting stringSetting(CFStringRef key, const QString& initial, KXCoreStackBundleAbsent absent)
{
    return {key, "string", CFMake(initial), absent, CFMake(QString())};
}

QList<QString> KXCoreStackBundleKind::filterNames() const
{
    QList<QString> names;
    for (const KXCoreStackBundleItemDecl& item : items)
        names.append(QString::fromUtf8(item.filterClass));
    return names;
}

// Keys are compared by content, so an equal string at another address matches. The result points
// into `settings` and is valid only while that vector stays unchanged.
const KXCoreStackBundleSetting* KXCoreStackBundleKind::setting(CFStringRef key) const
{
    for (const KXCoreStackBundleSetting& candidate : settings) {
        if (CFEqual(candidate.key, key))
            return &candidate;
    }
    return nullptr;
}

const KXCoreStackBundleKind* KXCoreStackBundleKinds::find(const QString& classID)
{
    const auto found = registry().find(classID);
    return found == registry().end() ? nullptr : found->second.kind;
}

std::vector<const KXCoreStackBundleKind*> KXCoreStackBundleKinds::sortedKinds()
{
    std::vector<const KXCoreStackBundleKind*> kinds;
    for (const auto& [classID, registered] : registry()) {
        // A kind with an alias fills two entries that share one kind; only the entry under its
        // first ID passes, which keeps the kind from being listed twice.
        if (classID == registered.kind->classID())
            kinds.push_back(registered.kind);
    }
    return kinds;
}

std::function<KXCoreStackNode*()> KXCoreStackBundleKinds::nodeFactory(const QString& classID)
{
    const auto found = registry().find(classID);
    if (found == registry().end())
        return {};
    const Creator create = found->second.create;
    // The lambda holds its own copies of the ID and creator. The ID is set on each new node
    // because one creator can serve several class IDs.
    return [classID, create]() -> KXCoreStackNode* {
        KXCoreStackBundle* bundle = create ? create() : new KXCoreStackBundle();
        bundle->setClassID(classID);
        return bundle;
    };
}

std::vector<QString> KXCoreStackBundleKinds::classIDs()
{
    std::vector<QString> ids;
    for (const auto& [classID, registered] : registry())
        ids.push_back(classID);
    return ids;
}

// Reads `kind.classIDs` at once, so the kind must already be constructed: in its source file, its
// definition has to stand above the registration.
KXCoreStackBundleKinds::Registration::Registration(const KXCoreStackBundleKind& kind, Creator create)
{
    for (const char* classID : kind.classIDs) {
        const QString name = QString::fromUtf8(classID);
        // A kind that gains a class must leave the table of plain kinds: one class ID makes one class.
        if (registry().contains(name))
            KXLogUTF8("KXCoreStackBundleKinds> the bundle kind %s is declared twice", classID);
        // A repeated ID replaces the earlier entry after the message.
        registry()[name] = {&kind, create};
    }
}

#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <map>
#include <vector>

class QJsonDocument;

/// The bundle definitions of one editing module, by class ID (compared case-sensitively). The registry holds a
/// reference to each definition; the pointers it hands out are borrowed and stay valid while it lives and the entry
/// is not replaced. Filled on the start-up thread and only read afterwards; it takes no lock.
class KXCoreStackBundleInfoMgr final : public CBaseCore {
public:
    /// Stores the definition under its class ID, replacing an entry of the same class ID.
    int add(KXCoreStackBundleInfo* info);
    /// Stores every entry of the other registry, which is left unchanged.
    int add(const KXCoreStackBundleInfoMgr* other);
    /// Registers each object of a document's top-level array, in order, and stops at the first that fails to load;
    /// the ones before it stay registered. A document whose top level is an object registers nothing.
    int registerBundleInfo(const QJsonDocument& document);
    /// The same for a NUL-terminated UTF-8 text; one that doesn't parse fails with `kKXErrBadParam`.
    int registerBundleInfo(const char* text);

    /// Borrowed; null when no definition has exactly that class ID.
    KXCoreStackBundleInfo* find(const QString& classID) const;
    /// Every definition, ascending by name without regard to case; equal names come in the reverse of their class IDs'
    /// order.
    std::vector<KXCoreStackBundleInfo*> sortedBundleInfos() const;
    int count() const { return int(mInfos.size()); }

private:
    std::map<QString, KXSharedPtrCpp<KXCoreStackBundleInfo>> mInfos;
};

/*
 * Keeps bundle definitions in a map by class ID and fills it from single definitions, another
 * registry or JSON. JSON text is parsed first, then each array element is loaded into a fresh
 * definition and stored. A later entry replaces an earlier one of the same class ID.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"

#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

int KXCoreStackBundleInfoMgr::add(KXCoreStackBundleInfo* info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    // The key is read once here; changing the definition's class ID afterwards doesn't move its
    // entry.
    mInfos[info->bundleClassID()] = KXRetain(info);
    return kKXNoError;
}

int KXCoreStackBundleInfoMgr::add(const KXCoreStackBundleInfoMgr* other)
{
    KX_REQUIRE(other, kKXErrBadParam);
    for (const auto& [classID, info] : other->mInfos)
        mInfos[classID] = info;
    return kKXNoError;
}

int KXCoreStackBundleInfoMgr::registerBundleInfo(const QJsonDocument& document)
{
    for (const QJsonValue& element : document.array()) {
        const KXSharedPtrCpp<KXCoreStackBundleInfo> info = KXMakeShared<KXCoreStackBundleInfo>();
        // Loading comes before storing, so a failed definition never enters the map. An element
        // that is no object converts to an empty one and fails for want of "filters".
        KX_TRY(info->load(element.toObject()));
        mInfos[info->bundleClassID()] = info;
    }
    return kKXNoError;
}

int KXCoreStackBundleInfoMgr::registerBundleInfo(const char* text)
{
    KX_REQUIRE(text, kKXErrBadParam);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text, qsizetype(std::strlen(text))), &error);
    KX_REQUIRE(error.error == QJsonParseError::NoError, kKXErrBadParam);
    KX_TRY(registerBundleInfo(document));
    return kKXNoError;
}

KXCoreStackBundleInfo* KXCoreStackBundleInfoMgr::find(const QString& classID) const
{
    const auto found = mInfos.find(classID);
    return found == mInfos.end() ? nullptr : found->second.get();
}

std::vector<KXCoreStackBundleInfo*> KXCoreStackBundleInfoMgr::sortedBundleInfos() const
{
    std::vector<KXCoreStackBundleInfo*> sorted;
    sorted.reserve(mInfos.size());
    for (const auto& [classID, info] : mInfos) {
        // `lower_bound` finds the place before equal names: with "a" and "b" both named "Glow",
        // "b" is inserted ahead of "a".
        const auto at = std::lower_bound(
            sorted.begin(), sorted.end(), info.get(),
            [](const KXCoreStackBundleInfo* a, const KXCoreStackBundleInfo* b) { return a->compareName(*b) < 0; });
        sorted.insert(at, info.get());
    }
    return sorted;
}

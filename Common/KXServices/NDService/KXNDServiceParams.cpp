/*
 * Holds the host's configuration of the settings service and a small reader for an existing preset
 * store. KXNDServiceParams maps each module to its preset types and answers lookups in both
 * directions. KXNDSlimService takes only the database location from it: open must succeed before
 * getGuid can return a record, and the service keeps the store, not the parameters.
 */
#include "Common/KXServices/NDService/KXNDServiceParams.h"

#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

KXNDServiceParams::~KXNDServiceParams() = default;

void KXNDServiceParams::setSidecarPathResolver(IKXNDSidecarPathResolver* resolver)
{
    if (resolver != mSidecarPathResolver.get())
        mSidecarPathResolver = KXAdopt(resolver);
}

std::list<std::string> KXNDServiceParams::photoSettingPresetTypes(const std::string& pluginID) const
{
    const auto found = mPhotoSettingPresetTypes.find(pluginID);
    return found != mPhotoSettingPresetTypes.end() ? found->second : std::list<std::string>();
}

void KXNDServiceParams::setPhotoSettingPresetTypes(const std::string& pluginID, const std::list<std::string>& types)
{
    mPhotoSettingPresetTypes[pluginID] = types;
}

std::string KXNDServiceParams::pluginForPhotoSettingPresetType(const std::string& type) const
{
    // Modules are tried in the order of their IDs, so a type listed under both "a" and "b" is
    // reported for "a".
    for (const auto& [pluginID, types] : mPhotoSettingPresetTypes) {
        if (std::find(types.begin(), types.end(), type) != types.end())
            return pluginID;
    }
    return {};
}

bool KXNDServiceParams::hasPhotoSettingsPresetTypes() const
{
    // A module entered with an empty list doesn't count.
    return std::any_of(mPhotoSettingPresetTypes.begin(), mPhotoSettingPresetTypes.end(),
                       [](const auto& entry) { return !entry.second.empty(); });
}

KXNDSlimService::KXNDSlimService() = default;
KXNDSlimService::~KXNDSlimService() = default;

int KXNDSlimService::open(KXNDServiceParams* params)
{
    KX_REQUIRE(params, kKXErrBadParam);
    auto store = KXMakeShared<KXNDServiceLevelDB>();
    KX_REQUIRE(!params->databaseLocation().isEmpty(), kKXErrBadParam);
    const KXQtPath core = params->databaseLocation().appended(QStringLiteral("Core"), true);
    KX_REQUIRE(core.exists(), kKXErrFileNotFound);
    KX_TRY(store->open(core));
    // Kept only once the store is open, so a failed open leaves mStore as it was.
    mStore = std::move(store);
    return kKXNoError;
}

KXNDPresetWrapper* KXNDSlimService::getGuid(const QString& guid)
{
    if (!mStore)
        return nullptr;
    QList<std::string> types;
    KX_LOGGED(mStore->getSettingTypesForPhoto(guid, types));
    KXSharedPtrCpp<KXNDPresetWrapper> last;
    for (const std::string& type : types) {
        // The record handed back is the last type's: one that can't be read gives none.
        last = {};
        std::string uuid;
        if (KX_LOGGED(mStore->getSettingUuid(guid.toStdString(), type, uuid)) != kKXNoError)
            continue;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        if (KX_LOGGED(mStore->getPresetCopy(uuid, record.out())) == kKXNoError)
            last = record;
    }
    // The reference passes to the caller, who has to release it.
    return last.detach();
}

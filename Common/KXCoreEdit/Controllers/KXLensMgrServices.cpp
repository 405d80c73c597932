/*
 * Connects the lens manager to the settings service, where its override table and the styles are
 * kept, and to the catalog, which supplies photo metadata. One static object implements the
 * interface and registers itself as the library loads. Each request fetches the shared service
 * anew and copes with its absence, so nothing here depends on the services having started.
 * Deletions travel the other way: the bus calls the listener, which passes the identifiers of
 * deleted presets to the lens manager's target.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/IKXLensMgrServices.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFData.h"

#include <mutex>

// The settings service's and the catalog's answers to the lens manager, which lies below both.

namespace {

// Reading and writing the table both use this identifier, so changing it would leave a table saved
// earlier unread.
constexpr char kStoreUuid[] = "56ae0576-8709-417a-949b-9bf490d3e2ca";
// Serves as the category's name and type and as the preset's name; the category lookups in
// prepareTableStore and writeTable depend on it.
constexpr char kStoreName[] = "lens_correction_override";

/// Hears the settings bus for the lens manager. It lives as long as the library, as the bus keeps no reference.
class BusListener final : public KXNDService::Listener {
public:
    // The listener is a member of a static object and not allocated on its own, so this extra
    // reference keeps paired retains and releases elsewhere from bringing its count to zero.
    BusListener() { AddRef(); }

    void setTarget(IKXLensMgrServices::DeletionListener* target)
    {
        const std::lock_guard lock(mLock);
        mTarget = target;
    }

    void message(const std::vector<KXNDServiceMsg>& messages) override
    {
        QList<QString> deleted;
        for (const KXNDServiceMsg& message : messages) {
            if (message.kind == KXNDServiceMsg::kKXNDMsgPresetDeleted)
                deleted.append(QString::fromStdString(message.uuid));
        }
        // The lock is held during the call, so once setTarget returns, the former target is no
        // longer being called. The target must not call watchDeletions from inside its message, as
        // this mutex is not recursive. It is also called when no preset was deleted, with an empty
        // list.
        const std::lock_guard lock(mLock);
        if (mTarget)
            mTarget->message(deleted);
    }

private:
    std::mutex mLock;
    IKXLensMgrServices::DeletionListener* mTarget = nullptr; // Guarded by `mLock`.
};

class KXLensMgrServices final : public IKXLensMgrServices {
public:
    int prepareTableStore(const std::string& pluginID) override
    {
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        KX_REQUIRE(service, kKXErrNotReady);
        KXSharedPtrCpp<KXNDPresetCategory> category;
        KX_TRY(service->getCategoryCopy(kKXNDUsageLensOverrides, kStoreName, pluginID, category));
        // Success with a null category means that there is none yet. An existing one is left
        // untouched, so the call can be repeated.
        if (category)
            return kKXNoError;
        category = KXMakeShared<KXNDPresetCategory>();
        category->setUsage(kKXNDUsageLensOverrides);
        category->setName(kStoreName);
        category->setType(kStoreName);
        category->setVisibleToUser(false);
        category->setPluginID({pluginID});
        return KX_LOGGED(service->saveCategory(category, {}));
    }

    int readTable(QByteArray& document) override
    {
        document.clear();
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        KX_REQUIRE(service, kKXErrNotReady);
        KXSharedPtrCpp<KXNDPresetWrapper> store;
        KX_TRY(service->getPresetCopy(kStoreUuid, store));
        // A table that was never saved is no error: the document stays empty and the status is
        // kKXNoError.
        if (store && store->data())
            document = store->data()->toQByteArray();
        return kKXNoError;
    }

    int writeTable(const std::string& pluginID, const QByteArray& document) override
    {
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        KX_REQUIRE(service, kKXErrNotReady);
        KXSharedPtrCpp<KXNDPresetCategory> category;
        KX_TRY(service->getCategoryCopy(kKXNDUsageLensOverrides, kStoreName, pluginID, category));
        const auto store = KXMakeShared<KXNDPresetWrapper>();
        store->setUsage(kKXNDUsageLensOverrides);
        store->setFactory(false);
        store->setName(kStoreName);
        store->setVisibleToUser(false);
        store->setData(CFData::make(document).get(), false);
        // The category is optional here. If prepareTableStore has not made one, the table is saved
        // without a membership, and readTable still finds it by its identifier.
        if (category)
            store->addCategoryMembership(category->uuid());
        store->setPluginID({pluginID});
        store->setUUID(kStoreUuid);
        return KX_LOGGED(service->savePreset(store, false, {}));
    }

    CFDataPtr findStyleByIDCopy(const QString& styleID) override
    {
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        KXSharedPtrCpp<KXNDPresetWrapper> preset;
        // A missing service, a failed read and an unknown style all give null; styleIsGone tells
        // the last from the other two.
        if (!service || service->getPresetCopy(styleID.toUtf8().toStdString(), preset) || !preset)
            return nullptr;
        // The caller gets its own reference, as the preset copy is let go on return.
        return CFDataPtr::retain(preset->data());
    }

    bool styleIsGone(const QString& styleID) override
    {
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        KXSharedPtrCpp<KXNDPresetWrapper> preset;
        // True needs a service that answered without error and found nothing. A missing service or
        // a failed read gives false, so a passing failure is not taken for a deletion.
        return service && service->getPresetCopy(styleID.toStdString(), preset) == kKXNoError && !preset;
    }

    void watchDeletions(DeletionListener* listener) override
    {
        // The target is set before the listener joins the bus, so the first message already finds
        // it. Without a service the target is stored, but this call does not join the bus.
        mListener.setTarget(listener);
        if (const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef())
            service->addListener(&mListener);
    }

    int photoMetadataCopy(const KXExploreKey& key, __KXMetaData*& metadata) override
    {
        metadata = nullptr;
        const KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
        if (!service)
            return kKXErrNotReady;
        KXSharedPtrCpp<KXExplorePhoto> photo;
        KX_TRY(service->readPhotoCopy(key, photo.outRef()));
        if (!photo)
            return KX_LOGGED(kKXErrNotFound);
        // The copy arrives with a reference that belongs to this function; adopting it releases it
        // on every return.
        const auto properties = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy());
        if (!properties)
            return KX_LOGGED(kKXErrNotFound);
        return KX_LOGGED(properties->makeKXMetadataCopy(metadata, true));
    }

private:
    BusListener mListener;
};

// Defined before the registration below, because statics in one source file are initialised in
// order of definition: the object is complete before its address is given out.
KXLensMgrServices sServices;

// Before any caller can ask, as the library loads: the lens manager has no other way to find the services.
const bool sRegistered = (IKXLensMgrServices::setInstance(&sServices), true);

} // namespace

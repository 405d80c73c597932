/*
 * Gives the text tool the values behind its tags for an item of the catalog. One static object is
 * registered as the text tool's catalog while the library loads. Its `loadPhoto` turns an id into
 * a key, reads the item and wraps it with its metadata in a photo object, which then answers each
 * tag from the item's path or from the metadata. `makePhoto` does the wrapping alone, for a caller
 * that already has both.
 */
#include "Common/KXCoreImage/Filters/Text/IKXTextToolCatalog.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// A catalog item and its metadata, for the text tool's tags.
class KXExploreTextToolPhoto final : public KXTextToolPhoto {
public:
    // Holds its own references, so the photo stays usable after the caller lets go of both. Either
    // may be null: the tags that need it then give an empty string.
    KXExploreTextToolPhoto(KXExploreBaseItem* item, KXExploreMetadataProperties* metadata)
        : mItem(KXRetain(item))
        , mMetadata(KXRetain(metadata))
    {
    }

    KXExploreBaseItem* item() const override { return mItem.get(); }
    KXExploreMetadataProperties* metadata() const override { return mMetadata.get(); }

    QString value(KXTextToolTag tag) const override
    {
        // Three tags come from the path and need no metadata; the others go to `fromMetadata`,
        // which gives an empty string for a tag it doesn't know.
        switch (tag) {
        case KXTextToolTag::Name: return withPath([](const KXQtPath& path) { return path.baseName(); });
        case KXTextToolTag::FileName: return withPath([](const KXQtPath& path) { return path.filename(); });
        case KXTextToolTag::Path: return withPath([](const KXQtPath& path) { return path.toString(); });
        default: return fromMetadata(tag);
        }
    }

private:
    /// A value of the path, when the item is a photo that has one.
    template <class Read>
    QString withPath(Read&& read) const
    {
        if (!mItem || !KXExploreService::isPhotoAnalog(mItem->type()) || mItem->pathEmpty())
            return {};
        return read(mItem->path());
    }

    /// A value of the metadata, read under its lock.
    QString fromMetadata(KXTextToolTag tag) const
    {
        if (!mItem || !mMetadata)
            return {};
        // Held until the return, so a value can't be emptied between its check and its read by
        // someone who takes the same lock.
        const KXExploreMetadataLocker locker(mMetadata.get());
        const KXExploreMetadataProperties& m = *mMetadata;
        switch (tag) {
        case KXTextToolTag::Date: return m.captureDateEmpty() ? QString() : m.captureDate().toString("yyyy-MM-dd");
        // With AP in the format, `hh` counts to 12: a capture at 14:05:09 reads "02:05:09:PM".
        case KXTextToolTag::Time: return m.captureDateEmpty() ? QString() : m.captureDate().toString("hh:mm:ss:AP");
        case KXTextToolTag::Shutter: return m.shutterSpeedEmpty() ? QString() : m.shutterSpeed();
        case KXTextToolTag::Aperture: return m.apertureStringEmpty() ? QString() : m.apertureString();
        case KXTextToolTag::ISO: return m.isoEmpty() ? QString() : m.iso();
        case KXTextToolTag::Camera: return m.modelEmpty() ? QString() : m.model();
        case KXTextToolTag::Lens: return m.lensModelEmpty() ? QString() : m.lensModel();
        case KXTextToolTag::Focal: return m.focalLengthStringEmpty() ? QString() : m.focalLengthString();
        case KXTextToolTag::Description: return m.descriptionEmpty() ? QString() : m.description();
        // Several artists become one string, with a space between each two.
        case KXTextToolTag::Author: return m.artistsEmpty() ? QString() : m.artists().join(' ');
        case KXTextToolTag::Copyright: return m.copyrightEmpty() ? QString() : m.copyright();
        default: return {};
        }
    }

    KXSharedPtrCpp<KXExploreBaseItem> mItem;
    KXSharedPtrCpp<KXExploreMetadataProperties> mMetadata;
};

/// Answers the text tool for the catalog service.
class KXExploreTextToolCatalog final : public IKXTextToolCatalog {
public:
    int loadPhoto(const QString& photoId, KXSharedPtrCpp<KXTextToolPhoto>& photo) override
    {
        // Cleared first, so a caller that reuses its pointer doesn't keep the photo of an earlier
        // call when this one fails.
        photo.reset();
        const KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
        KX_REQUIRE(service, kKXErrTextNoCatalogService);
        KX_REQUIRE(!photoId.isEmpty(), kKXErrBadParam);
        KXExploreKey key;
        // An id that the service can't turn into a valid key counts as a bad parameter; a valid
        // key without an item gives `kKXErrNotFound` below.
        KX_REQUIRE(service->keyForGuid(photoId, key) == kKXNoError && key.isValid(), kKXErrBadParam);
        KXSharedPtrCpp<KXExploreBaseItem> item;
        KX_TRY(service->readCopy(key, kExploreReadDefault, item.outRef()));
        KX_REQUIRE(item, kKXErrNotFound);
        // An item that is no photo isn't an error: the call succeeds and `photo` stays null, so
        // callers must check both.
        if (!KXExploreService::isPhotoAnalog(item->type()))
            return kKXNoError;
        if (auto* found = dynamic_cast<KXExplorePhoto*>(item.get())) {
            // `adopt` takes over the reference that `metadataCopy` returns, without adding one.
            // The photo made below retains the metadata for itself.
            const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(found->metadataCopy());
            photo = makePhoto(item.get(), metadata.get());
        }
        return kKXNoError;
    }

    KXSharedPtrCpp<KXTextToolPhoto> makePhoto(KXExploreBaseItem* item, KXExploreMetadataProperties* metadata) override
    {
        return KXMakeShared<KXExploreTextToolPhoto>(item, metadata);
    }
};

// Must stand before `sRegistered`: objects of one source file are initialized in order, so the
// catalog is built by the time its address is handed out.
KXExploreTextToolCatalog sTextToolCatalog;

// Before any caller can ask, as the library loads: the text tool has no other way to find the catalog.
const bool sRegistered = (IKXTextToolCatalog::setInstance(&sTextToolCatalog), true);

} // namespace

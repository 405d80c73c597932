#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

class KXExploreBaseItem;
class KXExploreMetadataProperties;

/// The code of a tag substitution that found no catalog service running.
inline constexpr int kKXErrTextNoCatalogService = 1036;

/// The metadata tags of a text box, in the order of the menu.
enum class KXTextToolTag {
    Name,
    FileName,
    Date,
    Time,
    Shutter,
    Aperture,
    ISO,
    Camera,
    Lens,
    Focal,
    Description,
    Author,
    Copyright,
    Path,
};

/// One photo as the text tool reads it: its catalog item and its metadata, each held with one reference (either may be
/// null). Read on the thread that renders the text.
class KXTextToolPhoto : public CBaseCore {
public:
    virtual KXExploreBaseItem* item() const = 0;
    virtual KXExploreMetadataProperties* metadata() const = 0;
    /// The tag's value, as the photo's catalog record has it; empty when it has none. The name, file name and path
    /// need a photo with a path, the other tags its metadata.
    virtual QString value(KXTextToolTag tag) const = 0;
};

/// What the text tool's metadata tags ask of the photo catalog. The filters lie below the catalog service, so they
/// reach it only through this; the catalog service provides the one answerer, set as the library loads.
///
/// Each member may be called on any thread, and calls the catalog service synchronously.
class IKXTextToolCatalog {
public:
    virtual ~IKXTextToolCatalog() = default;

    /// The answerer, or null where the library has no catalog.
    static IKXTextToolCatalog* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXTextToolCatalog* catalog);

    /// The photo of a catalog GUID with its metadata. `kKXErrTextNoCatalogService` while no catalog service runs,
    /// `kKXErrBadParam` for a GUID that the catalog lacks, `kKXErrNotFound` for a record that can't be read; an item
    /// that is no photo gives no photo and no error.
    virtual int loadPhoto(const QString& photoId, KXSharedPtrCpp<KXTextToolPhoto>& photo) = 0;
    /// A photo of the given item and metadata.
    virtual KXSharedPtrCpp<KXTextToolPhoto> makePhoto(KXExploreBaseItem* item, KXExploreMetadataProperties* metadata)
        = 0;
};

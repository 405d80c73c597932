#pragma once

#include "Common/KXCoreImage/Filters/Text/KXTextToolExtraData.h"

#include <QString>

#include <vector>

class KXExploreBaseItem;
class KXExploreMetadataProperties;

/// The code of a tag substitution that found no catalog service running.
inline constexpr int kKXErrTextNoCatalogService = 1036;

/// Replaces metadata tags such as "{Camera}" in a text box's HTML with one photo's values from the catalog, and carries
/// letter-spacing runs across the replacement with range markers. Values are escaped before they enter the HTML, so a
/// value that looks like markup shows as it is written. One object serves one render on one thread; loading calls the
/// catalog service synchronously.
class KXTextToolMetadataFilterHelper {
public:
    static constexpr const char* kBeginMarker = "{01b671B}";
    static constexpr const char* kEndMarker = "{01b671E}";

    /// Loads the photo's item and metadata; a failed load leaves both null, and every tag then gives an empty text.
    explicit KXTextToolMetadataFilterHelper(const QString& photoId);
    ~KXTextToolMetadataFilterHelper();
    KXTextToolMetadataFilterHelper(const KXTextToolMetadataFilterHelper&) = delete;
    KXTextToolMetadataFilterHelper& operator=(const KXTextToolMetadataFilterHelper&) = delete;

    bool canSubstituteText() const { return !mPhotoId.isEmpty() && mItem; }
    KXExploreBaseItem* getExploreItem() const { return mItem.get(); }
    KXExploreMetadataProperties* getMetadataProperties() const { return mMetadata.get(); }
    void setExploreItem(KXExploreBaseItem* item);
    void setMetadataProperties(KXExploreMetadataProperties* metadata);

    /// The tags, in the order of the menu.
    static std::vector<QString> getMetadataTags();
    /// "{ISO}" gives "ISO".
    static QString friendlyNameForTag(const QString& tag);
    static bool needToSubstituteTextForMetadataTags(const QString& text);
    /// Each tag, in any letter case, replaced by its value, left to right; values are never searched again.
    QString substituteTextForMetadataTags(const QString& text) const;

    // The values of the tags; empty for a null object or an absent value.
    static QString getName(const KXTextToolMetadataFilterHelper* helper);
    static QString getFileName(const KXTextToolMetadataFilterHelper* helper);
    static QString getDate(const KXTextToolMetadataFilterHelper* helper);
    static QString getTime(const KXTextToolMetadataFilterHelper* helper);
    static QString getShutter(const KXTextToolMetadataFilterHelper* helper);
    static QString getAperture(const KXTextToolMetadataFilterHelper* helper);
    static QString getIso(const KXTextToolMetadataFilterHelper* helper);
    static QString getCamera(const KXTextToolMetadataFilterHelper* helper);
    static QString getLens(const KXTextToolMetadataFilterHelper* helper);
    static QString getFocal(const KXTextToolMetadataFilterHelper* helper);
    static QString getDescription(const KXTextToolMetadataFilterHelper* helper);
    static QString getAuthor(const KXTextToolMetadataFilterHelper* helper);
    static QString getCopyright(const KXTextToolMetadataFilterHelper* helper);
    static QString getPath(const KXTextToolMetadataFilterHelper* helper);

    /// Puts a begin and an end marker around each run.
    static void addFixupExtraDataMarkersToDocument(const QString& html, QString& out,
                                                   const KxTextToolExtraDataCollection* extraData);
    /// Recomputes the runs from the markers and takes the markers out. 1009 or 1003 when markers are lost or damaged;
    /// `out` then holds the marked HTML.
    static int fixupExtraDataFromMarkersInDocument(const QString& markedHtml,
                                                   const KxTextToolExtraDataCollection* source,
                                                   KxTextToolExtraDataPtr& outExtraData, QString& out);

protected:
    int loadProperties();

private:
    /// A value from the photo's metadata, under its lock; empty without metadata.
    template <class Read>
    static QString fromMetadata(const KXTextToolMetadataFilterHelper* helper, Read&& read);

    QString mPhotoId;
    KXSharedPtrCpp<KXExploreMetadataProperties> mMetadata;
    KXSharedPtrCpp<KXExploreBaseItem> mItem;
};

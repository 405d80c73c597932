#pragma once

#include "Common/KXCoreImage/Filters/Text/IKXTextToolCatalog.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolExtraData.h"

#include <QString>

#include <vector>

/// Replaces metadata tags such as "{Camera}" in a text box's HTML with one photo's values from the catalog, and carries
/// letter-spacing runs across the replacement with range markers. Values are escaped before they enter the HTML, so a
/// value that looks like markup shows as it is written. One object serves one render on one thread; loading calls the
/// catalog service synchronously, through the text tool's interface of the catalog.
class KXTextToolMetadataFilterHelper {
public:
    static constexpr const char* kBeginMarker = "{01b671B}";
    static constexpr const char* kEndMarker = "{01b671E}";

    /// Loads the photo's item and metadata; a failed load leaves both null, and every tag then gives an empty text.
    explicit KXTextToolMetadataFilterHelper(const QString& photoId);
    ~KXTextToolMetadataFilterHelper();
    KXTextToolMetadataFilterHelper(const KXTextToolMetadataFilterHelper&) = delete;
    KXTextToolMetadataFilterHelper& operator=(const KXTextToolMetadataFilterHelper&) = delete;

    bool canSubstituteText() const { return !mPhotoId.isEmpty() && getExploreItem(); }
    KXExploreBaseItem* getExploreItem() const { return mPhoto ? mPhoto->item() : nullptr; }
    KXExploreMetadataProperties* getMetadataProperties() const { return mPhoto ? mPhoto->metadata() : nullptr; }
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
    static QString valueOf(const KXTextToolMetadataFilterHelper* helper, KXTextToolTag tag);
    /// Holds the item and metadata given; null without the catalog's interface.
    void setPhoto(KXExploreBaseItem* item, KXExploreMetadataProperties* metadata);

    QString mPhotoId;
    KXSharedPtrCpp<KXTextToolPhoto> mPhoto;
};

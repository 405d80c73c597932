/*
 * Turns a sync change message into readable text for the message log. Fixed tables map numeric
 * codes and bit flags to names, and the lookups search them from the top. The describing function
 * combines those names with the message's own fields, and reads the change hint in a way that
 * depends on the change type and the object type.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"

#include <QStringList>

#include <utility>

namespace {

// Types 105, 106, 113, 1000 and 1003 of the enum have no entry here, so they are shown as plain
// numbers.
const std::pair<int, const char*> kTypeNames[] = {
    {1, "Add"},
    {2, "Update"},
    {3, "Remove"},
    {100, "Preview Ready"},
    {101, "Reset"},
    {102, "Client Change"},
    {103, "Publish"},
    {104, "Unpublish"},
    {107, "Reset Start"},
    {110, "Remove Asset"},
    {112, "Delete Client"},
    {114, "Update Keys"},
    {115, "Force Logout"},
    {202, "Preset Changed"},
    {203, "ND Photo Changed"},
    {204, "Preset Deleted"},
    {205, "Preset Category Changed"},
    {206, "Preset Category Membership Changed"},
    {207, "Preset Category Deleted"},
    {208, "ND Will Remove Settings"},
    {1004, "Message"},
    {1005, "Reload Sync Params"},
    {1100, "Delete Extra Category"},
};

const std::pair<int, const char*> kObjectNames[] = {
    {1, "Folder"},        {2, "Photo"},
    {3, "Album"},         {4, "File"},
    {5, "SmartAlbum"},    {6, "Version"},
    {7, "Video"},         {8, "SmartAlbum2"},
    {70, "NDE Settings"}, {71, "Preset Category"},
    {100, "Asset"},       {110, "Extra Category"},
};

const std::pair<int, const char*> kPreviewNames[] = {
    {1, "Thumbnail"}, {2, "Preview"}, {4, "Original Preview"}, {8, "Editable Preview"}, {16, "Original"},
};

// Indexed by the asset type itself, so the order matters and entry 0 doubles as the fallback. The
// highest index, 18, is also written into the range check of the describing function; the two must
// change together.
const char* const kAssetNames[] = {"Unknown",          "Editable Proxy",
                                   "Original",         "Extra",
                                   "Category Preview", "Preset Preview",
                                   "Border",           "Texture",
                                   "Background",       "Custom Brush",
                                   "Color Table",      "Color Profile",
                                   "Sun Flare",        "Camera Profile",
                                   "Export Preset",    "Resize Crop Preset",
                                   "Watermark",        "Sky",
                                   "Double Exposure"};

// The values are single bits that can be combined in one hint, unlike the type tables, where a
// value must match as a whole.
const std::pair<int, const char*> kHintNames[] = {
    {0x2, "Metadata change"},
    {0x4, "Add to album"},
    {0x8, "Remove from album"},
    {0x10, "Add to folder"},
    {0x20, "Remove from folder"},
    {0x100, "Folder preview changed"},
    {0x200, "File system change"},
    {0x800, "Name change"},
    {0x8000, "Orientation change"},
    {0x20000, "Add child"},
    {0x40000, "Remove child"},
    {0x100000, "New keyword"},
    {0x200000, "Display label changed"},
    {0x400000, "New VynSync root"},
    {0x1000000, "Deleted VynSync root"},
    {0x2000000, "Catalog removed"},
    {0x4000000, "Sync flag changed"},
    {0x20000000, "Face changed"},
};

// Lists the names of the set bits in table order; 0x6 with the hint table gives "Metadata change,
// Add to album". Bits without an entry add nothing. The table's length is deduced, so entries can
// be added without a change here.
template <size_t N>
QString bitNames(int bits, const std::pair<int, const char*> (&names)[N])
{
    QStringList found;
    for (const auto& [bit, name] : names) {
        if (bits & bit)
            found << name;
    }
    return found.join(", ");
}

} // namespace

QString KXCloudConnectChangeTypeName(int type)
{
    for (const auto& [value, name] : kTypeNames) {
        if (value == type)
            return name;
    }
    return QString::number(type);
}

QString KXCloudConnectObjectTypeName(int type)
{
    for (const auto& [value, name] : kObjectNames) {
        if (value == type)
            return name;
    }
    // An unknown object type gives an empty string, whereas an unknown change type gives its
    // number.
    return {};
}

QString KXCloudConnectDescribeChange(const KXCloudConnectChange& change)
{
    QString hints;
    // The order of these tests decides how the hint is read. A hint of 6 means "Border" on an
    // added asset, because the asset test comes before the one for additions, but two flags on an
    // added photo. A hint of 0 adds no text in any case.
    if (change.type == kCloudChangePreviewReady && change.changeHint != 0)
        hints = "\n  Hints: " + bitNames(change.changeHint, kPreviewNames);
    else if (change.objectType == kCloudObjectAsset && change.changeHint != 0)
        hints = QString("\n  Asset Type: ")
              + kAssetNames[change.changeHint > 0 && change.changeHint <= 18 ? change.changeHint : 0];
    else if ((change.type == kCloudChangeAdd || change.type == kCloudChangeUpdate) && change.changeHint != 0)
        hints = "\n  Hints: " + bitNames(change.changeHint, kHintNames);
    else if (change.changeHint != 0)
        hints = QString("\n  Unknown Hint: %1").arg(change.changeHint);
    if (!change.changeGuid.isEmpty())
        hints += QString("\nHint GUID: %1").arg(change.changeGuid);

    // The arguments are matched by number, not by position, so the hints land at the end of the
    // first line. All are strings replaced in a single pass, so a percent sign inside a GUID or
    // hint is not taken for a placeholder.
    QString text = QString("VynSync Message: Type=%1 Object=%2 %5\n  Guid=%3\n  PK=%4\n  Timestamp=%6\n")
                       .arg(KXCloudConnectChangeTypeName(change.type), KXCloudConnectObjectTypeName(change.objectType),
                            change.guid, change.index, hints, change.timestamp.toString(Qt::TextDate));
    // The remaining lines are optional and appear only when their field is set; a size of 0 counts
    // as not set.
    if (!change.refData.isEmpty())
        text += QString("Ref=%1\n").arg(change.refData);
    if (change.size > 0)
        text += QString("Size=%1\n").arg(change.size);
    if (!change.crDate.isNull())
        text += QString("CrDate=%1\n").arg(change.crDate.toString(Qt::TextDate));
    return text;
}

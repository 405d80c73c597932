/*
 * Maps the segmenter's class IDs to names and to the categories a user picks, and turns categories
 * and segments into sets of 16-bit map values whose low byte is the class ID. The constant rows
 * are built into an immutable snapshot held in one process-wide slot: lookups take the current
 * snapshot, and loadTextLists() swaps in a new one. buildCategoryClassMap() has to run before the
 * queries about one map's categories, because they draw on the mCategoryMap it fills. Selections
 * are ordered sets of map values that can be written to a dictionary and read back. Three atomic
 * flags follow the configuration once registerConfig() has been called.
 */
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"

#include "Common/Config/KXConfig.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <memory>
#include <mutex>
#include <vector>

// The class and category tables, the selections and the configuration of the quick mask.

namespace {

// createInfo() writes under these keys and loadInfo() reads under them, so changing one makes
// dictionaries written earlier load as if they held no selection.
const CFStringRef kKeyData = CFSTR("data");
const CFStringRef kKeyCount = CFSTR("count");

// Both the reads in loadConfig() and the callback in registerConfig() use this name; they must
// stay the same for a change to reach the flags.
const QString kConfigBundle = QStringLiteral("ai_quick_mask");

/// The segmenter's classes by ID: 0 for unassigned thing pixels, 1 to 53 its stuff classes, 54 background and 55 + k
/// its thing class k.
const char* const kClassNames[] = {
    QT_TRANSLATE_NOOP("KXAIQuickMask", "things"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "banner"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "blanket"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bridge"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "cardboard"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "counter"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "curtain"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "door-stuff"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "floor-wood"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "flower"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "fruit"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "gravel"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "house"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "light"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "mirror-stuff"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "net"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "pillow"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "platform"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "playingfield"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "railroad"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "river"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "road"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "roof"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "sand"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "sea"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "shelf"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "snow"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "stairs"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "tent"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "towel"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "wall-brick"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "wall-stone"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "wall-tile"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "wall-wood"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "water"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "window-blind"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "window"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "tree"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "fence"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "ceiling"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "sky"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "cabinet"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "table"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "floor"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "pavement"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "mountain"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "grass"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "dirt"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "paper"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "food"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "building"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "rock"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "wall"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "rug"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "background"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "person"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bicycle"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "car"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "motorcycle"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "airplane"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bus"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "train"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "truck"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "boat"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "traffic light"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "fire hydrant"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "stop sign"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "parking meter"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bench"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bird"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "cat"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "dog"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "horse"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "sheep"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "cow"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "elephant"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bear"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "zebra"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "giraffe"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "backpack"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "umbrella"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "handbag"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "tie"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "suitcase"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "frisbee"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "skis"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "snowboard"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "sports ball"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "kite"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "baseball bat"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "baseball glove"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "skateboard"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "surfboard"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "tennis racket"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bottle"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "wine glass"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "cup"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "fork"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "knife"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "spoon"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bowl"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "banana"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "apple"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "sandwich"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "orange"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "broccoli"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "carrot"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "hot dog"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "pizza"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "donut"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "cake"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "chair"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "couch"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "potted plant"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "bed"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "dining table"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "toilet"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "tv"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "laptop"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "mouse"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "remote"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "keyboard"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "cell phone"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "microwave"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "oven"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "toaster"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "sink"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "refrigerator"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "book"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "clock"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "vase"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "scissors"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "teddy bear"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "hair drier"),
    QT_TRANSLATE_NOOP("KXAIQuickMask", "toothbrush"),
};
// 55 entries up to and including background plus 80 things give 135, so the last ID is 134,
// "toothbrush" (55 + 79).
constexpr unsigned kClassCount = 135;
// An entry's position is its class ID. The assertion catches a name added or dropped without the
// count, but not two names that changed places.
static_assert(std::size(kClassNames) == kClassCount);

/// An inclusive range of class IDs.
struct ClassRange {
    // Both ends belong to the range: {0, 2} covers 0, 1 and 2, and a single class is written with
    // equal ends.
    unsigned first;
    unsigned last;
};

// The name is kept as the untranslated source text, which serves both as translation key and as
// the fixed name that categoryIDForText() accepts. picksSegments decides what
// selectionForSegment() returns: true selects the one segment, false everything in its category.
struct CategoryRow {
    unsigned id;
    const char* name;
    bool picksSegments;
    std::vector<ClassRange> classes;
};

/// Categories 13 and 14 have no classes of their own: they stand for the composite sets below.
const std::vector<CategoryRow>& categoryRows()
{
    // Together the ranges cover each ID from 0 to 134 exactly once. Thing ranges are offset by 55:
    // Food's {94, 110} is things 39 to 55, "bottle" to "cake", and so takes in the cutlery as
    // well. When a class moves to another category, take it out of its old range too, or the later
    // row wins.
    static const std::vector<CategoryRow> rows {
        {0,
         QT_TRANSLATE_NOOP("KXAIQuickMask", "None"),
         true,
         {{0, 2},
          {4, 6},
          {13, 16},
          {25, 25},
          {29, 29},
          {35, 35},
          {41, 42},
          {48, 48},
          {54, 54},
          {64, 68},
          {79, 93},
          {111, 134}}},
        {1,
         QT_TRANSLATE_NOOP("KXAIQuickMask", "Architecture"),
         false,
         {{3, 3}, {7, 7}, {12, 12}, {22, 22}, {28, 28}, {30, 33}, {36, 36}, {38, 39}, {50, 50}, {52, 52}}},
        {2,
         QT_TRANSLATE_NOOP("KXAIQuickMask", "Man-Made Ground"),
         false,
         {{8, 8}, {11, 11}, {17, 17}, {19, 19}, {21, 21}, {27, 27}, {43, 44}, {53, 53}}},
        {3, QT_TRANSLATE_NOOP("KXAIQuickMask", "Flora"), false, {{9, 10}, {37, 37}}},
        {4, QT_TRANSLATE_NOOP("KXAIQuickMask", "Natural Ground"), false, {{18, 18}, {23, 23}, {46, 47}, {51, 51}}},
        {5, QT_TRANSLATE_NOOP("KXAIQuickMask", "Water"), false, {{20, 20}, {24, 24}, {34, 34}}},
        {6, QT_TRANSLATE_NOOP("KXAIQuickMask", "Snow"), false, {{26, 26}}},
        {7, QT_TRANSLATE_NOOP("KXAIQuickMask", "Sky"), false, {{40, 40}}},
        {8, QT_TRANSLATE_NOOP("KXAIQuickMask", "Mountain"), false, {{45, 45}}},
        {9, QT_TRANSLATE_NOOP("KXAIQuickMask", "Food"), true, {{49, 49}, {94, 110}}},
        {10, QT_TRANSLATE_NOOP("KXAIQuickMask", "People"), true, {{55, 55}}},
        {11, QT_TRANSLATE_NOOP("KXAIQuickMask", "Transport"), true, {{56, 63}}},
        {12, QT_TRANSLATE_NOOP("KXAIQuickMask", "Animal"), true, {{69, 78}}},
        {13, QT_TRANSLATE_NOOP("KXAIQuickMask", "Background"), false, {}},
        {14, QT_TRANSLATE_NOOP("KXAIQuickMask", "Foreground"), false, {}},
    };
    return rows;
}

// Transport (11) counts as background, and category 0 belongs to neither set. Neither set may
// contain a composite ID: selectionForCategories() calls itself with these sets, and a set that
// held its own composite would never stop recursing.
const std::set<unsigned> kBackgroundMembers {1, 2, 3, 4, 5, 6, 7, 8, 11};
const std::set<unsigned> kForegroundMembers {9, 10, 12};

/// The tables of one `loadTextLists`, replaced whole so that readers never see a half-built one.
struct TextLists {
    // Both maps are keyed by the same ID that is repeated inside the info, and being ordered they
    // are walked in ascending ID order.
    std::map<unsigned, KXAIQuickMaskClassInfo> classes;
    std::map<unsigned, KXAIQuickMaskCategoryInfo> categories;
    std::set<unsigned> background;
    std::set<unsigned> foreground;
};

// Inverts the category rows, which list classes by category, into a category for each class.
// Display names are translated here and stored, so they stay in the language of this moment until
// loadTextLists() builds another snapshot.
std::shared_ptr<const TextLists> buildTextLists()
{
    auto lists = std::make_shared<TextLists>();
    // A class that no row lists would stay in category 0.
    std::vector<unsigned> categoryOf(kClassCount, 0);
    for (const CategoryRow& row : categoryRows()) {
        // The Latin-1 copy is the fixed name, the second string the translated one;
        // categoryIDForText() compares against both.
        lists->categories[row.id]
            = {row.id, QString::fromLatin1(row.name), KXAIQuickMask::tr(row.name), row.picksSegments};
        // The index is not checked, so a range must end below kClassCount. For {56, 63} this loop
        // gives classes 56 to 63 the category 11.
        for (const ClassRange& range : row.classes)
            for (unsigned id = range.first; id <= range.last; ++id)
                categoryOf[id] = row.id;
    }
    for (unsigned id = 0; id < kClassCount; ++id)
        lists->classes[id] = {id, KXAIQuickMask::tr(kClassNames[id]), categoryOf[id]};
    lists->background = kBackgroundMembers;
    lists->foreground = kForegroundMembers;
    return lists;
}

// The function-local static builds the first snapshot on first use, so lookups work even if
// loadTextLists() was never called. The slot is a plain shared_ptr: read and replace it only with
// std::atomic_load and std::atomic_store, for a direct access would race with a replacement.
std::shared_ptr<const TextLists>& textListsSlot()
{
    static std::shared_ptr<const TextLists> slot = buildTextLists();
    return slot;
}

// The caller shares ownership of what it gets, so the snapshot outlives a replacement for as long
// as the caller holds it. Take it once per operation and keep it in a local while using iterators
// into it.
std::shared_ptr<const TextLists> textLists()
{
    return std::atomic_load(&textListsSlot());
}

// These categories have no entry in mCategoryMap, so a plain map lookup can't answer for them and
// callers branch on this first.
bool isComposite(unsigned category)
{
    return category == KXAIQuickMask::kCategoryBackground || category == KXAIQuickMask::kCategoryForeground;
}

// Set by the first registerConfig() call and not cleared here, so the callback is registered at
// most once per process.
std::atomic<bool> sConfigRegistered = false;

} // namespace

// Segments.

unsigned KXAIQuickMaskSegment::categoryID() const
{
    // The category isn't stored in the segment but looked up in the current snapshot on each call.
    return KXAIQuickMask::categoryIDForClassID(classID());
}

QString KXAIQuickMaskSegment::className() const
{
    return KXAIQuickMask::className(classID());
}

QString KXAIQuickMaskSegment::categoryName() const
{
    return KXAIQuickMask::categoryName(categoryID());
}

// Selections.

void KXAIQuickMaskSelection::toggle(uint16_t value)
{
    // erase() returns how many elements it removed, 0 or 1; on 0 the value was absent and is
    // inserted.
    if (!mItems.erase(value))
        mItems.insert(value);
}

// Leaves the values that were in exactly one of the two selections: {1, 2} toggled with {2, 3}
// becomes {1, 3}.
void KXAIQuickMaskSelection::toggle(const KXAIQuickMaskSelection& other)
{
    // The copy is what makes that case work: toggling erases from mItems, which would invalidate
    // the iterator of a loop over the same set. A selection toggled with itself ends up empty.
    const std::set<uint16_t> values = other.mItems; // `other` may be this selection.
    for (const uint16_t value : values)
        toggle(value);
}

// Returns this selection without the values that `other` also holds; neither operand changes. {1,
// 2, 3} against {2, 5} gives {1, 3}.
KXAIQuickMaskSelection KXAIQuickMaskSelection::removeDuplicates(const KXAIQuickMaskSelection& other) const
{
    std::set<uint16_t> rest;
    for (const uint16_t value : mItems)
        if (!other.contains(value))
            rest.insert(value);
    return KXAIQuickMaskSelection(std::move(rest));
}

// Values come out in ascending order because the set is ordered. The word for an empty selection
// is not translated.
QString KXAIQuickMaskSelection::toString() const
{
    if (mItems.empty())
        return QStringLiteral("Empty");
    QStringList values;
    for (const uint16_t value : mItems)
        values << QString::number(value);
    return values.join(QStringLiteral(", "));
}

// Each value takes two bytes, low byte first, whatever the byte order of the machine: 0x0137 is
// written as 37 01. loadInfo() puts the bytes together in the same order, so the two must change
// together.
CFMutableDataPtr KXAIQuickMaskSelection::createData() const
{
    CFMutableDataPtr data = __CFData::makeZeroed(CFIndex(mItems.size() * 2));
    uint8_t* bytes = data->mutableBytes();
    for (const uint16_t value : mItems) {
        *bytes++ = uint8_t(value & 0xFF);
        *bytes++ = uint8_t(value >> 8);
    }
    return data;
}

int KXAIQuickMaskSelection::createInfo(CFMutableDictionaryPtr& info) const
{
    info = __CFDictionary::make();
    info->set(kKeyData, createData().get());
    info->set(kKeyCount, int(mItems.size()));
    return kKXNoError;
}

// Adds the stored values to those already held instead of replacing them, and a value that is
// already present stays single. A missing or non-positive count, or missing data, leaves the
// selection as it was and still reports kKXNoError.
int KXAIQuickMaskSelection::loadInfo(CFDictionaryRef info)
{
    const int count = CFDictionaryGet(info, kKeyCount, 0);
    const auto data = info ? info->find<CFDataRef>(kKeyData) : std::nullopt;
    if (count <= 0 || !data || !*data)
        return kKXNoError;
    // The count isn't trusted beyond the data: with a count of 5 and 6 bytes, only 3 values are
    // read. An odd last byte is dropped by the division.
    const CFIndex available = (*data)->length() / 2;
    const uint8_t* bytes = (*data)->bytes();
    for (CFIndex i = 0; i < std::min<CFIndex>(count, available); ++i)
        mItems.insert(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return kKXNoError;
}

// Categories of one map.

void KXAIQuickMask::buildCategoryClassMap()
{
    // Without map data the category map is left unchanged.
    if (!mData)
        return;
    // One snapshot serves the whole scan, so all pixels are sorted by the same table even if
    // another thread replaces it meanwhile.
    const std::shared_ptr<const TextLists> lists = textLists();
    const uint8_t* bytes = mData->bytes();
    for (int y = 0; y < mBounds.height; ++y) {
        const uint8_t* row = bytes + size_t(y) * size_t(mRowBytes);
        for (int x = 0; x < mBounds.width; ++x) {
            uint16_t value = 0;
            // Rows and pixels are stepped by mRowBytes and mColBytes, so padding in either is
            // skipped. The memcpy reads the value without requiring the address to be aligned for
            // uint16_t.
            std::memcpy(&value, row + size_t(x) * size_t(mColBytes), sizeof(value));
            // Only the low byte picks the class, while the whole value is stored. 0x0137 and
            // 0x0237 both have class 55, so they become two separate entries under category 10.
            const auto found = lists->classes.find(value & 0xFFu);
            // A low byte from 135 to 255 names no class; such pixels appear in no category.
            if (found == lists->classes.end())
                continue;
            // Inserting into a set collapses the many pixels of a segment into one value. The
            // entry is created on first use, so a category is a key here only if at least one
            // pixel belongs to it.
            mCategoryMap[found->second.categoryID].insert(value);
        }
    }
}

// Composite categories never appear in the result, since no class is assigned to them.
std::set<unsigned> KXAIQuickMask::availableCategories() const
{
    std::set<unsigned> categories;
    for (const auto& entry : mCategoryMap)
        categories.insert(entry.first);
    return categories;
}

// A composite counts as existing even when none of its members is in the map, so its selection can
// still come out empty.
bool KXAIQuickMask::categoryExists(unsigned category) const
{
    return isComposite(category) || mCategoryMap.count(category) != 0;
}

// True as soon as one of the categories exists; an empty set gives false.
bool KXAIQuickMask::categoryExists(const std::set<unsigned>& categories) const
{
    for (const unsigned category : categories)
        if (categoryExists(category))
            return true;
    return false;
}

std::set<unsigned> KXAIQuickMask::filterUnavailableCategories(const std::set<unsigned>& categories) const
{
    std::set<unsigned> present;
    for (const unsigned category : categories)
        if (categoryExists(category))
            present.insert(category);
    return present;
}

// Collects the class ID of each value without consulting the category table, so 0x0137 and 0x0237
// together give the single entry 55.
std::set<unsigned> KXAIQuickMask::categoriesFromSelection(const KXAIQuickMaskSelection& selection)
{
    std::set<unsigned> classes;
    for (const uint16_t value : selection.items())
        classes.insert(value & 0xFFu);
    return classes;
}

// {10, 13} therefore gives the background values without the people. Categories that the map lacks
// add nothing, and the result is empty if none is present.
KXAIQuickMaskSelection KXAIQuickMask::selectionForCategories(const std::set<unsigned>& categories) const
{
    // A composite category stands for its members alone, whatever else the set holds; Background is tested first.
    if (categories.count(kCategoryBackground))
        return selectionForCategories(textLists()->background);
    if (categories.count(kCategoryForeground))
        return selectionForCategories(textLists()->foreground);
    KXAIQuickMaskSelection selection;
    for (const unsigned category : categories)
        if (const auto found = mCategoryMap.find(category); found != mCategoryMap.end())
            selection.insert(found->second);
    return selection;
}

// A composite goes through the set version, which expands it into its members; other categories
// are read straight from the map.
KXAIQuickMaskSelection KXAIQuickMask::selectionForCategory(unsigned category) const
{
    if (isComposite(category))
        return selectionForCategories({category});
    const auto found = mCategoryMap.find(category);
    return found == mCategoryMap.end() ? KXAIQuickMaskSelection() : KXAIQuickMaskSelection(found->second);
}

// Clicking sky and clicking a person behave differently: category 7 doesn't pick segments, so all
// its values in the map are returned, while category 10 does, so only this segment's value is.
KXAIQuickMaskSelection KXAIQuickMask::selectionForSegment(const KXAIQuickMaskSegment& segment) const
{
    const unsigned category = segment.categoryID();
    const KXAIQuickMaskCategoryInfo* info = categoryInfo(category);
    if (!info)
        return {};
    if (!info->picksSegments)
        return selectionForCategory(category);
    return KXAIQuickMaskSelection({segment.value()});
}

bool KXAIQuickMask::selectionIsOnlySky(const KXAIQuickMaskSelection& selection)
{
    // The size test comes first because an empty set has no first element to dereference. Two
    // different values of the sky class also give false.
    return selection.size() == 1 && (*selection.items().begin() & 0xFFu) == kClassSky;
}

// Names are joined by single spaces in ascending ID order, whatever order the caller added them
// in; {10, 5} reads "Water People" in English when both are present. If nothing remains, the name
// of category 0 is used.
QString KXAIQuickMask::buildNameFromCategories(const std::set<unsigned>& categories) const
{
    QString name;
    for (const unsigned category : categories) {
        if (!categoryExists(category))
            continue;
        if (!name.isEmpty())
            name += QLatin1Char(' ');
        name += categoryName(category);
    }
    return name.isEmpty() ? categoryName(0) : name;
}

void KXAIQuickMask::fillMenuWithCategories(QMenu* menu) const
{
    if (!menu)
        return;
    // QMenu::clear() deletes the actions the menu owns, so action pointers kept from an earlier
    // fill must not be used afterwards.
    menu->clear();
    QAction* none = menu->addAction(tr("None"));
    none->setData(kMenuNoneData);
    menu->addSeparator();
    for (const auto& entry : mCategoryMap) {
        // The separate action above already stands for "None". It carries kMenuNoneData, whereas
        // the entries below carry their category ID, which is how a handler tells them apart.
        if (entry.first == 0)
            continue;
        QAction* action = menu->addAction(categoryName(entry.first));
        action->setCheckable(true);
        action->setData(entry.first);
    }
}

// The process-wide tables.

void KXAIQuickMask::loadTextLists()
{
    std::atomic_store(&textListsSlot(), buildTextLists());
}

// An unknown ID gives a null string. The name is returned by value, so it doesn't depend on the
// snapshot staying alive.
QString KXAIQuickMask::className(unsigned classID)
{
    const std::shared_ptr<const TextLists> lists = textLists();
    const auto found = lists->classes.find(classID);
    return found == lists->classes.end() ? QString() : found->second.name;
}

QString KXAIQuickMask::categoryName(unsigned categoryID)
{
    const KXAIQuickMaskCategoryInfo* info = categoryInfo(categoryID);
    return info ? info->displayName : QString();
}

// Returns a pointer into the snapshot's map, or null for an unknown ID. The pointer remains valid
// after loadTextLists(), though its display name then remains in the old language; call again for
// the new one.
const KXAIQuickMaskCategoryInfo* KXAIQuickMask::categoryInfo(unsigned categoryID)
{
    // The rows of a replaced table stay alive: every table that was ever made is kept (there are a handful).
    static std::mutex keptMutex;
    // A snapshot gets here only after a lookup in it succeeded. Nothing is removed, as a caller
    // may still hold a pointer into any entry.
    static std::vector<std::shared_ptr<const TextLists>> kept;
    std::shared_ptr<const TextLists> lists = textLists();
    const auto found = lists->categories.find(categoryID);
    if (found == lists->categories.end())
        return nullptr;
    const KXAIQuickMaskCategoryInfo* info = &found->second;
    // The lock covers only the shared vector; until the push the local `lists` keeps the row
    // alive. Comparing with the last entry avoids storing the same snapshot at every call.
    std::lock_guard lock(keptMutex);
    if (kept.empty() || kept.back() != lists)
        kept.push_back(std::move(lists));
    return info;
}

// An unknown class gives 0, the same answer as for a class that really is in category 0.
unsigned KXAIQuickMask::categoryIDForClassID(unsigned classID)
{
    const std::shared_ptr<const TextLists> lists = textLists();
    const auto found = lists->classes.find(classID);
    return found == lists->classes.end() ? 0 : found->second.categoryID;
}

// Accepts the fixed name as well as the translated one, so text from either source is found,
// ignoring case. Categories are tried in ascending ID order and the first match wins. 0 means
// either "None" or no match.
unsigned KXAIQuickMask::categoryIDForText(const QString& text)
{
    const std::shared_ptr<const TextLists> lists = textLists();
    for (const auto& [id, info] : lists->categories)
        if (info.name.compare(text, Qt::CaseInsensitive) == 0
            || info.displayName.compare(text, Qt::CaseInsensitive) == 0)
            return id;
    return 0;
}

QString KXAIQuickMask::tr(const char* text, const char* disambiguation, int n)
{
    // The context has to equal the one in the QT_TRANSLATE_NOOP entries above, or the lookup finds
    // no translation and returns the source text.
    return QCoreApplication::translate("KXAIQuickMask", text, disambiguation, n);
}

// Configuration.

void KXAIQuickMask::registerConfig()
{
    // exchange() sets the flag and returns its former value in one step, so of several threads
    // arriving together just one goes on.
    if (sConfigRegistered.exchange(true))
        return;
    KXConfig* config = KXConfig::sharedInstance();
    // The values present now are applied directly; the callback registered next is the same
    // function.
    loadConfig(config);
    if (config)
        KX_LOGGED(config->registerCallback(kConfigBundle, &KXAIQuickMask::loadConfig));
}

// Also used as the configuration callback, so it may run more than once and re-reads all three
// flags each time.
void KXAIQuickMask::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    const std::pair<const char*, std::atomic<bool>*> flags[] = {{"show_segment_info", &sShowSegmentInfo},
                                                                {"refine_segments", &sRefineSegments},
                                                                {"break_thing_segments", &sBreakThingSegments}};
    for (const auto& [key, flag] : flags) {
        // The current state is passed in as the starting value and the flag is written only on
        // success, so a key that can't be read leaves its flag alone and doesn't stop the others.
        bool value = *flag;
        if (config->valueBool(kConfigBundle, QString::fromLatin1(key), value) == kKXNoError)
            *flag = value;
    }
}

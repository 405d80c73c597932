#pragma once

#include "Common/KXCoreML/Features/IKXSegmentMap.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

class KXConfig;
class KXCoreImage;
class KXCorePixelPair;
struct KXCoreRotateParams;
class KXQtPath;
class PCStackCtrlr;
class QMenu;
struct __CFData;
struct __KXImage;
struct __KXProgress;

/// One segment value of a quick mask: the class in the low byte, the instance in the high byte; 0 is no segment.
class KXAIQuickMaskSegment {
public:
    KXAIQuickMaskSegment() = default;
    explicit KXAIQuickMaskSegment(uint16_t value)
        : mValue(value)
    {
    }

    uint16_t value() const { return mValue; }
    void setValue(uint16_t value) { mValue = value; }
    unsigned classID() const { return mValue & 0xFF; }
    unsigned instanceID() const { return mValue >> 8; }
    bool isValid() const { return mValue != 0; }
    void clear() { mValue = 0; }
    /// 0 when the class is unknown.
    unsigned categoryID() const;
    /// Empty when the class is unknown.
    QString className() const;
    /// An unknown class gives the name of category 0.
    QString categoryName() const;
    bool operator!=(const KXAIQuickMaskSegment& other) const { return mValue != other.mValue; }
    bool operator==(const KXAIQuickMaskSegment& other) const { return mValue == other.mValue; }

private:
    uint16_t mValue = 0;
};

/// A set of segment values of one quick mask: what is selected. A value, copied freely; also reference counted where
/// it is passed by pointer. Not locked.
class KXAIQuickMaskSelection : public CBaseCore {
public:
    KXAIQuickMaskSelection() = default;
    KXAIQuickMaskSelection(const KXAIQuickMaskSelection& other)
        : CBaseCore()
        , mItems(other.mItems)
    {
    }
    explicit KXAIQuickMaskSelection(std::set<uint16_t> values)
        : mItems(std::move(values))
    {
    }
    KXAIQuickMaskSelection& operator=(const KXAIQuickMaskSelection& other)
    {
        mItems = other.mItems;
        return *this;
    }

    const std::set<uint16_t>& items() const { return mItems; }
    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    bool contains(uint16_t value) const { return mItems.count(value) != 0; }
    void clear() { mItems.clear(); }
    void insert(uint16_t value) { mItems.insert(value); }
    void insert(const std::set<uint16_t>& values) { mItems.insert(values.begin(), values.end()); }
    /// Removes a present value, adds an absent one.
    void toggle(uint16_t value);
    void toggle(const KXAIQuickMaskSelection& other);
    /// This one's values that `other` lacks.
    KXAIQuickMaskSelection removeDuplicates(const KXAIQuickMaskSelection& other) const;
    bool operator!=(const KXAIQuickMaskSelection& other) const { return mItems != other.mItems; }
    bool operator==(const KXAIQuickMaskSelection& other) const { return mItems == other.mItems; }

    /// "Empty", or the values in ascending order joined by ", ".
    QString toString() const;
    /// The values in ascending order, each a little-endian 16-bit word.
    CFMutableDataPtr createData() const;
    /// {"data": createData's bytes, "count": the number of values}.
    int createInfo(CFMutableDictionaryPtr& info) const;
    /// Adds the first "count" values of "data" to those held; short data gives fewer. Never fails.
    int loadInfo(CFDictionaryRef info);

private:
    std::set<uint16_t> mItems;
};

/// A class of the segmenter, as the quick mask names and groups it.
struct KXAIQuickMaskClassInfo {
    unsigned classID = 0;
    QString name; ///< Translated.
    unsigned categoryID = 0;
};

/// A group of classes, as the user chooses them.
struct KXAIQuickMaskCategoryInfo {
    unsigned categoryID = 0;
    QString name;               ///< Untranslated.
    QString displayName;        ///< Translated.
    bool picksSegments = false; ///< A click selects one segment of the category, else the whole category.
};

/// A photo's map of segments from the panoptic segmentation model: every pixel carries a 16-bit segment value, the
/// class of what it shows in the low byte and the instance in the high byte (0 is no segment). A mask is filled once
/// by one of the initializations, and then only read, from any thread; it has no lock. Copies share the map's data.
class KXAIQuickMask : public IKXSegmentMap {
public:
    /// The composite categories, which stand for others and never occur in a map.
    static constexpr unsigned kCategoryNone = 0;
    static constexpr unsigned kCategoryFlora = 3;
    static constexpr unsigned kCategoryWater = 5;
    static constexpr unsigned kCategoryPeople = 10;
    static constexpr unsigned kCategoryBackground = 13;
    static constexpr unsigned kCategoryForeground = 14;
    static constexpr unsigned kCategorySky = 7;
    static constexpr unsigned kClassSky = 40;
    /// The data of the menu's "None" action.
    static constexpr int kMenuNoneData = 65535;

    /// The settings that the segmentation is run with, from the configuration bundle "ai_quick_mask".
    static inline std::atomic<bool> sShowSegmentInfo = false;
    static inline std::atomic<bool> sRefineSegments = true;
    static inline std::atomic<bool> sBreakThingSegments = false;

    KXAIQuickMask() = default;

    /// Renders the image and runs the panoptic segmentation model on it.
    int initializeFromImage(KXCoreImage* image, int inferencePriorityBias, __KXProgress* progress);
    /// Copies the pixels of a 16-bit single-channel segment image; the bounds are the image's. On failure the mask
    /// keeps its map.
    int initialize(__KXImage* segmentImage);
    /// A map from a stored record, with bounds (0, 0, width, height).
    int initializeFromCompressedData(const __CFData* data);
    /// An all-zero map over `rect`, for what isn't segmented.
    int initializeFromRect(_KXRect rect);
    /// A new mask sharing this one's map; the caller owns it.
    int createCopy(KXAIQuickMask*& out) const;
    /// The map turned as `params` turns the photo, with its origin at (0, 0); the caller owns it.
    int createRotated(const KXCoreRotateParams& params, KXAIQuickMask*& out) const;
    /// The image that the model is run on: the photo with its shorter side at most 800 pixels.
    static int createOptimalImage(PCStackCtrlr* stackCtrlr, KXCoreImage*& out);

    /// Borrowed.
    const __CFData* data() const { return mData.get(); }
    _KXRect bounds() const override { return mBounds; }
    /// The value of the pixel at `point`, in the bounds' coordinates; false, with `value` unchanged, outside them.
    bool valueAtPoint(_KXPoint point, uint16_t& value) const override;
    /// As `valueAtPoint`; outside the bounds the segment is cleared.
    bool segmentAtPoint(_KXPoint point, KXAIQuickMaskSegment& segment) const;
    float calcScaleFactor(const _KXRectF& rect) const;
    /// Whether both maps hold the same bytes; false for null.
    bool isEqual(const KXAIQuickMask* other) const;
    /// The map as a stored record; the caller owns the data.
    int createCompressedData(const __CFData*& out) const;
    static int createUncompressedData(const __CFData* data, const __CFData*& out, int& width, int& height);
    /// The raw map bytes.
    int dump(const KXQtPath& path) const;

    /// Renders the selection over `rect` scaled by `scale` into a 16-bit grey mask: white on the selection, or black
    /// with `paintOut`. The caller owns the pair.
    int createMaskPixels(_KXRectF rect, const KXAIQuickMaskSelection& selection, float scale, bool paintOut,
                         bool useGPU, int threads, __KXProgress* progress, KXCorePixelPair*& out);

    std::set<unsigned> availableCategories() const;
    /// The composite categories always exist.
    bool categoryExists(unsigned category) const;
    /// Whether any member exists; false for an empty set.
    bool categoryExists(const std::set<unsigned>& categories) const;
    std::set<unsigned> filterUnavailableCategories(const std::set<unsigned>& categories) const;
    /// The classes of the selection's values.
    static std::set<unsigned> categoriesFromSelection(const KXAIQuickMaskSelection& selection);
    KXAIQuickMaskSelection selectionForCategories(const std::set<unsigned>& categories) const;
    KXAIQuickMaskSelection selectionForCategory(unsigned category) const;
    /// The segment alone for a category that picks segments, else its whole category.
    KXAIQuickMaskSelection selectionForSegment(const KXAIQuickMaskSegment& segment) const;
    static bool selectionIsOnlySky(const KXAIQuickMaskSelection& selection);
    /// The display names of the categories that exist, in ascending order; "None" for none.
    QString buildNameFromCategories(const std::set<unsigned>& categories) const;
    /// "None" (data 65535), a separator, then a checkable action for each category present but 0.
    void fillMenuWithCategories(QMenu* menu) const;

    /// (Re)builds the class and category tables, with freshly translated names. Call before the first mask is made.
    static void loadTextLists();
    static QString className(unsigned classID);
    static QString categoryName(unsigned categoryID);
    /// 0 for an unknown class.
    static unsigned categoryIDForClassID(unsigned classID);
    /// The first category whose name or display name is `text`, ignoring case; 0 for none.
    static unsigned categoryIDForText(const QString& text);
    static const KXAIQuickMaskCategoryInfo* categoryInfo(unsigned categoryID);
    static QString tr(const char* text, const char* disambiguation = nullptr, int n = -1);

    /// Reads the configuration once, and again whenever the bundle "ai_quick_mask" is saved.
    static void registerConfig();
    static void loadConfig(KXConfig* config);
    static bool showSegmentInfo() { return sShowSegmentInfo; }
    static bool refineSegments() { return sRefineSegments; }
    static bool breakThingSegments() { return sBreakThingSegments; }

protected:
    void setData(const __CFData* data);
    void buildCategoryClassMap();
    /// Times the three record forms on this map, and logs the figures.
    int test() const;
    /// A diagnostic: a new image like `src` (bounds, depth and planes), full scale where the first sample of `src` lies
    /// strictly between 0 and full scale and 0 elsewhere: the soft edge of a blurred mask as a stroke. The caller owns
    /// `out`.
    static int createStrokeFromBlurredImage(__KXImage* src, __KXImage*& out);

private:
    void setMap(KXSharedPtrC<const __CFData> data, _KXRect bounds, int rowBytes);

    KXSharedPtrC<const __CFData> mData;
    _KXRect mBounds {};
    int mRowBytes = 0;
    int mColBytes = 2;
    std::map<unsigned, std::set<uint16_t>> mCategoryMap;
};

class IKXCoreStackCtrlr;

/// The pixels of a mask bundle's quick-mask selection at a build scale, as the AI mask bundles make them: refined from
/// half size up (with the matting version given, the latest for one below 0), else the selection's outline over the
/// photo's rectangle. An empty selection gives no pair and no failure.
int KXAIQuickMaskCreateBundlePixels(IKXCoreStackCtrlr* ctrlr, KXAIQuickMask* quickMask,
                                    const KXAIQuickMaskSelection& selection, float scale, bool paintOut,
                                    int mattingVersion, __KXProgress* progress,
                                    KXSharedPtrCpp<KXCorePixelPair>& pixels);

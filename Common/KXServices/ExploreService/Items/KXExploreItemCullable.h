/*
 * Adds a group of culling settings to a catalog item, each an attribute with a value and a set
 * flag. The public setters go through change(), while copy() and merge() take over what the other
 * item has set. Subclasses store the settings by calling the two protected record methods from
 * their own reading and writing.
 */
#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"

/// A container of photos, which keeps the settings that the host culls it with. Their meaning is the host's.
class KXExploreItemCullable : public KXExploreBaseItem {
public:
    // These numbers are the tags in stored records, so changing or reusing one makes existing
    // records read wrongly.
    static constexpr int kCullSimilarityAttrID = 22200;
    static constexpr int kCullTimeGapAttrID = 22201;
    static constexpr int kCullAnalyzeTypeAttrID = 22202;
    static constexpr int kCullRecurseAttrID = 22203;
    static constexpr int kCullDetectEyesClosedAttrID = 22204;
    static constexpr int kCullDetectBlurryAttrID = 22205;
    static constexpr int kCullHasAnalysisAttrID = 22206; ///< Found in older records, and ignored.
    static constexpr int kCullHasAnalysis2AttrID = 22207;
    static constexpr int kCullMaxGroupSizeAttrID = 22208;
    static constexpr int kCullFocusThresholdAttrID = 22209;

    int copy(KXExploreBaseItem* target) const override;
    int merge(const KXExploreBaseItem* other) override;

    // A getter gives the default below until the setting is set, and doesn't tell the two cases
    // apart.
    int cullSimilarity() const { return mSimilarity.value; }
    void setCullSimilarity(int similarity) { change(mSimilarity, similarity); }
    int cullTimeGap() const { return mTimeGap.value; }
    void setCullTimeGap(int gap) { change(mTimeGap, gap); }
    int cullAnalyzeType() const { return mAnalyzeType.value; }
    void setCullAnalyzeType(int type) { change(mAnalyzeType, type); }
    bool cullRecurse() const { return mRecurse.value; }
    void setCullRecurse(bool recurse) { change(mRecurse, recurse); }
    bool cullDetectEyesClosed() const { return mDetectEyesClosed.value; }
    void setCullDetectEyesClosed(bool detect) { change(mDetectEyesClosed, detect); }
    bool cullDetectBlurry() const { return mDetectBlurry.value; }
    void setCullDetectBlurry(bool detect) { change(mDetectBlurry, detect); }
    int cullHasAnalysis() const { return mHasAnalysis.value; }
    void setCullHasAnalysis(int state) { change(mHasAnalysis, state); }
    int cullMaxGroupSize() const { return mMaxGroupSize.value; }
    void setCullMaxGroupSize(int size) { change(mMaxGroupSize, size); }
    int cullFocusThreshold() const { return mFocusThreshold.value; }
    void setCullFocusThreshold(int threshold) { change(mFocusThreshold, threshold); }

protected:
    // Protected, as a subclass has to supply its item type.
    explicit KXExploreItemCullable(ExploreItemType type)
        : KXExploreBaseItem(type)
    {
    }

    // Meant as the last resort of a subclass's readBytesSelf(): it returns kKXErrTagNotHandled for
    // a tag that isn't a culling setting.
    int readBytesCullableSelf(KXExplorePersistableStream& stream, int tag);
    void writeBytesCullable(KXExplorePersistableStream& stream) const;

private:
    // Defined in the source file, so only code there can use it. Being static and handing out
    // member pointers, it serves const and mutable items alike.
    template <typename Visitor>
    static void forEachSetting(Visitor visit);
    void takeSettings(const KXExploreItemCullable& source);

    // The braces give the value that is read while the setting is unset. An unset setting isn't
    // passed on by takeSettings(), whatever its value.
    KXExploreAttribute<int> mSimilarity {-1};
    KXExploreAttribute<int> mTimeGap {-1};
    KXExploreAttribute<int> mAnalyzeType;
    KXExploreAttribute<bool> mRecurse;
    KXExploreAttribute<bool> mDetectEyesClosed;
    KXExploreAttribute<bool> mDetectBlurry;
    KXExploreAttribute<int> mHasAnalysis;
    KXExploreAttribute<int> mMaxGroupSize {-1};
    KXExploreAttribute<int> mFocusThreshold {-1};
};

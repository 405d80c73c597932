/*
 * Carries the culling settings between items and to and from the record. forEachSetting() pairs
 * each tag with a pointer to its member, and copying, merging, reading and writing all walk that
 * one list, so a setting added there takes part in all four.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreItemCullable.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"

/// Calls `visit` with the tag and the member of each setting, in the order of the record.
template <typename Visitor>
void KXExploreItemCullable::forEachSetting(Visitor visit)
{
    visit(kCullSimilarityAttrID, &KXExploreItemCullable::mSimilarity);
    visit(kCullTimeGapAttrID, &KXExploreItemCullable::mTimeGap);
    visit(kCullAnalyzeTypeAttrID, &KXExploreItemCullable::mAnalyzeType);
    visit(kCullRecurseAttrID, &KXExploreItemCullable::mRecurse);
    visit(kCullDetectEyesClosedAttrID, &KXExploreItemCullable::mDetectEyesClosed);
    visit(kCullDetectBlurryAttrID, &KXExploreItemCullable::mDetectBlurry);
    visit(kCullHasAnalysis2AttrID, &KXExploreItemCullable::mHasAnalysis);
    visit(kCullMaxGroupSizeAttrID, &KXExploreItemCullable::mMaxGroupSize);
    visit(kCullFocusThresholdAttrID, &KXExploreItemCullable::mFocusThreshold);
}

void KXExploreItemCullable::takeSettings(const KXExploreItemCullable& source)
{
    // The lambda is generic because the members are attributes of int and of bool.
    forEachSetting([&](int, auto member) {
        const auto& from = source.*member;
        auto& to = this->*member;
        // A setting the source never set leaves the target's alone. One that is set but equal is
        // skipped too, so the target's set flag stays as it was.
        if (from.isSet && to.value != from.value) {
            to.assign(from.value);
            markChanged();
        }
    });
}

int KXExploreItemCullable::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreBaseItem::copy(target));
    auto* cullable = dynamic_cast<KXExploreItemCullable*>(target);
    KX_REQUIRE(cullable, kKXErrBadParam);
    cullable->takeSettings(*this);
    return kKXNoError;
}

int KXExploreItemCullable::merge(const KXExploreBaseItem* other)
{
    const auto* cullable = dynamic_cast<const KXExploreItemCullable*>(other);
    if (!cullable)
        return kKXErrWrongItemType;
    takeSettings(*cullable);
    return KXExploreBaseItem::merge(other);
}

int KXExploreItemCullable::readBytesCullableSelf(KXExplorePersistableStream& stream, int tag)
{
    // The value is read and dropped: the tag counts as handled and the stream moves past it.
    if (tag == kCullHasAnalysisAttrID) {
        bool older = false;
        return stream.read(older);
    }
    // Stays when no setting has this tag, which tells the caller that the tag is unknown here.
    int result = kKXErrTagNotHandled;
    forEachSetting([&](int settingTag, auto member) {
        if (settingTag != tag)
            return;
        auto& setting = this->*member;
        result = stream.read(setting.value);
        setting.isSet = true;
    });
    return result;
}

void KXExploreItemCullable::writeBytesCullable(KXExplorePersistableStream& stream) const
{
    KXExploreFieldWriter writer(stream);
    forEachSetting([&](int tag, auto member) { writer(tag, this->*member); });
}

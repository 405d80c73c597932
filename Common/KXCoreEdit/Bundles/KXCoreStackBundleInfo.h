#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QList>
#include <QString>

class QJsonArray;
class QJsonObject;

/// One kind of adjustment as the bundle catalogue offers it: its names, the class ID under which the node registry
/// creates it, the filter classes that a new bundle of the kind chains, and what the host's lists show of it.
///
/// A new bundle takes its name, class ID, weight, permanent and empty flags, filters and blending options from here
/// (`KXCoreStackBundle::initWithBundleInfo`); the other fields are carried for the host. Definitions are filled on the
/// start-up thread and only read afterwards.
class KXCoreStackBundleInfo final : public CBaseCore {
public:
    /// How the host groups effects.
    enum KXCoreFilterClassEnum : int32_t {
        kUnknown = 0,
        kEssentials = 1,
        kCreative = 2,
        kLandscape = 3,
        kLegacy = 4,
    };

    bool permanent() const { return mPermanent; }
    void setPermanent(bool permanent) { mPermanent = permanent; }
    QString bundleName() const { return mBundleName; }
    void setBundleName(const QString& name) { mBundleName = name; }
    QString bundleNameEN() const { return mBundleNameEN; }
    void setBundleNameEN(const QString& name) { mBundleNameEN = name; }
    QString bundleClassID() const { return mBundleClassID; }
    void setBundleClassID(const QString& classID) { mBundleClassID = classID; }
    QString bundleDescription() const { return mBundleDescription; }
    void setBundleDescription(const QString& description) { mBundleDescription = description; }
    QList<QString> filterNames() const { return mFilterNames; }
    void addFilter(const QString& filterClass) { mFilterNames.append(filterClass); }
    void addFilters(const QList<QString>& filterClasses) { mFilterNames.append(filterClasses); }
    QList<QString> bundleKeywords() const { return mBundleKeywords; }
    void addBundleKeyword(const QString& keyword) { mBundleKeywords.append(keyword); }
    void addBundleKeywords(const QList<QString>& keywords) { mBundleKeywords.append(keywords); }
    int32_t renderWeight() const { return mRenderWeight; }
    void setRenderWeight(int32_t weight) { mRenderWeight = weight; }
    int32_t displayWeight() const { return mDisplayWeight; }
    void setDisplayWeight(int32_t weight) { mDisplayWeight = weight; }
    bool singleUse() const { return mSingleUse; }
    void setSingleUse(bool singleUse) { mSingleUse = singleUse; }
    QString categoryType() const { return mCategoryType; }
    void setCategoryType(const QString& type) { mCategoryType = type; }
    QString categoryName() const { return mCategoryName; }
    void setCategoryName(const QString& name) { mCategoryName = name; }
    QString thumbnailCopyright() const { return mThumbnailCopyright; }
    void setThumbnailCopyright(const QString& credit) { mThumbnailCopyright = credit; }
    bool blendingOptions() const { return mBlendingOptions; }
    void setBlendingOptions(bool blendingOptions) { mBlendingOptions = blendingOptions; }
    bool editableName() const { return mEditableName; }
    void setEditableName(bool editable) { mEditableName = editable; }
    bool empty() const { return mEmpty; }
    void setEmpty(bool empty) { mEmpty = empty; }
    KXCoreFilterClassEnum filterClass() const { return mFilterClass; }
    void setFilterClass(KXCoreFilterClassEnum filterClass) { mFilterClass = filterClass; }

    /// The bundle names compared without regard to case: negative, zero or positive.
    int compareName(const KXCoreStackBundleInfo& other) const;
    /// The translated text of a filter class; "Unknown" for a value outside the enumeration.
    static QString filterClassName(KXCoreFilterClassEnum filterClass);
    /// Translates with the context "KXCoreStackBundleInfo".
    static QString tr(const char* source, const char* disambiguation = nullptr, int n = -1);

    /// Fills the definition from one object of the bundle definitions JSON. "filters" and "bundle_class_id" are
    /// required (`kKXErrNotFound`); values of the wrong type read as empty, zero or false. Lists are appended to.
    int load(const QJsonObject& object);

protected:
    /// Appends each element as a string; one that is no string appends an empty string.
    static int jsonArrayToStringList(const QJsonArray& array, QList<QString>& list);

private:
    bool mPermanent = false;
    QString mBundleName;
    QString mBundleNameEN;
    QString mBundleClassID;
    QString mBundleDescription;
    QList<QString> mFilterNames;
    QList<QString> mBundleKeywords;
    int32_t mRenderWeight = 0;
    int32_t mDisplayWeight = 0;
    bool mSingleUse = false;
    QString mCategoryType;
    QString mCategoryName;
    QString mThumbnailCopyright;
    bool mBlendingOptions = false;
    bool mEditableName = false;
    bool mEmpty = false;
    KXCoreFilterClassEnum mFilterClass = kUnknown;
};

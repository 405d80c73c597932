/*
 * Turns one JSON object into a bundle definition and supplies the translated names of the filter
 * classes. `load` passes values through small converters that replace a wrongly typed value with
 * an empty string, zero or false, so a wrong type never fails the load; a missing required key
 * does. Fields are written as they are read, with no rollback, so a definition whose load failed
 * may be partly filled.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"

#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

QString jsonString(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

/// A whole number within the range of a signed 32-bit integer; anything else reads as 0.
int32_t jsonWeight(const QJsonValue& value)
{
    // Text such as "5" is no JSON number and reads as 0.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range test has to come before the cast, since converting an out-of-range double to an
    // integer is undefined. 12.0 gives 12, while 12.5 and 3000000000 both give 0.
    if (number != std::trunc(number) || number < std::numeric_limits<int32_t>::min()
        || number > std::numeric_limits<int32_t>::max())
        return 0;
    return int32_t(number);
}

/// Only the literal true.
bool jsonFlag(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

} // namespace

// Names that differ only in case, such as "Glow" and "glow", compare as 0, so a zero result
// doesn't mean the same definition.
int KXCoreStackBundleInfo::compareName(const KXCoreStackBundleInfo& other) const
{
    return mBundleName.compare(other.mBundleName, Qt::CaseInsensitive);
}

QString KXCoreStackBundleInfo::filterClassName(KXCoreFilterClassEnum filterClass)
{
    switch (filterClass) {
    case kEssentials: return tr("Essentials");
    case kCreative: return tr("Creative");
    case kLandscape: return tr("Landscape");
    case kLegacy: return tr("Legacy");
    case kUnknown: break;
    }
    // Reached by `kUnknown` and by values cast from outside the enumeration.
    return tr("Unknown");
}

QString KXCoreStackBundleInfo::tr(const char* source, const char* disambiguation, int n)
{
    return QCoreApplication::translate("KXCoreStackBundleInfo", source, disambiguation, n);
}

int KXCoreStackBundleInfo::jsonArrayToStringList(const QJsonArray& array, QList<QString>& list)
{
    for (const QJsonValue& element : array)
        list.append(jsonString(element));
    return kKXNoError;
}

int KXCoreStackBundleInfo::load(const QJsonObject& object)
{
    // A key counts as present even when its value is null; the value then converts like any other of the wrong type.
    const auto filters = object.find("filters");
    KX_REQUIRE(filters != object.end(), kKXErrNotFound);
    // A value that is no array converts to an empty one, so it adds no filters and the load goes
    // on.
    jsonArrayToStringList(filters->toArray(), mFilterNames);
    if (object.contains("bundle_name"))
        mBundleName = jsonString(object["bundle_name"]);
    const auto classID = object.find("bundle_class_id");
    KX_REQUIRE(classID != object.end(), kKXErrNotFound);
    mBundleClassID = jsonString(*classID);

    // A missing key leaves the field as it was, while a present one overwrites it even when its
    // value has the wrong type.
    const auto read = [&object](const char* key, auto& field, auto convert) {
        if (object.contains(key))
            field = convert(object[key]);
    };
    read("bundle_description", mBundleDescription, jsonString);
    if (object.contains("bundle_keywords"))
        jsonArrayToStringList(object["bundle_keywords"].toArray(), mBundleKeywords);
    read("render_weight", mRenderWeight, jsonWeight);
    read("display_weight", mDisplayWeight, jsonWeight);
    read("permanent", mPermanent, jsonFlag);
    read("single_use", mSingleUse, jsonFlag);
    read("thumbnail_copyright", mThumbnailCopyright, jsonString);
    read("category_type", mCategoryType, jsonString);
    read("category_name", mCategoryName, jsonString);
    read("blending_options", mBlendingOptions, jsonFlag);
    read("editable_name", mEditableName, jsonFlag);
    read("empty", mEmpty, jsonFlag);
    return kKXNoError;
}

/*
 * Loads, saves and searches the single settings of a bundle, each kept as a JSON object. Loading
 * and saving go through the base class first, which handles the names and the kind, and then add
 * what the subclass holds. The int and float items read their value themselves instead of leaving
 * it to the template, so that their required keys are tested before it changes. A failed load can
 * still leave the names and kind replaced.
 */
#include "Common/Config/KXConfigItem.h"

#include "Common/Config/KXConfigSearchUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

// These words are searched along with the item's names, so "slider" finds float items.
QString kindWords(KXConfigItemType type)
{
    switch (type) {
    case kKXConfigItemTypeBool: return "bool boolean";
    case kKXConfigItemTypeInt: return "int integer enum";
    case kKXConfigItemTypeFloat: return "float slider";
    case kKXConfigItemTypeString: return "string line edit";
    case kKXConfigItemTypeInferenceDevice: return "inference device gpu model";
    default: return "unknown";
    }
}

/// A value of another JSON type reads as false, 0 or empty.
template <class Value>
Value fromJson(const QJsonValue& json)
{
    // toInt also gives 0 for a number with a fraction: 2.5 loads as 0 into an int item.
    if constexpr (std::is_same_v<Value, bool>)
        return json.toBool();
    else if constexpr (std::is_same_v<Value, int>)
        return json.toInt();
    else if constexpr (std::is_same_v<Value, float>)
        return float(json.toDouble());
    else
        return json.toString();
}

bool comesBefore(const KXConfigItemInt::NamedValue& a, const KXConfigItemInt::NamedValue& b)
{
    return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
}

} // namespace

int KXConfigItem::loadInfo(const QJsonObject& info)
{
    // All keys are tested before the first field is set, so a failure here leaves the item as it
    // was.
    for (const QLatin1String key : {kKXConfigItemKeyName, kKXConfigItemKeyDisplayName, kKXConfigItemKeyValueType})
        KX_REQUIRE(info.contains(key), kKXErrNotFound);

    mName = info[kKXConfigItemKeyName].toString();
    mDisplayName = info[kKXConfigItemKeyDisplayName].toString();
    mType = KXConfigItemType(info[kKXConfigItemKeyValueType].toInt());
    return kKXNoError;
}

int KXConfigItem::createInfo(QJsonObject& info)
{
    info[kKXConfigItemKeyName] = mName;
    info[kKXConfigItemKeyDisplayName] = mDisplayName;
    info[kKXConfigItemKeyValueType] = int(mType);
    return kKXNoError;
}

bool KXConfigItem::search(const QString& query) const
{
    return KXConfigSearchUtils::matches(query, QString("%1 %2 %3").arg(mDisplayName, mName, kindWords(mType)));
}

template <class Value>
int KXConfigItemOf<Value>::loadInfo(const QJsonObject& info)
{
    KX_TRY(KXConfigItem::loadInfo(info));
    KX_REQUIRE(info.contains(kKXConfigItemKeyValue), kKXErrNotFound);
    mValue = fromJson<Value>(info[kKXConfigItemKeyValue]);
    return kKXNoError;
}

template <class Value>
int KXConfigItemOf<Value>::createInfo(QJsonObject& info)
{
    KX_TRY(KXConfigItem::createInfo(info));
    info[kKXConfigItemKeyValue] = mValue;
    return kKXNoError;
}

template <class Value>
int KXConfigItemOf<Value>::updateValue(KXConfigItem* other)
{
    // The cast gives null for a null pointer as well as for another value type, and neither is an
    // error.
    if (const auto* item = dynamic_cast<KXConfigItemOf*>(other))
        mValue = item->mValue;
    return kKXNoError;
}

// The bodies of the template aren't in the header, so a new value type needs an instance here, or
// its users won't link.
template class KXConfigItemOf<bool>;
template class KXConfigItemOf<int>;
template class KXConfigItemOf<float>;
template class KXConfigItemOf<QString>;

int KXConfigItemInt::loadInfo(const QJsonObject& info)
{
    KX_TRY(KXConfigItem::loadInfo(info));
    // A missing key means sorted.
    const bool sorted = !info.contains(kKXConfigSortAlphabetically) || info[kKXConfigSortAlphabetically].toBool();
    KX_REQUIRE(info.contains(kKXConfigItemKeyValue), kKXErrNotFound);
    KX_REQUIRE(info.contains(kKXConfigItemKeyValues), kKXErrNotFound);
    setValue(fromJson<int>(info[kKXConfigItemKeyValue]));

    // The named values are added to those that the item has.
    for (const QJsonValue element : info[kKXConfigItemKeyValues].toArray()) {
        // An element that isn't an object becomes an empty one and fails the check below. The
        // entries before it stay loaded.
        const QJsonObject entry = element.toObject();
        KX_REQUIRE(entry.contains(kKXConfigItemKeyValue) && entry.contains(kKXConfigItemKeyDisplayName),
                   kKXErrNotFound);
        mValues.emplace_back(entry[kKXConfigItemKeyDisplayName].toString(), entry[kKXConfigItemKeyValue].toInt());
        // Sorting after each addition keeps the list in order even when a later entry fails.
        // "Low", "high", "Medium" go through [Low] and [high, Low] to [high, Low, Medium].
        if (sorted)
            std::stable_sort(mValues.begin(), mValues.end(), comesBefore);
    }
    return kKXNoError;
}

int KXConfigItemInt::createInfo(QJsonObject& info)
{
    KX_TRY(KXConfigItemOf::createInfo(info));
    QJsonArray entries;
    for (const auto& [name, number] : mValues)
        entries.append(QJsonObject {{kKXConfigItemKeyDisplayName, name}, {kKXConfigItemKeyValue, number}});
    info[kKXConfigItemKeyValues] = entries;
    return kKXNoError;
}

bool KXConfigItemInt::search(const QString& query) const
{
    QStringList names;
    for (const NamedValue& named : mValues)
        names.append(named.first);
    return KXConfigItem::search(query) || KXConfigSearchUtils::matches(query, names.join(u' '));
}

// Drives both loading and saving. A key added here is at once written and required, so float items
// stored without it fail to load.
const std::pair<QLatin1String, float KXConfigItemFloat::*> KXConfigItemFloat::kSliderFields[] = {
    {QLatin1String("minimum"), &KXConfigItemFloat::mMinimum},
    {QLatin1String("maximum"), &KXConfigItemFloat::mMaximum},
    {QLatin1String("step"), &KXConfigItemFloat::mStep},
    {QLatin1String("scale"), &KXConfigItemFloat::mScale},
};

int KXConfigItemFloat::loadInfo(const QJsonObject& info)
{
    KX_TRY(KXConfigItem::loadInfo(info));
    KX_REQUIRE(info.contains(kKXConfigItemKeyValue), kKXErrNotFound);
    // The defaults in the class don't stand in for a missing key. This pass only tests, so that
    // the value and the slider fields change together or not at all.
    for (const auto& [key, field] : kSliderFields)
        KX_REQUIRE(info.contains(key), kKXErrNotFound);

    setValue(fromJson<float>(info[kKXConfigItemKeyValue]));
    for (const auto& [key, field] : kSliderFields)
        this->*field = fromJson<float>(info[key]);
    return kKXNoError;
}

int KXConfigItemFloat::createInfo(QJsonObject& info)
{
    KX_TRY(KXConfigItemOf::createInfo(info));
    // Each float is widened to double here and narrowed again by fromJson, which gives back the
    // same float: 0.1f is stored as about 0.100000001.
    for (const auto& [key, field] : kSliderFields)
        info[key] = this->*field;
    return kKXNoError;
}

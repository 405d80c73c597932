/*
 * Holds a bundle's typed settings: it loads them from JSON, writes them back, merges in values
 * from another bundle and searches them. Items sit in a list that keeps the order of the file and
 * in an index by name, and `addItem` fills both. Typed reads and writes look an item up by name
 * and act only if its type fits. A search first drops the query words that the bundle's own text
 * answers, then tests each item and its sub-items against the rest.
 */
#include "Common/Config/KXConfigBundle.h"

#include "Common/Config/KXConfigItemInferenceDevice.h"
#include "Common/Config/KXConfigSearchUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

constexpr QLatin1String kKeyItems("items");

// Null for an unknown type number, which `loadInfo` turns into `kKXErrUnknownType`.
KXSharedPtrCpp<KXConfigItem> makeItem(int type)
{
    switch (type) {
    case kKXConfigItemTypeBool: return KXMakeShared<KXConfigItemBool>();
    case kKXConfigItemTypeInt: return KXMakeShared<KXConfigItemInt>();
    case kKXConfigItemTypeFloat: return KXMakeShared<KXConfigItemFloat>();
    case kKXConfigItemTypeString: return KXMakeShared<KXConfigItemString>();
    case kKXConfigItemTypeInferenceDevice: return KXMakeShared<KXConfigItemInferenceDevice>();
    default: return nullptr;
    }
}

// The cast covers a null item and one of another type alike, and both read as `Value()`. Nothing
// is converted: asking a float item of 2.5 for an int gives 0, not 2.
template <class Value>
Value valueOf(const KXConfigItem* item)
{
    const auto* typed = dynamic_cast<const KXConfigItemOf<Value>*>(item);
    return typed ? typed->value() : Value();
}

template <class Value>
void setValueOf(KXConfigItem* item, const Value& value)
{
    // `Value` is deduced from the argument, so the setter's parameter type decides which kind of
    // item can accept the value.
    if (auto* typed = dynamic_cast<KXConfigItemOf<Value>*>(item))
        typed->setValue(value);
}

} // namespace

bool KXConfigBundleSearchResult::anyItemMatched() const
{
    // Looks at items only. A bundle without items gives false here even if its own text answered
    // the whole query.
    return std::any_of(mItems.begin(), mItems.end(), [](const auto& entry) { return entry.second.matched; });
}

bool KXConfigBundleSearchResult::itemMatched(const KXConfigItem* item) const
{
    // `contains` goes first because `at` throws for an item that was not part of the search.
    return mItems.contains(item) && mItems.at(item).matched;
}

KXConfigBundleSearchResult::SubItemMatch KXConfigBundleSearchResult::subItem(const KXConfigItem* item,
                                                                             const QString& key) const
{
    const bool isKnown = mItems.contains(item) && mItems.at(item).subItems.contains(key);
    return isKnown ? mItems.at(item).subItems.at(key) : SubItemMatch();
}

KXConfigBundle::KXConfigBundle()
{
    mTypeID = kKXConfigBundleTypeID;
    mChildrenInInfo = false;
}

KXConfigItem* KXConfigBundle::itemForKey(const QString& key) const
{
    const auto found = mItemsByName.find(key);
    return found == mItemsByName.end() ? nullptr : found->second;
}

bool KXConfigBundle::valueBool(const QString& key) const
{
    return valueOf<bool>(itemForKey(key));
}

void KXConfigBundle::setValueBool(const QString& key, bool value)
{
    setValueOf(itemForKey(key), value);
}

int KXConfigBundle::valueInt(const QString& key) const
{
    return valueOf<int>(itemForKey(key));
}

void KXConfigBundle::setValueInt(const QString& key, int value)
{
    setValueOf(itemForKey(key), value);
}

float KXConfigBundle::valueFloat(const QString& key) const
{
    return valueOf<float>(itemForKey(key));
}

void KXConfigBundle::setValueFloat(const QString& key, float value)
{
    setValueOf(itemForKey(key), value);
}

QString KXConfigBundle::valueString(const QString& key) const
{
    return valueOf<QString>(itemForKey(key));
}

void KXConfigBundle::setValueString(const QString& key, const QString& value)
{
    setValueOf(itemForKey(key), value);
}

void KXConfigBundle::update(const KXConfigBundle* other)
{
    if (!other)
        return;
    // Only names that both bundles have are updated. With own items a and b and incoming items b
    // and c, a keeps its value, b is updated and c is dropped, so a user's file can't add
    // settings.
    for (KXConfigItem* theirs : other->mItems) {
        if (KXConfigItem* own = itemForKey(theirs->name()))
            own->updateValue(theirs);
    }
}

void KXConfigBundle::addItem(KXSharedPtrCpp<KXConfigItem> item)
{
    // The index is filled first because the move on the next line empties `item`. If two items
    // share a name, lookups find the later one, while both stay in the list and are saved and
    // searched.
    mItemsByName[item->name()] = item;
    mItems.push_back(std::move(item));
}

int KXConfigBundle::createInfo(IKXNodeCreateDelegate* delegate, QJsonObject& info)
{
    KX_TRY(KXNode::createInfo(delegate, info));
    QJsonArray items;
    for (KXConfigItem* item : mItems) {
        QJsonObject itemInfo;
        KX_TRY(item->createInfo(itemInfo));
        items.append(itemInfo);
    }
    // Stored only once every item has succeeded, so a failing item leaves `info` without this key.
    // An empty bundle still writes an empty array, which `loadInfo` requires.
    info[kKeyItems] = items;
    return kKXNoError;
}

int KXConfigBundle::loadInfo(IKXNodeLoadDelegate* delegate, const QJsonObject& info)
{
    KX_REQUIRE(info.contains(kKeyItems), kKXErrNotFound);
    KX_TRY(KXNode::loadInfo(delegate, info));

    // `toArray` gives an empty array if the value is of another kind, so such a bundle loads with
    // no items. A bad element stops the loop with an error, and the items before it stay in the
    // bundle.
    for (const QJsonValue element : info[kKeyItems].toArray()) {
        const QJsonObject itemInfo = element.toObject();
        KX_REQUIRE(itemInfo.contains(kKXConfigItemKeyValueType), kKXErrNotFound);
        KXSharedPtrCpp<KXConfigItem> item = makeItem(itemInfo[kKXConfigItemKeyValueType].toInt());
        KX_REQUIRE(item, kKXErrUnknownType);
        KX_TRY(item->loadInfo(itemInfo));
        addItem(std::move(item));
    }
    if (info.contains(kKXConfigItemKeyDisplayName))
        mDisplayName = info[kKXConfigItemKeyDisplayName].toString();
    return kKXNoError;
}

QString KXConfigBundle::searchText() const
{
    // The three-argument `arg` substitutes in one pass, so a "%2" inside a display name stays as
    // it is. `simplified` removes the gap that an empty part leaves.
    return QString("%1 %2 %3").arg(displayName(), classID(), typeID()).simplified();
}

KXConfigBundleSearchResult KXConfigBundle::search(const QString& query) const
{
    // A word that the bundle's own text answers asks nothing more of its items.
    const QString text = searchText();
    QStringList words = KXConfigSearchUtils::normalize(query).split(u' ', Qt::SkipEmptyParts);
    // For the query "denoise strength" on a bundle whose text answers only "denoise", the items
    // are asked for "strength" alone and the bundle itself doesn't match. An empty query leaves no
    // words, so the bundle and all its items match.
    words.removeIf([&](const QString& word) { return KXConfigSearchUtils::matches(word, text); });

    KXConfigBundleSearchResult result;
    result.mBundleMatched = words.isEmpty();
    for (const KXConfigItem* item : mItems)
        result.mItems[item] = searchItem(*item, words);
    return result;
}

KXConfigBundleSearchResult::ItemMatch KXConfigBundle::searchItem(const KXConfigItem& item, const QStringList& words)
{
    QStringList openWords = words;
    // Words that the item answers itself are not asked of its sub-items.
    openWords.removeIf([&](const QString& word) { return item.search(word); });

    KXConfigBundleSearchResult::ItemMatch match {.matched = openWords.isEmpty()};
    for (const auto& [key, text] : item.searchSubItems()) {
        qsizetype found = 0;
        for (const QString& word : std::as_const(openWords))
            found += KXConfigSearchUtils::matches(word, text);

        // One sub-item must answer all the remaining words alone; two can't share them. With two
        // words open and one found, `textMatched` is true and `matched` false. With none open, 0
        // equals 0, so `matched` is true and `textMatched` false.
        match.subItems[key] = {.matched = found == openWords.size(), .textMatched = found > 0};
        // One fully matching sub-item is enough to make the item match.
        match.matched |= match.subItems[key].matched;
    }
    return match;
}

#pragma once

#include "Common/Config/KXConfigItem.h"
#include "Common/Config/KXNode.h"

inline constexpr QLatin1String kKXConfigBundleTypeID("KXConfigBundle");

/// What a query found in a bundle. Items are only keys here, and one that wasn't searched didn't match.
class KXConfigBundleSearchResult {
public:
    /// The whole query was found in the bundle's own names.
    bool bundleMatched() const { return mBundleMatched; }
    bool anyItemMatched() const;
    bool matched() const { return bundleMatched() || anyItemMatched(); }
    bool itemMatched(const KXConfigItem* item) const;
    bool subItemMatched(const KXConfigItem* item, const QString& key) const { return subItem(item, key).matched; }
    /// Some word of the query was found in the sub-item's text and nowhere above it.
    bool subItemTextMatched(const KXConfigItem* item, const QString& key) const
    {
        return subItem(item, key).textMatched;
    }

private:
    friend class KXConfigBundle;

    struct SubItemMatch {
        bool matched = false;
        bool textMatched = false;
    };

    struct ItemMatch {
        bool matched = false;
        std::map<QString, SubItemMatch> subItems;
    };

    SubItemMatch subItem(const KXConfigItem* item, const QString& key) const;

    bool mBundleMatched = false;
    std::map<const KXConfigItem*, ItemMatch> mItems;
};

/// The settings of one service or feature, known by its class identifier. It has items in place of children.
class KXConfigBundle : public KXNode {
public:
    KXConfigBundle();

    /// In the order of the file.
    const std::vector<KXSharedPtrCpp<KXConfigItem>>& items() const { return mItems; }
    /// Borrowed, or null. Of two items with one name, the later.
    KXConfigItem* itemForKey(const QString& key) const;

    // An item that is missing or of another kind reads as false, 0 or empty, and isn't set.
    bool valueBool(const QString& key) const;
    int valueInt(const QString& key) const;
    float valueFloat(const QString& key) const;
    QString valueString(const QString& key) const;
    void setValueBool(const QString& key, bool value);
    void setValueInt(const QString& key, int value);
    void setValueFloat(const QString& key, float value);
    void setValueString(const QString& key, const QString& value);

    /// Takes over the values of those items of the other bundle that this one has too.
    void update(const KXConfigBundle* other);

    int createInfo(IKXNodeCreateDelegate* delegate, QJsonObject& info) override;
    /// Adds to the items that are already there.
    int loadInfo(IKXNodeLoadDelegate* delegate, const QJsonObject& info) override;

    /// An item matches when each word is found in the bundle's text or its own, or when one of its sub-items matches
    /// with that one's text as a third source.
    virtual KXConfigBundleSearchResult search(const QString& query) const;

protected:
    QString searchText() const;
    void addItem(KXSharedPtrCpp<KXConfigItem> item);

private:
    static KXConfigBundleSearchResult::ItemMatch searchItem(const KXConfigItem& item, const QStringList& words);

    std::vector<KXSharedPtrCpp<KXConfigItem>> mItems;
    std::map<QString, KXConfigItem*> mItemsByName;
};

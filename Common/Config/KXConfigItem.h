#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <utility>
#include <vector>

inline constexpr QLatin1String kKXConfigItemKeyName("name");
inline constexpr QLatin1String kKXConfigItemKeyDisplayName("display_name");
inline constexpr QLatin1String kKXConfigItemKeyValueType("value_type");
inline constexpr QLatin1String kKXConfigItemKeyValue("value");
inline constexpr QLatin1String kKXConfigItemKeyValues("values");
inline constexpr QLatin1String kKXConfigSortAlphabetically("sort_alphabetically");

enum KXConfigItemType : int {
    kKXConfigItemTypeNone = 0,
    kKXConfigItemTypeBool = 1,
    kKXConfigItemTypeInt = 2,
    kKXConfigItemTypeFloat = 3,
    kKXConfigItemTypeString = 4,
    kKXConfigItemTypeInferenceDevice = 1000,
};

/// One named setting of a bundle. Loading fails with `kKXErrNotFound` when a key is absent.
class KXConfigItem : public CBaseCore {
public:
    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    QString displayName() const { return mDisplayName; }
    void setDisplayName(const QString& displayName) { mDisplayName = displayName; }
    /// Loaded with the item; one that is built in code needs `setType`.
    KXConfigItemType type() const { return mType; }
    void setType(KXConfigItemType type) { mType = type; }

    virtual int loadInfo(const QJsonObject& info);
    virtual int createInfo(QJsonObject& info);
    /// Takes over the value, and nothing else, of an item of the same class. Any other is ignored.
    virtual int updateValue(KXConfigItem* other) = 0;

    /// Looks in the item's names and in the words for its kind.
    virtual bool search(const QString& query) const;
    /// The texts of those parts of the item that a search should tell apart, by key.
    virtual std::map<QString, QString> searchSubItems() const { return {}; }

private:
    QString mName;
    QString mDisplayName;
    KXConfigItemType mType = kKXConfigItemTypeNone;
};

/// An item that holds a single value.
template <class Value>
class KXConfigItemOf : public KXConfigItem {
public:
    Value value() const { return mValue; }
    void setValue(const Value& value) { mValue = value; }

    int loadInfo(const QJsonObject& info) override;
    int createInfo(QJsonObject& info) override;
    int updateValue(KXConfigItem* other) override;

private:
    Value mValue {};
};

extern template class KXConfigItemOf<bool>;
extern template class KXConfigItemOf<int>;
extern template class KXConfigItemOf<float>;
extern template class KXConfigItemOf<QString>;

class KXConfigItemBool : public KXConfigItemOf<bool> {};

class KXConfigItemString : public KXConfigItemOf<QString> {};

/// An integer, shown as a choice when some of its values have names.
class KXConfigItemInt : public KXConfigItemOf<int> {
public:
    using NamedValue = std::pair<QString, int>;

    std::vector<NamedValue>& values() { return mValues; }
    const std::vector<NamedValue>& values() const { return mValues; }

    int loadInfo(const QJsonObject& info) override;
    int createInfo(QJsonObject& info) override;
    /// Looks in the names of the values too.
    bool search(const QString& query) const override;

private:
    std::vector<NamedValue> mValues;
};

/// A number, shown as a slider. The range, step and scale are for that slider, and don't limit the value.
class KXConfigItemFloat : public KXConfigItemOf<float> {
public:
    float minimum() const { return mMinimum; }
    void setMinimum(float minimum) { mMinimum = minimum; }
    float maximum() const { return mMaximum; }
    void setMaximum(float maximum) { mMaximum = maximum; }
    float step() const { return mStep; }
    void setStep(float step) { mStep = step; }
    float scale() const { return mScale; }
    void setScale(float scale) { mScale = scale; }

    int loadInfo(const QJsonObject& info) override;
    int createInfo(QJsonObject& info) override;

private:
    static const std::pair<QLatin1String, float KXConfigItemFloat::*> kSliderFields[];

    float mMinimum = 0;
    float mMaximum = 1;
    float mStep = 0.1f;
    float mScale = 100;
};

/*
 * Keeps a list of reference-counted label groups and converts it to JSON and back for an item's
 * record. `writeBytes` saves through `toJson`, and `readBytes` loads through `fromJson`. Adding,
 * deleting, clearing and toggling labels set one change flag, while copying and loading append
 * without setting it. No method here takes a lock, so the caller must hold the owner's.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreSharedStrings.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QJsonDocument>

KXExploreMLClassification::KXExploreMLClassification()
{
    // Every photo and video is made with this name, on whichever thread decodes it: looked up once.
    static const QString* const kDefaultName = &KXExploreSharedStrings::kept(QStringLiteral("MLClassification"));
    mBlockName = kDefaultName;
}

// A second group of the same type is kept beside the first: lookup by type then finds the older
// one, while `deleteClassification` removes both.
void KXExploreMLClassification::addClassification(Data* group)
{
    if (!group)
        return;
    mGroups.make().push_back(KXRetain(group));
    mGroupsChanged = true;
}

// The type is taken by value, so a caller may pass a group's own `type` even though that group may
// be freed during the removal.
bool KXExploreMLClassification::deleteClassification(QString type)
{
    // Checked before `make()`, so that a fruitless removal doesn't create the list.
    if (!mGroups.exists())
        return false;
    const auto removed
        = std::erase_if(mGroups.make(), [&](const KXSharedPtrCpp<Data>& group) { return group->type == type; });
    // A removal is a change, or a record that lost a group could be left unsaved.
    if (removed > 0)
        mGroupsChanged = true;
    return removed > 0;
}

void KXExploreMLClassification::clearClassifications()
{
    if (!groups().empty())
        mGroupsChanged = true;
    mGroups.reset();
}

KXExploreMLClassification::Data* KXExploreMLClassification::getClassification(const QString& type) const
{
    for (const auto& group : groups())
        if (group->type == type)
            return group.get();
    return nullptr;
}

KXExploreMLClassification::Data* KXExploreMLClassification::getClassification(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= groups().size())
        return nullptr;
    // Borrowed: the pointer lasts only as long as something holds a reference, so it may dangle
    // once the group is deleted or cleared.
    return groups()[static_cast<size_t>(index)].get();
}

// Copies the list, not the groups: each pointer is the same `Data` with one more reference, so an
// edit through it shows here too.
std::vector<KXExploreMLClassification::Data*> KXExploreMLClassification::getClassificationsCopy() const
{
    std::vector<Data*> copies;
    for (const auto& group : groups())
        copies.push_back(KXRetain(group.get()).detach());
    return copies;
}

void KXExploreMLClassification::copyFrom(const KXExploreMLClassification& other)
{
    // Without this, clearing would empty the source before it is copied.
    if (&other == this)
        return;
    // This sets the change flag if there were groups to drop; copying into an empty object leaves
    // the flag as it was.
    clearClassifications();
    copyClassifications(&other);
}

void KXExploreMLClassification::copyFrom(const KXExploreMLClassification* other)
{
    if (other)
        copyFrom(*other);
}

void KXExploreMLClassification::copyClassifications(const KXExploreMLClassification* other)
{
    // Appending to the list while iterating over it would invalidate the iterators, so copying
    // from itself is refused.
    if (!other || other == this)
        return;
    // `copy()` already returns a reference for its caller, so it is adopted; retaining it again
    // would leak. The copy is deep, so hiding a label in one item leaves the other alone.
    for (const auto& group : other->groups())
        mGroups.make().push_back(KXSharedPtrCpp<Data>::adopt(group->copy()));
}

// The member pointer lets one search serve both the label's number and its text.
template <typename Value>
bool KXExploreMLClassification::setLabelVisible(const QString& type, Value Entry::*member, const Value& wanted,
                                                bool visible)
{
    Data* group = getClassification(type);
    if (!group)
        return false;
    const auto entry = std::ranges::find_if(group->entries, [&](const Entry& e) { return e.*member == wanted; });
    // Only the first match counts. If two entries have number 7 and the first is already hidden,
    // hiding 7 returns false and leaves the second visible.
    if (entry == group->entries.end() || entry->visible == visible)
        return false;
    entry->visible = visible;
    mGroupsChanged = true;
    return true;
}

bool KXExploreMLClassification::setLabelVisibleByID(const QString& type, int labelId, bool visible)
{
    return setLabelVisible(type, &Entry::labelId, labelId, visible);
}

bool KXExploreMLClassification::setLabelVisibleByValue(const QString& type, const QString& value, bool visible)
{
    return setLabelVisible(type, &Entry::value, value, visible);
}

QJsonObject KXExploreMLClassification::toJson(const Data* group)
{
    QJsonObject json;
    if (!group)
        return json;
    json["type"] = group->type;
    json["mversion"] = group->mversion;
    json["build"] = group->build;
    json["appMajorVersion"] = group->appMajorVersion;
    // ISO text in this format has whole seconds, so 12:00:00.750 reads back as 12:00:00. A null
    // time becomes empty text, which reads back as an invalid time.
    json["timestamp"] = group->timestamp.isNull() ? QString() : group->timestamp.toString(Qt::ISODate);
    QJsonArray entries;
    for (const auto& entry : group->entries) {
        QJsonObject object;
        object["id"] = entry.id;
        object["vyn"] = entry.labelId;
        // Empty texts and probabilities of 0 or less are left out; reading fills in an empty
        // string and 0 for them.
        if (!entry.value.isEmpty())
            object["value"] = entry.value;
        if (entry.probability > 0)
            object["p"] = double(entry.probability);
        object["v"] = entry.visible;
        entries.append(object);
    }
    json["entries"] = entries;
    return json;
}

int KXExploreMLClassification::fromJson(const QJsonObject& json, Data*& group)
{
    // `group` isn't touched here, so the caller must set it to null beforehand and test it
    // afterwards; the status is the same either way.
    if (!json.contains("type"))
        return kKXNoError;
    group = new Data;
    group->type = json["type"].toString();
    group->mversion = json["mversion"].toInt();
    group->appMajorVersion = json["appMajorVersion"].toInt();
    group->build = json["build"].toInt();
    group->timestamp = QDateTime::fromString(json["timestamp"].toString(), Qt::ISODate);
    for (const QJsonValue& value : json["entries"].toArray()) {
        const QJsonObject object = value.toObject();
        // Visibility falls back to true when the key is missing, unlike the other fields, which
        // fall back to empty or 0.
        group->entries.push_back({object["id"].toString(), object["vyn"].toInt(), object["value"].toString(),
                                  float(object["p"].toDouble()), object["v"].toBool(true)});
    }
    return kKXNoError;
}

QJsonObject KXExploreMLClassification::toJson() const
{
    QJsonArray array;
    for (const auto& group : groups())
        array.append(toJson(group.get()));
    return {{"classifications", array}};
}

// Groups already present stay, so loading twice doubles them. A missing or non-array
// "classifications" reads as an empty array and adds nothing.
int KXExploreMLClassification::fromJson(const QJsonObject& json)
{
    for (const QJsonValue& value : json["classifications"].toArray()) {
        Data* group = nullptr;
        fromJson(value.toObject(), group);
        if (group)
            mGroups.make().push_back(KXSharedPtrCpp<Data>::adopt(group));
    }
    return kKXNoError;
}

int KXExploreMLClassification::writeBytes(KXExplorePersistableStream& stream) const
{
    if (groups().empty())
        return kKXNoError;
    stream.write(kClassificationAttrID, QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    return kKXNoError;
}

int KXExploreMLClassification::readBytes(int /*tag*/, KXExplorePersistableStream& stream)
{
    QByteArray bytes;
    KX_TRY(stream.read(bytes));
    // Bytes that don't parse give an empty object, so they add no groups and still return success.
    return fromJson(QJsonDocument::fromJson(bytes).object());
}

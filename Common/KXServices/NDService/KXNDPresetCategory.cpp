/*
 * Turns a preset category to and from JSON, as an object for embedding or as compact text. The raw
 * pair wraps the JSON pair, so both forms carry the same keys and a key added to the writer needs
 * its counterpart in the reader. Reading writes straight into the fields and appends the plug-in
 * ids, so it expects a newly made category.
 */
#include "Common/KXServices/NDService/KXNDPresetCategory.h"

#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Platform/Core/KXErrors.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

const QString KXNDPresetCategory::kFavoritesCategoryName = QStringLiteral("Favorites");
const QString KXNDPresetCategory::kOffCategoryName = QStringLiteral("Off");

namespace {

/// Built-in categories that were renamed; a category read under an old name takes the new one.
const QHash<QString, QString>& renamedCategories()
{
    // No new name is itself an old one, so a category that is saved and read again keeps its name.
    static const QHash<QString, QString> renamed {
        {"Color Adjustment", "Color Mixer"}, {"Color Balance", "Color Grading"}, {"Edit Color", "Color Editor"},
        {"Match Color", "Color Match"},      {"Replace Color", "Color Replace"},
    };
    return renamed;
}

} // namespace

const std::string& KXNDPresetCategory::uuid() const
{
    // The generated uuid is kept, so later calls return the same one. `makeJsonData` reads the
    // field directly: a category whose uuid nobody set or asked for is written with an empty one.
    if (mUuid.empty())
        mUuid = KXNDCreateUuid();
    return mUuid;
}

int KXNDPresetCategory::makeJsonData(QJsonObject& object) const
{
    object.insert("uuid", QString::fromStdString(mUuid));
    object.insert("name", mName);
    object.insert("type", mType);
    object.insert("visibleToUser", mVisibleToUser);
    object.insert("userHidden", mUserHidden);
    // A null date is written as an empty text, which reads back as an invalid date. The text
    // format holds whole seconds, so milliseconds are lost on the way.
    object.insert("modified", mModified.isNull() ? QString() : mModified.toString(Qt::TextDate));
    object.insert("usage", qint64(mUsage));
    object.insert("orvane", mCloudConnect);
    object.insert("version", mVersion);
    object.insert("preview", mPreview);
    object.insert("b2_preview_id", mB2PreviewID);
    object.insert("parentUUID", QString::fromStdString(mParentUUID));
    if (!mDefaultPreset.empty())
        object.insert("default", QString::fromStdString(mDefaultPreset));
    if (!mPluginID.empty()) {
        QJsonArray ids;
        for (const std::string& id : mPluginID)
            ids.append(QString::fromStdString(id));
        object.insert("pluginID", ids);
    }
    return kKXNoError;
}

int KXNDPresetCategory::readJsonData(const QJsonObject& object)
{
    mName = object.value("name").toString();
    // The second argument is the fallback: "Color Balance" becomes "Color Grading", while
    // "Favorites" isn't in the table and stays as it is. The match is on the whole name, case
    // included.
    mName = renamedCategories().value(mName, mName);
    mType = object.value("type").toString();
    mVisibleToUser = object.value("visibleToUser").toBool(false);
    mUserHidden = object.value("userHidden").toBool(false);
    mCloudConnect = object.value("orvane").toBool(false);
    mVersion = object.value("version").toString();
    mPreview = object.value("preview").toString();
    mB2PreviewID = object.value("b2_preview_id").toString();
    mUsage = KXNDUsage(object.value("usage").toInteger(0));
    mModified = QDateTime::fromString(object.value("modified").toString(), Qt::TextDate);
    // An absent key leaves the held value alone here and for the two uuids below; the fields above
    // fall back to empty, false or 0 instead.
    if (object.contains("default"))
        mDefaultPreset = object.value("default").toString().toStdString();
    if (object.contains("uuid"))
        mUuid = object.value("uuid").toString().toStdString();
    if (object.contains("parentUUID"))
        mParentUUID = object.value("parentUUID").toString().toStdString();
    for (const QJsonValue id : object.value("pluginID").toArray())
        mPluginID.push_back(id.toString().toStdString());
    return kKXNoError;
}

int KXNDPresetCategory::makeRawData(std::string& bytes) const
{
    QJsonObject object;
    KX_TRY(makeJsonData(object));
    bytes = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    return kKXNoError;
}

int KXNDPresetCategory::readRawData(const std::string& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
    // Text that doesn't parse gives a null document, which is no object. That, a top-level array
    // and an empty object are all refused before any field is touched.
    KX_REQUIRE(document.isObject() && !document.object().isEmpty(), kKXErrGeneric);
    KX_TRY(readJsonData(document.object()));
    return kKXNoError;
}

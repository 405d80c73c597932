#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/Utilities/KXQtLevelPersister.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonObject>

namespace {

/// The store of the data-source state inside the catalog's data store folder; false while that isn't set.
bool stateFolder(KXQtPath& folder)
{
    KXQtPath datastore;
    if (!KXExploreParams::globalInstance()->getKXQtPathParam(KXExploreParams::kDatastoreLocation, datastore))
        return false;
    folder = datastore.appended(QStringLiteral("DataSourceState"), true);
    return true;
}

} // namespace

int KXExplorePrivateUtils::readDataSourceState(std::vector<KXQtPath>& folders)
{
    folders.clear();
    KXQtPath folder;
    if (!stateFolder(folder))
        return KX_LOGGED(kKXErrDatastoreSettings);
    QMap<QString, QJsonDocument> documents;
    const int status = KXQtLevelPersister::read(folder, documents);
    // The map's order: entry "10" comes before entry "2", as the entries were always read back.
    for (const QJsonDocument& document : std::as_const(documents))
        folders.push_back(KXQtPath::fromJson(document.object()));
    return KX_LOGGED(status);
}

int KXExplorePrivateUtils::writeDataSourceState(const std::vector<KXQtPath>& folders)
{
    KXQtPath folder;
    if (!stateFolder(folder))
        return KX_LOGGED(kKXErrDatastoreSettings);
    QMap<QString, QJsonDocument> documents;
    for (size_t index = 0; index < folders.size(); ++index)
        documents.insert(QString::number(index), QJsonDocument(QJsonObject(folders[index])));
    return KX_LOGGED(KXQtLevelPersister::write(folder, documents));
}

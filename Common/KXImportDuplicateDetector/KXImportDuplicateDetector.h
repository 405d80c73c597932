#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <string>

namespace leveldb {
class DB;
}

/// Remembers which photos were imported, by file name and a date that the caller chooses, in a store in a folder of
/// the caller's. Adds no locking of its own; the store may be used from several threads.
class KXImportDuplicateDetector : public CBaseCore {
public:
    /// The value of a record: its presence is all there is.
    struct Record {};

    /// Opens, or makes, the store in `folder`; with an empty folder there is no store and every query fails.
    explicit KXImportDuplicateDetector(const KXQtPath& folder);
    ~KXImportDuplicateDetector() override;

    /// False for an empty name.
    bool alreadyImported(const QString& fileName, const QDateTime& date);
    /// Does nothing for an empty name.
    int setAlreadyImported(const QString& fileName, const QDateTime& date);

protected:
    /// The name, a unit separator, and the date in milliseconds since the epoch.
    static std::string makeKey(const QString& fileName, const QDateTime& date);
    /// The key of stores written before the separator: name and milliseconds run together.
    static std::string makeLegacyKey(const QString& fileName, const QDateTime& date);
    int addImportedPhoto(std::string& key, Record& record);
    int findImportedPhoto(std::string& key);

private:
    int get(const std::string& key, Record& record);
    int openDB();

    KXQtPath mFolder;
    std::unique_ptr<leveldb::DB> mDatabase;
};

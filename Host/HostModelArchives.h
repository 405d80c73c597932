#pragma once

#include <QString>
#include <QStringList>

struct __KXProduct;

/// Model archives named on the command line, for the inference service of a product, which finds its archives in the
/// product's AI-model folders: each is copied into the user's folder for as long as this object lives, then removed.
/// An archive that lies there already is used as it is; another file of its name there is an error.
class HostModelArchives {
public:
    explicit HostModelArchives(__KXProduct* product);
    ~HostModelArchives();
    HostModelArchives(const HostModelArchives&) = delete;
    HostModelArchives& operator=(const HostModelArchives&) = delete;

    /// Puts the archive at `path` where the service looks for archives.
    void add(const QString& path);
    /// Has the service register the product's archives again, with those added.
    void registerAll();

private:
    __KXProduct* mProduct;
    QString mFolder;
    QStringList mCopies;
};

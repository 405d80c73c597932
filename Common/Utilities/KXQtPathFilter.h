#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <QStringList>

/// Says which files and folders a scan looks at. By default: folders, photos and videos that aren't hidden, outside
/// the system's folders and other programs' libraries. A plain value.
class KXQtPathFilter {
public:
    KXQtPathFilter();
    KXQtPathFilter(const KXQtPathFilter&) = default;
    KXQtPathFilter& operator=(const KXQtPathFilter&) = default;
    virtual ~KXQtPathFilter() = default;

    static KXQtPathFilter makeFilter(const QStringList& extensions, bool areFoldersIncluded);

    static const QStringList& videoExtensions();
    static bool isPhoto(const KXQtPath& path);
    static bool isVideo(const KXQtPath& path);

    /// Extensions are given in lower case and without the dot, and match files in any case.
    QStringList extensions() const { return mExtensions; }
    void addExtension(const QString& extension) { mExtensions.append(extension); }
    void removeExtension(const QString& extension) { mExtensions.removeAll(extension); }
    void clearExtensions() { mExtensions.clear(); }

    bool getAreFilesIncluded() const { return mAreFilesIncluded; }
    bool getAreFoldersIncluded() const { return mAreFoldersIncluded; }
    bool getAreHiddenItemsIncluded() const { return mAreHiddenItemsIncluded; }
    bool getArePackagesIncluded() const { return mArePackagesIncluded; }
    void setAreFilesIncluded(bool included) { mAreFilesIncluded = included; }
    void setAreFoldersIncluded(bool included) { mAreFoldersIncluded = included; }
    void setAreHiddenItemsIncluded(bool included) { mAreHiddenItemsIncluded = included; }
    void setArePackagesIncluded(bool included) { mArePackagesIncluded = included; }
    void setAreVideosIncluded(bool included) { mAreVideosIncluded = included; }
    void setIncludeAllFileExtensions(bool included) { mAreAllExtensionsIncluded = included; }

    /// Whether the path is a wanted folder, or a file with one of the listed extensions.
    bool isSupported(const KXQtPath& path) const;

    // "Filtered" means "to be skipped".
    bool isPathFiltered(const KXQtPath& path) const;
    /// Asks the disk what the path is. One that doesn't exist isn't filtered.
    bool isPathFiltered(const QString& path) const;
    bool isDirectoryFiltered(const KXQtPath& folder) const;
    bool isFileNameFiltered(const QString& fileName) const;

protected:
    bool isPathEndingExcluded(const QString& path) const;

private:
    bool mAreFoldersIncluded = true;
    bool mAreFilesIncluded = true;
    bool mAreHiddenItemsIncluded = false;
    bool mAreAllExtensionsIncluded = false;
    bool mAreVideosIncluded = true;
    bool mArePackagesIncluded = true;
    QStringList mExtensions;
};

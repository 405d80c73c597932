/*
 * Finds damaged copies by their file names and prints to stderr those that have appeared since the
 * object was made. The constructor's scan fills a set of known paths, and each later call scans
 * again and reports only what the set lacks. The object must therefore exist before the work that
 * may set a sidecar aside.
 */
#include "Host/HostKeptAside.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

/// A kept copy's name: the sidecar's, then perhaps " copy" and a number that keep it apart from an earlier copy, and
/// ".damaged".
const QRegularExpression kKept(R"(^(.+\.vyn)(?: copy(?: \d+)?)?\.damaged(?: copy(?: \d+)?)?$)",
                               QRegularExpression::CaseInsensitiveOption);

} // namespace

HostKeptAside::HostKeptAside(const QString& folder, const QString& sidecar, bool below)
    : mFolder(folder)
    , mSidecar(sidecar)
    , mBelow(below)
{
    for (const QString& path : kept())
        mSeen.insert(path);
}

QStringList HostKeptAside::kept() const
{
    QStringList found;
    QDirIterator entries(mFolder, {(mSidecar.isEmpty() ? QString("*") : mSidecar) + "*damaged*"},
                         QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                         mBelow ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QRegularExpressionMatch match = kKept.match(QFileInfo(path).fileName());
        // The wildcard lets "p.vyn.vyn.damaged" through for "p.vyn", but its captured name is
        // "p.vyn.vyn", so it is dropped here.
        if (match.hasMatch() && (mSidecar.isEmpty() || match.captured(1) == mSidecar))
            found.append(path);
    }
    return found;
}

void HostKeptAside::say(const QString& then, const QStringList& said)
{
    for (const QString& path : kept()) {
        if (mSeen.contains(path))
            continue;
        // Noted before `said` is checked, so that a copy the caller has already reported stays
        // quiet in later calls too.
        mSeen.insert(path);
        if (said.contains(path))
            continue;
        const QFileInfo copy(path);
        const QString sidecar = copy.dir().filePath(kKept.match(copy.fileName()).captured(1));
        std::fprintf(stderr, "kxhost: the sidecar %s can't be read and is kept aside as %s%s\n",
                     qUtf8Printable(sidecar), qUtf8Printable(path), qUtf8Printable(then));
    }
}

#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <memory>

/// A tree of `files` one-byte photos spread over `folders` folders, made once for each shape and kept for the run.
/// Benchmarks call it from one thread.
inline const QTemporaryDir& photoTreeOf(int64_t files, int64_t folders)
{
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<QTemporaryDir>> trees;
    auto& tree = trees[{files, folders}];
    if (tree)
        return *tree;
    tree = std::make_unique<QTemporaryDir>();
    for (int64_t folder = 0; folder < folders; ++folder) {
        const QString path = tree->path() + QString("/f%1").arg(folder);
        QDir().mkpath(path);
        for (int64_t file = folder; file < files; file += folders) {
            QFile photo(path + QString("/p%1.jpg").arg(file));
            photo.open(QIODevice::WriteOnly);
            photo.write("x");
        }
    }
    return *tree;
}

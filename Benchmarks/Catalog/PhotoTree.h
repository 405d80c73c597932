#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

/// The tree shapes that both scan benchmarks time, as files, folders and whether the tree is scanned before: the big
/// tree once and again, and a tenth of it in one folder and in a hundred.
inline void scanShapes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"files", "folders", "rescan"})
        ->Args({100'000, 1000, 0})
        ->Args({100'000, 1000, 1})
        ->Args({10'000, 1, 0})
        ->Args({10'000, 100, 0});
}

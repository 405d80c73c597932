/*
 * Fills a database with random vectors on first use, then times a search that copies out ten
 * results for one random query. The generators have fixed seeds, so each run stores and looks for
 * the same vectors.
 */
#include "Common/KXCoreML/Features/KXCoreMLVectorDatabase.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kEntries = 100'000;
constexpr int kLength = 640;

KXCoreMLTensor randomVector(std::mt19937& random)
{
    KXCoreMLTensor vector(KXCoreMLShape {1, kLength}, kKXCoreMLTensorFloat32);
    std::uniform_real_distribution<float> values(-1, 1);
    float* data = vector.data<float>();
    for (int i = 0; i < kLength; ++i)
        data[i] = values(random);
    return vector;
}

/// 100,000 entries of 640 floats, without keys, made once.
KXCoreMLVectorDatabase* filledDatabase()
{
    static QTemporaryDir folder;
    // Made by the first call and kept for later ones, a null after a failure included. The folder
    // is declared before it and so is removed after the database is gone.
    static const KXSharedPtrCpp<KXCoreMLVectorDatabase> database = [] {
        auto made = KXMakeShared<KXCoreMLVectorDatabase>();
        KXCoreMLVectorDatabaseOptions options;
        options.shape = KXCoreMLShape {1, kLength};
        options.dataType = kKXCoreMLTensorFloat32;
        // A result other than zero means failure, here as in put and searchCopy.
        if (made->open(options, std::filesystem::path(folder.filePath("Bench.db").toStdString())))
            return KXSharedPtrCpp<KXCoreMLVectorDatabase>();
        std::mt19937 random(7);
        for (int i = 0; i < kEntries; ++i)
            if (made->put(randomVector(random), nullptr, 0, nullptr, 0))
                return KXSharedPtrCpp<KXCoreMLVectorDatabase>();
        return made;
    }();
    return database.get();
}

void VectorDatabase_L1Search100000x640(benchmark::State& state)
{
    KXCoreMLVectorDatabase* database = filledDatabase();
    if (!database || database->size() != uint64_t(kEntries)) {
        state.SkipWithError("the database could not be filled");
        return;
    }
    // Another seed than the 7 of the entries, which would make the query equal to the first one
    // stored.
    std::mt19937 random(11);
    const KXCoreMLTensor query = randomVector(random);
    std::vector<KXCoreMLVectorSearchResult> results;
    for (auto _ : state) {
        if (database->searchCopy(query, 10, results) || results.size() != 10) {
            state.SkipWithError("the search failed");
            return;
        }
    }
    state.SetLabel("target: at most 150 ms");
}

} // namespace

BENCHMARK(VectorDatabase_L1Search100000x640)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

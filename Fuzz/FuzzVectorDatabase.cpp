// The vector database files that hold the recommended presets: a header, chunks of vectors with their keys and data,
// and a thumbnail. The file is opened read-only as the preset database opens the shipped ones, searched and walked;
// each record found is then read as a preset record.
#include "Common/KXCoreML/Features/KXCoreMLVectorDatabase.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFURLPtr url = KXFuzzWriteFile(bytes, size, QStringLiteral("input.db"));
    KXCoreMLVectorDatabaseOptions options;
    KXCoreMLRecommendedPresetDatabase::createOptions(true, options);
    KXCoreMLVectorDatabase database;
    if (database.open(options, std::filesystem::path(url->path().toStdString())) != kKXNoError)
        return 0;

    database.size();
    const KXCoreMLTensor query(options.shape, options.dataType);
    std::vector<KXCoreMLVectorSearchResult> results;
    if (database.searchCopy(query, 8, results) == kKXNoError) {
        for (KXCoreMLVectorSearchResult& result : results) {
            bool found = false;
            database.contains(result.key.data(), result.key.size(), found);
            if (result.data) {
                KXNDPresetWrapper* preset = nullptr;
                KXCoreMLRecommendedPresetDatabase::createPresetFromData(result.data, "KXFuzzPlugin", preset);
                [[maybe_unused]] const auto held = KXAdopt(preset);
                CFRelease(result.data);
            }
        }
    }
    if (database.hasThumbnailImage()) {
        __KXImage* thumbnail = nullptr;
        if (database.readThumbnailImageCopy(thumbnail) == kKXNoError) [[maybe_unused]]
            const auto held = KXAdoptC(thumbnail);
    }
    return 0;
}

// Manifests: the component server's list of assets, as JSON, and a model archive's manifest, as a property list.
#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Feeds the same bytes to two independent parsers in turn. Each valid JSON asset goes through a
// write and a second read, then a manifest that loads is asked about its own problems. No results
// are compared, so only a crash or a sanitizer's report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    // Bytes that aren't JSON give a null document, whose missing "assets" becomes an empty array:
    // the loop runs zero times and the manifest still gets its turn.
    for (const QJsonValue& entry : QJsonDocument::fromJson(text).object().value(u"assets").toArray()) {
        KXComponentMgrAsset asset;
        KXComponentMgrUtils::jsonToAsset(entry.toObject(), asset);
        if (!asset.isValid())
            continue;
        QJsonObject json;
        KXComponentMgrUtils::assetToJson(asset, json);
        KXComponentMgrAsset again;
        KXComponentMgrUtils::jsonToAsset(json, again);
    }

    KXCoreMLManifest manifest;
    if (KXCoreMLManifest::createManifest(__CFData::wrap(bytes, CFIndex(size)).get(), manifest) != kKXNoError)
        return 0;
    for (const std::vector<KXCoreMLProblemID>& problems : manifest.problemSets()) {
        for (const KXCoreMLProblemID& problem : problems) {
            int version = 0;
            KXString name;
            manifest.problemInfo(problem.name().get(), version, name);
        }
    }
    manifest.requiredByPlugin(CFSTR("plugin"));
    return 0;
}

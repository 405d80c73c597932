/*
 * Builds model manifests in memory, turns them into denoise methods and checks which methods
 * result, in what order, and which model each request gets. A method is a pair of a denoise and a
 * deblur version, 0 standing for none, and holds the models that carry that pair. The helpers feed
 * hand-made dictionaries straight to the method builder, so those tests need no inference service.
 * The closing test takes the longer way: it starts the service, registers a model archive and
 * reads the methods back.
 */
#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

/// A problem dictionary of a manifest.
CFMutableDictionaryPtr problem(int version, const char* pattern = nullptr, float detailWeight = -1)
{
    CFMutableDictionaryPtr p = CFDictionary::make({{CFSTR("version"), version}});
    // Without a pattern the key is left out altogether, which the builder treats differently from
    // a pattern of the wrong type.
    if (pattern)
        p->set(CFSTR("pattern"), CFString::make(pattern).get());
    // A negative weight leaves the key out, so a weight of 0 can still be declared.
    if (detailWeight >= 0)
        p->set(CFSTR("detail_weight"), detailWeight);
    p->set(CFSTR("display_name"), CFString::make(QString("model %1").arg(version)).get());
    return p;
}

// The problems are a list because one model can carry several, such as denoise together with
// deblur.
struct Manifest {
    const char* id;
    std::vector<std::pair<const char*, CFMutableDictionaryPtr>> problems;
};

std::vector<KXCoreMLDenoiseMethod> methodsOf(const std::vector<Manifest>& manifests)
{
    // The list below holds plain references, so something must own the dictionaries until the
    // builder has read them. Growing this vector moves the owning pointers, not the dictionaries,
    // so references taken earlier stay valid.
    static std::vector<CFMutableDictionaryPtr> kept;
    std::vector<std::pair<KXString, CFDictionaryRef>> list;
    for (const Manifest& m : manifests) {
        CFMutableDictionaryPtr problems = CFDictionary::make();
        for (const auto& [name, value] : m.problems)
            problems->set(CFString::make(name).get(), value.get());
        kept.push_back(CFDictionary::make({{CFSTR("problems"), problems.get()}}));
        list.emplace_back(KXString(m.id), kept.back().get());
    }
    return KXCoreMLDenoise::methodsFromManifests(list, CFSTR("en"));
}

// Keeps the order of the methods, so comparing the result checks their ranking as well as their
// versions.
std::vector<std::pair<int, int>> keys(const std::vector<KXCoreMLDenoiseMethod>& methods)
{
    std::vector<std::pair<int, int>> list;
    for (const auto& m : methods)
        list.emplace_back(m.denoiseID, m.deblurID);
    return list;
}

using Keys = std::vector<std::pair<int, int>>;

} // namespace

TEST(DenoiseMethods, AreBuiltFromTheManifestsOfDenoiseAndDeblurModelsOnly)
{
    // A pattern that is no text reads as the RGB one.
    CFMutableDictionaryPtr numbered = problem(8);
    numbered->set(CFSTR("pattern"), 255);
    const auto methods = methodsOf({
        {"deblur2", {{"deblur", problem(2)}}},
        {"bayer3", {{"denoise", problem(3, "Bayer", 0.5f)}}},
        {"rgb3", {{"DENOISE", problem(3, "rgb")}}},
        {"resize", {{"denoise", problem(4, "rgb")}, {"image-super-resolution", problem(1000)}}},
        {"nopattern", {{"denoise", problem(6)}}},
        {"odd", {{"denoise", problem(7, "quad")}}},
        {"numbered", {{"denoise", numbered}}},
    });
    // Versions 4, 6 and 7 are missing: a super-resolution problem, an absent pattern and an
    // unknown pattern each drop the model. The deblur model stays although it has no pattern
    // either. Problem and pattern names match in any case, as "DENOISE" and "Bayer" show.
    EXPECT_EQ(keys(methods), (Keys {{3, 0}, {8, 0}, {0, 2}}));
    // Both models of version 3 share one method, in manifest order. The assertion ends the test
    // before a missing second entry could be read.
    ASSERT_EQ(methods[0].models.size(), 2u);
    EXPECT_EQ(methods[0].models[0].modelID.toQString(), "bayer3");
    EXPECT_EQ(methods[0].models[0].pattern, kKXCFAPatternBayer);
    EXPECT_FLOAT_EQ(methods[0].models[0].detailWeight, 0.5f);
    EXPECT_EQ(methods[0].models[0].denoiseName.toQString(), "model 3");
    EXPECT_EQ(methods[0].models[1].pattern, kKXCFAPatternRGB);
    EXPECT_EQ(methods[1].models[0].pattern, kKXCFAPatternRGB);
    EXPECT_EQ(methods[2].models[0].deblurName.toQString(), "model 2");
}

TEST(DenoiseMethods, PutMosaicMethodsFirstAndResolveAutomaticChoices)
{
    const auto methods = methodsOf({
        {"one", {{"denoise", problem(1, "rgb")}}},
        {"twoBayer", {{"denoise", problem(2, "bayer")}}},
        {"twoRGB", {{"denoise", problem(2, "rgb")}}},
        {"three", {{"denoise", problem(3, "rgb")}}},
        {"deblurOnly", {{"deblur", problem(1)}}},
        {"both", {{"denoise", problem(2, "rgb")}, {"deblur", problem(1)}}},
    });
    // (2, 0) comes before (3, 0) because one of its models reads Bayer data. The others follow by
    // falling denoise version; (2, 1) has only an RGB model, so it isn't moved up.
    EXPECT_EQ(keys(methods), (Keys {{2, 0}, {3, 0}, {2, 1}, {1, 0}, {0, 1}}));
    KXCoreMLDenoiseID denoise = kKXCoreMLDenoiseIDAny;
    KXCoreMLDeblurID deblur = kKXCoreMLDeblurIDNone;
    // Both arguments are read and written. The automatic choice takes the leading method, so it
    // gives 2 although a version 3 exists.
    KXCoreMLDenoise::resolveDenoise(methods, denoise, deblur);
    EXPECT_EQ(denoise, 2);
    EXPECT_EQ(deblur, 0);
    // Deblur 1 exists with 3 only through another denoise version: the deblur choice moves the denoise one.
    denoise = 3;
    deblur = kKXCoreMLDeblurIDAny;
    // (2, 1) and (0, 1) both offer deblurring; the one listed earlier wins.
    KXCoreMLDenoise::resolveDeblur(methods, denoise, deblur);
    EXPECT_EQ(denoise, 2);
    EXPECT_EQ(deblur, 1);
    // A deblur choice that the denoise version doesn't have goes.
    denoise = 3;
    deblur = 1;
    KXCoreMLDenoise::resolveDenoise(methods, denoise, deblur);
    EXPECT_EQ(deblur, 0);
    // Without models an automatic choice stays automatic, and the other one goes.
    denoise = kKXCoreMLDenoiseIDAny;
    deblur = 4;
    KXCoreMLDenoise::resolveDenoise({}, denoise, deblur);
    EXPECT_EQ(denoise, kKXCoreMLDenoiseIDAny);
    EXPECT_EQ(deblur, 0);
}

TEST(DenoiseMethods, ChooseTheModelOfThePatternElseTheRGBOne)
{
    const auto methods = methodsOf({
        {"bayer", {{"denoise", problem(2, "bayer")}}},
        {"rgb", {{"denoise", problem(2, "rgb", 0.25f)}}},
        {"xtransOnly", {{"denoise", problem(5, "rgb")}}},
        {"xtrans", {{"denoise", problem(5, "xtrans")}}},
    });
    KXCoreMLDenoise::ModelInfo info;
    ASSERT_OK(KXCoreMLDenoise::modelInfoFor(methods, 2, 0, kKXCFAPatternXTrans, info));
    EXPECT_EQ(info.modelID.toQString(), "rgb");
    // The tile size follows the model found, not the pattern asked for: this X-Trans request gets
    // the RGB model's 452. With the overlap on both sides that makes 452 + 2 * 30 = 512 pixels of
    // input.
    EXPECT_EQ(info.tileSize, 452);
    EXPECT_EQ(info.overlap, 30);
    EXPECT_FLOAT_EQ(info.detailWeight, 0.25f);
    ASSERT_OK(KXCoreMLDenoise::modelInfoFor(methods, 2, 0, kKXCFAPatternBayer, info));
    EXPECT_EQ(info.modelID.toQString(), "bayer");
    // An exact pattern match wins even though the RGB model of version 5 is listed first.
    ASSERT_OK(KXCoreMLDenoise::modelInfoFor(methods, 5, 0, kKXCFAPatternXTrans, info));
    EXPECT_EQ(info.modelID.toQString(), "xtrans");
    EXPECT_EQ(info.tileSize, 516);
    // A marker value: a failed lookup clears the model ID but leaves the tile size alone, so
    // callers must go by the status.
    info.tileSize = 7;
    EXPECT_EQ(KXCoreMLDenoise::modelInfoFor(methods, 9, 0, kKXCFAPatternRGB, info), kKXErrNotFound);
    EXPECT_TRUE(info.modelID.isEmpty());
    EXPECT_EQ(info.tileSize, 7);
}

TEST(DenoiseMethods, ComeFromTheRegisteredModels)
{
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir folder;
    const QByteArray manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array>
<key>problems</key><dict><key>denoise</key><dict><key>version</key><integer>41</integer>
<key>pattern</key><string>rgb</string><key>display_name</key><dict><key>en</key><string>Denoise</string></dict>
</dict></dict></dict></plist>)";
    // Registering needs the service started above. The model's 512 x 512 input matches an RGB tile
    // with its overlap.
    registerModelArchive(
        writeModelArchive(folder.path(), "Denoise.test.41", manifest, OnnxWriter::identity({{1}, {3}, {512}, {512}})));
    const auto methods = KXCoreMLDenoise::methods();
    // The service is shared, so other models may be registered too; the test looks for its own
    // version instead of comparing the whole list.
    const auto found = std::find_if(methods.begin(), methods.end(), [](const auto& m) { return m.denoiseID == 41; });
    ASSERT_NE(found, methods.end());
    EXPECT_EQ(found->models.at(0).modelID.toQString(), "Denoise.test.41");
    // Here the display name is a dictionary by language, not plain text, and the English entry is
    // picked.
    EXPECT_EQ(found->models.at(0).denoiseName.toQString(), "Denoise");
    KXCoreMLDenoiseID denoise = kKXCoreMLDenoiseIDAny;
    KXCoreMLDeblurID deblur = kKXCoreMLDeblurIDNone;
    KXCoreMLDenoise::resolveDenoise(denoise, deblur);
    // A higher version registered elsewhere may win the automatic choice, hence no exact match.
    EXPECT_GE(denoise, 41);
}

/*
 * Builds the list of denoise and deblur methods from model manifests, fits a user's choice to it
 * and picks the model for a sensor pattern. `methodsFromManifests` groups and orders the models;
 * the resolvers take the first method that fits, so that order decides what an automatic choice
 * becomes. Each resolver settles its own automatic choice first and then adapts the other one to
 * it. The overloads without a list build a new one from the inference service on each call.
 */
#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>

namespace {

// Ignores case; a null `a` equals nothing.
bool sameText(CFStringRef a, const char* b)
{
    return a
        && CFStringCompare(a, CFString::make(QString::fromUtf8(b)).get(), kCFCompareCaseInsensitive)
               == kCFCompareEqualTo;
}

/// The translated text under `key`, or nothing.
void readName(CFStringRef language, CFDictionaryRef problem, CFStringRef key, KXString& name)
{
    // Without a translation `name` keeps what it held.
    CFStringRef text = nullptr;
    if (KXCoreMLExtractTranslatedString(language, problem, key, text) && text)
        name = KXString(text);
}

// The result points into `methods`, so it is valid only while that vector lives unchanged.
template <class Match>
const KXCoreMLDenoiseMethod* firstWithRGBModel(const std::vector<KXCoreMLDenoiseMethod>& methods, Match match)
{
    for (const KXCoreMLDenoiseMethod& method : methods)
        if (match(method) && method.hasRGBModel())
            return &method;
    return nullptr;
}

} // namespace

bool KXCoreMLDenoiseMethod::hasRGBModel() const
{
    return std::any_of(models.begin(), models.end(), [](const auto& m) { return m.pattern == kKXCFAPatternRGB; });
}

bool KXCoreMLDenoiseMethod::hasMosaicModel() const
{
    return std::any_of(models.begin(), models.end(), [](const auto& m) { return m.pattern != kKXCFAPatternRGB; });
}

std::vector<KXCoreMLDenoiseMethod>
KXCoreMLDenoise::methodsFromManifests(const std::vector<std::pair<KXString, CFDictionaryRef>>& manifests,
                                      CFStringRef language)
{
    std::vector<KXCoreMLDenoiseMethod> list;
    for (const auto& [modelID, manifest] : manifests) {
        const CFDictionaryRef problems = manifest ? manifest->get<CFDictionaryRef>(CFSTR("problems")) : nullptr;
        if (!problems)
            continue;
        // Entry, IDs and flags start afresh for each manifest, so nothing carries over from the
        // model before.
        KXCoreMLDenoiseModelEntry entry;
        KXCoreMLDenoiseID denoiseID = kKXCoreMLDenoiseIDNone;
        KXCoreMLDeblurID deblurID = kKXCoreMLDeblurIDNone;
        bool valid = true;
        bool foreign = false;
        for (const auto& [key, value] : *problems) {
            // A value that is no dictionary becomes null, and the branches below skip it.
            const CFDictionaryRef problem = CFRead<CFDictionaryRef>(value.get()).value_or(nullptr);
            if (sameText(key.get(), "denoise")) {
                // A "denoise" problem without a pattern adds nothing, but the model can still
                // count through its "deblur" problem.
                if (!problem || !problem->contains(CFSTR("pattern")))
                    continue;
                // A pattern that is no text leaves the entry's as it was; text that names no pattern drops the model.
                if (const CFStringRef pattern = problem->get<CFStringRef>(CFSTR("pattern"))) {
                    if (sameText(pattern, "bayer"))
                        entry.pattern = kKXCFAPatternBayer;
                    else if (sameText(pattern, "xtrans"))
                        entry.pattern = kKXCFAPatternXTrans;
                    else if (sameText(pattern, "rgb"))
                        entry.pattern = kKXCFAPatternRGB;
                    else
                        valid = false;
                }
                denoiseID = problem->get<int32_t>(CFSTR("version"), denoiseID);
                readName(language, problem, CFSTR("display_name"), entry.denoiseName);
                entry.detailWeight = problem->get<float>(CFSTR("detail_weight"), entry.detailWeight);
            } else if (sameText(key.get(), "deblur")) {
                if (!problem)
                    continue;
                // Deblur sets no pattern: the entry keeps that of "denoise", or its default,
                // whichever problem comes first in the dictionary.
                deblurID = problem->get<int32_t>(CFSTR("version"), deblurID);
                readName(language, problem, CFSTR("display_name"), entry.deblurName);
            } else {
                // A single problem of another kind rules out the whole model, so the remaining
                // ones needn't be read.
                foreign = true;
                break;
            }
        }
        if (foreign || !valid || (denoiseID == kKXCoreMLDenoiseIDNone && deblurID == kKXCoreMLDeblurIDNone))
            continue;
        entry.modelID = modelID;
        // The pair of IDs identifies a method. A Bayer and an RGB model with the same pair become
        // one method with two entries.
        const auto same = std::find_if(list.begin(), list.end(), [&](const KXCoreMLDenoiseMethod& m) {
            return m.denoiseID == denoiseID && m.deblurID == deblurID;
        });
        if (same != list.end())
            same->models.push_back(entry);
        else
            list.push_back({denoiseID, deblurID, {entry}});
    }
    // Pairs (2,5), (3,4), (3,5) become (3,5), (3,4), (2,5). No two methods share a pair, so the
    // order is fully determined.
    std::sort(list.begin(), list.end(), [](const KXCoreMLDenoiseMethod& a, const KXCoreMLDenoiseMethod& b) {
        return a.denoiseID != b.denoiseID ? a.denoiseID > b.denoiseID : a.deblurID > b.deblurID;
    });
    // The partition must be stable to keep the version order inside both groups. An RGB-only
    // version 4 now follows a version 3 that has a Bayer model.
    std::stable_partition(list.begin(), list.end(), [](const KXCoreMLDenoiseMethod& m) { return m.hasMosaicModel(); });
    return list;
}

std::vector<KXCoreMLDenoiseMethod> KXCoreMLDenoise::methods()
{
    // The list below refers to dictionaries of these manifests, so they stay in scope until the
    // methods are built.
    const auto manifests = KXCoreMLInferenceService::sharedInstance().manifests();
    std::vector<std::pair<KXString, CFDictionaryRef>> list;
    list.reserve(manifests.size());
    for (const auto& [modelID, manifest] : manifests)
        list.emplace_back(modelID, manifest.toCFDictionary());
    return methodsFromManifests(list, CFString::make(KXLocaleGetDefaultLanguageCode()).get());
}

void KXCoreMLDenoise::resolveDenoise(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID& denoise,
                                     KXCoreMLDeblurID& deblur)
{
    // Only methods that don't deblur are candidates. If none has an RGB model, the choice stays
    // automatic.
    if (denoise == kKXCoreMLDenoiseIDAny) {
        if (const auto* best = firstWithRGBModel(methods, [](const KXCoreMLDenoiseMethod& m) {
                return m.denoiseID != kKXCoreMLDenoiseIDNone && m.deblurID == kKXCoreMLDeblurIDNone;
            }))
            denoise = best->denoiseID;
    }
    if (deblur == kKXCoreMLDeblurIDNone)
        return;
    // The wanted pair exists, so both choices stand.
    if (firstWithRGBModel(
            methods, [&](const KXCoreMLDenoiseMethod& m) { return m.denoiseID == denoise && m.deblurID == deblur; }))
        return;
    // Keeps the noise removal and gives way on the deblur. With (3,4) and (2,5) on offer, a wish
    // for (3,5) becomes (3,4).
    const auto* fit = firstWithRGBModel(methods, [&](const KXCoreMLDenoiseMethod& m) {
        return m.denoiseID == denoise && m.deblurID != kKXCoreMLDeblurIDNone;
    });
    deblur = fit ? fit->deblurID : kKXCoreMLDeblurIDNone;
}

void KXCoreMLDenoise::resolveDeblur(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID& denoise,
                                    KXCoreMLDeblurID& deblur)
{
    // Here the candidates are methods that deblur without removing noise.
    if (deblur == kKXCoreMLDeblurIDAny) {
        if (const auto* best = firstWithRGBModel(methods, [](const KXCoreMLDenoiseMethod& m) {
                return m.denoiseID == kKXCoreMLDenoiseIDNone && m.deblurID != kKXCoreMLDeblurIDNone;
            }))
            deblur = best->deblurID;
    }
    if (denoise == kKXCoreMLDenoiseIDNone)
        return;
    if (firstWithRGBModel(
            methods, [&](const KXCoreMLDenoiseMethod& m) { return m.denoiseID == denoise && m.deblurID == deblur; }))
        return;
    // Now the deblur is kept and the noise removal gives way: with (3,4) and (2,5) on offer, a
    // wish for (3,5) becomes (2,5).
    const auto* fit = firstWithRGBModel(methods, [&](const KXCoreMLDenoiseMethod& m) {
        return m.denoiseID != kKXCoreMLDenoiseIDNone && m.deblurID == deblur;
    });
    denoise = fit ? fit->denoiseID : kKXCoreMLDenoiseIDNone;
}

void KXCoreMLDenoise::resolveDenoise(KXCoreMLDenoiseID& denoise, KXCoreMLDeblurID& deblur)
{
    // The temporary list lives until the call returns, which is as long as the resolver's pointers
    // into it are used.
    resolveDenoise(methods(), denoise, deblur);
}

void KXCoreMLDenoise::resolveDeblur(KXCoreMLDenoiseID& denoise, KXCoreMLDeblurID& deblur)
{
    resolveDeblur(methods(), denoise, deblur);
}

int KXCoreMLDenoise::modelInfoFor(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID denoise,
                                  KXCoreMLDeblurID deblur, KXCFAImageInfoPattern pattern, ModelInfo& info)
{
    // Emptied first, because an empty ID after the loop is the sign that nothing fitted, even when
    // the caller reuses `info`.
    info.modelID = KXString();
    bool taken = false;
    KXCFAImageInfoPattern takenPattern = kKXCFAPatternRGB;
    for (const KXCoreMLDenoiseMethod& method : methods) {
        if (method.denoiseID != denoise || method.deblurID != deblur)
            continue;
        for (const KXCoreMLDenoiseModelEntry& entry : method.models) {
            // An exact pattern replaces whatever was taken, while RGB only fills a gap. For a
            // Bayer photo, the entries RGB then Bayer and Bayer then RGB both end with the Bayer
            // model. Among several entries of the exact pattern the last one wins.
            if (entry.pattern == pattern || (entry.pattern == kKXCFAPatternRGB && !taken)) {
                info.modelID = entry.modelID;
                info.detailWeight = entry.detailWeight;
                takenPattern = entry.pattern;
                taken = true;
            }
        }
    }
    if (info.modelID.isEmpty())
        return KX_LOGGED(kKXErrNotFound);
    // A tile reads 512 pixels a side (576 for X-Trans): 452 is a multiple of the Bayer period, 516 and 30 of the
    // X-Trans period.
    info.overlap = 30;
    // The chosen model's pattern counts, not the photo's: an X-Trans photo that falls back to an
    // RGB model gets 452, and 452 + 2 * 30 = 512.
    info.tileSize = takenPattern == kKXCFAPatternXTrans ? 516 : 452;
    return kKXNoError;
}

/*
 * Fills the masked hole from the smallest pyramid level to the largest by alternating a search for
 * matching patches with a vote on the new pixels. `build_pyramid` has to come first, since
 * `run_levels` only walks the levels it left. The two fields are members and carry the matches
 * from one level to the next, while the target image is passed along by value. On its last
 * iteration every level but the finest votes into an image of the next finer size, so the next
 * level starts with a target that already fits it.
 */
#include "Common/PatchMatch/Inpainting.h"

#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/PatchMatch/PatchMatchDevice.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFURL.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <iostream>

namespace {

/// Ends the progress stage however the level loop ends.
struct ProgressStage {
    ProgressStage(__KXProgress* progress, int64_t steps)
        : progress(progress)
    {
        KXProgressDoProgressBeginStage(progress, 0, {}, steps);
    }
    ~ProgressStage() { KXProgressDoProgressEndStage(progress); }
    __KXProgress* progress;
};

/// The EM iterations at a level of the pyramid (0 the finest).
int emIterations(int level)
{
    // Levels 0, 1, 2 and 3 take 1, 3, 5 and 7 iterations, so most of the work falls on the small
    // images.
    return 2 * level + 1;
}

void say(bool verbose, const std::string& text)
{
    if (verbose)
        std::cerr << text << std::endl;
}

/// OpenCV's windows, which only the debugging view of the levels opens. Their library (and the window system it
/// brings) is loaded the first time they are asked for, not with every program that links this one.
struct Windows {
    using Show = void (*)(const std::string&, const cv::_InputArray&);
    using WaitKey = int (*)(int);
    // Both pointers are null or both are set; `show` and `waitForKey` do nothing when they are
    // null.
    Show show = nullptr;
    WaitKey waitKey = nullptr;

    static const Windows& shared()
    {
        // Loaded once, on first use. A failure is kept too: it is logged a single time and loading
        // isn't tried again.
        static const Windows loaded = [] {
            Windows windows;
            void* library = nullptr;
            void* show = nullptr;
            void* waitKey = nullptr;
            // cv::imshow(const cv::String&, cv::InputArray) and cv::waitKey(int).
            if (KXProcessLoadDylib(CFURL::fromPath(KX_OPENCV_HIGHGUI_LIBRARY).get(), &library) != kKXNoError
                || KXProcessGetDylibFunctionPointForName(
                       library,
                       "_ZN2cv6imshowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayE", &show)
                       != kKXNoError
                || KXProcessGetDylibFunctionPointForName(library, "_ZN2cv7waitKeyEi", &waitKey) != kKXNoError) {
                KXLogUTF8("Inpainting> the levels can't be shown: no windows of OpenCV");
                return windows;
            }
            // Assigned only after both lookups have succeeded. The library is left loaded because
            // these pointers lead into it.
            windows.show = reinterpret_cast<Show>(show);
            windows.waitKey = reinterpret_cast<WaitKey>(waitKey);
            return windows;
        }();
        return loaded;
    }
};

void show(const char* window, const cv::Mat& image, cv::Size size)
{
    if (const Windows::Show open = Windows::shared().show) {
        cv::Mat shown;
        // Brings every level to the size the caller gives, so that coarse levels can be compared
        // with the full image.
        cv::resize(image, shown, size, 0, 0, cv::INTER_LINEAR);
        open(window, shown);
    }
}

void waitForKey()
{
    // For cv::waitKey, 0 means waiting without a time limit, so the run stands still until a key
    // is pressed.
    if (const Windows::WaitKey wait = Windows::shared().waitKey)
        wait(0);
}

/// Filled once, by the first pyramid built or the first reader; runs are serialised by the caller.
std::vector<float>& similarityTable()
{
    static std::vector<float> table;
    return table;
}

} // namespace

Inpainting::Inpainting(cv::Mat image, cv::Mat mask, const PatchDistanceMetric* metric)
    : initial(std::move(image), std::move(mask))
    , metric(metric)
{
}

int Inpainting::build_pyramid()
{
    pyramid.clear();
    pyramid.push_back(initial);
    // Level 0 keeps its pixels in its matrices; the passes that read it upload it when they need it.
    const int r = metric->patch_size;
    // Halving goes on while both sides are larger than the patch radius, so the last level may be
    // at or below it. With a radius of 7, 128x64 gives 64x32, 32x16, 16x8 and 8x4, where the
    // height ends it: five levels. An image that small from the start yields one level.
    while (pyramid.back().height() > r && pyramid.back().width() > r) {
        MaskedImage next;
        KX_TRY(pyramid.back().downsample_gpu(next));
        pyramid.push_back(std::move(next));
    }
    if (similarityTable().empty())
        init_similarity_table();
    // Level 0 is exempt because its pixels are uploaded on demand; the coarser ones must have come
    // out of `downsample_gpu` with both device images.
    for (size_t level = 1; level < pyramid.size(); ++level)
        KX_REQUIRE(pyramid[level].device_image && pyramid[level].device_mask, kKXErrBadData);
    return kKXNoError;
}

void init_similarity_table()
{
    constexpr float kBase[] = {1.0f, 0.99f, 0.96f, 0.83f, 0.38f, 0.11f, 0.02f, 0.005f, 0.0006f, 0.0001f, 0.0f};
    constexpr int kCount = int(std::size(kBase));
    std::vector<float> values(65536);
    for (int i = 0; i < 65536; ++i) {
        // Scales the distance to 0 up to just under 100, so the entries of `kBase` lie one percent
        // of the range apart and values between them are interpolated. Distance 983 gives t of
        // about 1.5, halfway between 0.99 and 0.96, so a weight of about 0.975.
        const float t = float(i) / 65536.f * 100.f;
        const int j = int(t);
        // `j` reaches 99 but `kBase` has 11 entries; beyond its end the weight is 0.
        const float a = j < kCount ? kBase[j] : 0.f;
        const float c = j + 1 < kCount ? kBase[j + 1] : 0.f;
        values[size_t(i)] = a + (t - float(j)) * (c - a);
    }
    similarityTable() = std::move(values);
}

const std::vector<float>& patchMatchSimilarityTable()
{
    if (similarityTable().empty())
        init_similarity_table();
    return similarityTable();
}

int Inpainting::inpaint(__KXProgress* progressObject, __KXImage* reference, bool reconstructOnDevice, __KXImage** out,
                        bool verbose, bool visualize, uint32_t seed)
{
    *out = nullptr;
    cv::Mat result;
    // The picture in `result` isn't handed on: both reconstructions get only the reference and
    // `out`, and otherwise rely on the members this call leaves behind. If it fails, `out` stays
    // null.
    KX_TRY(run_levels(progressObject, result, verbose, visualize, seed));
    if (reconstructOnDevice)
        KX_TRY(_reconstruct_reference_gpu(reference, out));
    else
        KX_TRY(_reconstruct_reference_copy(reference, out));
    return kKXNoError;
}

int Inpainting::run_levels(__KXProgress* progressObject, cv::Mat& result, bool verbose, bool visualize, uint32_t seed)
{
    std::srand(seed);
    const int levels = int(pyramid.size());
    // One step for each iteration of each level, matching the updates in `_em_iterations_gpu`.
    // Three levels make 5 + 3 + 1 = 9.
    int64_t steps = 0;
    for (int level = 0; level < levels; ++level)
        steps += emIterations(level);
    // Needs a name: an unnamed temporary would be destroyed at once and end the stage before the
    // first level.
    const ProgressStage stage(progressObject, steps);
    progress = progressObject;
    progress_count = 0;

    MaskedImage target;
    for (int level = levels - 1; level >= 0; --level) {
        say(verbose, "Inpainting level: " + std::to_string(level));
        const MaskedImage source = pyramid[size_t(level)];
        if (level == levels - 1) {
            // The coarsest level has no earlier result, so the target starts as a copy of the
            // source and both fields start at random. The copy must be deep, or resetting the
            // target's mask could change the mask in the pyramid, as cv::Mat copies share their
            // pixels.
            KX_TRY(source.deep_copy(target));
            KX_TRY(target.reset_mask());
            KX_TRY(source2target.init_random(source, target, metric, max_retry));
            KX_TRY(target2source.init_random(target, source, metric, max_retry));
        } else {
            // The coarse fields are set aside first, because `init_from` fills the very members it
            // would otherwise be reading from.
            const NearestNeighborField coarseSource2Target = source2target;
            const NearestNeighborField coarseTarget2Source = target2source;
            KX_TRY(source2target.init_from(source, target, metric, coarseSource2Target, max_retry));
            KX_TRY(target2source.init_from(target, source, metric, coarseTarget2Source, max_retry));
        }
        say(verbose, "Initialization done.");
        if (visualize) {
            show("Source", source.image, initial.image.size());
            show("Target", target.image, initial.image.size());
            waitForKey();
        }
        // A separate image, since `target` is still being read through a const reference during
        // the call.
        MaskedImage next;
        KX_TRY(_em_iterations_gpu(source, target, level, verbose, next));
        target = std::move(next);
    }
    result = target.image;
    return kKXNoError;
}

int Inpainting::_em_iterations_gpu(const MaskedImage& source, const MaskedImage& initialTarget, int level, bool verbose,
                                   MaskedImage& result)
{
    // Twice the level's number of iterations and one more: a hole in a periodic texture needs them for the known
    // border to pull a fill that a coarser level left a fraction of a period out of step back into step.
    const int iterations = emIterations(level);
    // Search passes grow with the level up to a cap: 1 at level 0, 4 at level 3, and 7 from level
    // 6 on.
    const int passes = std::min(level + 1, 7);
    MaskedImage target = initialTarget;
    MaskedImage newTarget;
    for (int i = 0; i < iterations; ++i) {
        if (i > 0) {
            // The target is one end of both fields, so both must move to the image rebuilt in the
            // previous iteration; otherwise the search would go on matching the old one. On the
            // first iteration the initialisation in `run_levels` has already set them.
            source2target.target = newTarget;
            target2source.source = newTarget;
            target = newTarget;
        }
        if (progress)
            KXProgressDoProgressUpdateStage(progress, ++progress_count);
        say(verbose, "EM Iteration: " + std::to_string(i));
        KX_TRY(_set_identity_gpu(source));
        say(verbose, "  NNF minimization started.");
        KX_TRY(source2target.minimize_gpu_impl(passes));
        KX_TRY(target2source.minimize_gpu_impl(passes));
        say(verbose, "  NNF minimization finished.");

        // True once per level, on its last iteration, and never at level 0, which has no finer
        // level. Level 2 runs iterations 0 to 3 at its own size, and iteration 4 votes at the size
        // of level 1.
        const bool upscaled = level >= 1 && i == iterations - 1;
        MaskedImage newSource;
        if (upscaled) {
            newSource = pyramid[size_t(level - 1)];
            KX_TRY(target.upsample_gpu(newSource.width(), newSource.height(), newTarget));
            // The enlarged target takes the finer level's global mask, which has its new size.
            newTarget.global_mask = newSource.global_mask;
        } else {
            newSource = pyramid[size_t(level)];
            // A deep copy, because the fields still refer to the pixels of `target` while the
            // votes are turned into the new image.
            KX_TRY(target.deep_copy(newTarget));
        }

        KXGPUContext* context = nullptr;
        KX_TRY(getPatchMatchContext(context));
        // Made anew in every iteration at the size of the new target, so no votes carry over from
        // the one before.
        const cv::Mat vote = patchMatchVoteMatrix(newTarget.image.size(), 4);
        std::shared_ptr<KXGPUImage> voteDevice;
        KX_TRY(createPatchMatchImageFromMat(context, vote, voteDevice));
        const std::vector<float>& table = patchMatchSimilarityTable();
        // Both expectation steps vote into the same `voteDevice`, with 1 or 0 telling the
        // direction of the field. The maximization step must follow both, since it builds the new
        // target from their joint votes.
        KX_TRY(_expectation_step_gpu(source2target, 1, vote, voteDevice, newSource, upscaled, table));
        say(verbose, "  Expectation source to target finished.");
        KX_TRY(_expectation_step_gpu(target2source, 0, vote, voteDevice, newSource, upscaled, table));
        say(verbose, "  Expectation target to source finished.");
        KX_TRY(_maximization_step_gpu(newTarget, vote, voteDevice));
        say(verbose, "  Minimization step finished.");
    }
    result = newTarget;
    return kKXNoError;
}

// Runs a kernel over the source mask and both fields before each search, so the search starts from
// the fields it leaves.
int Inpainting::_set_identity_gpu(const MaskedImage& source)
{
    KXGPUContext* context = nullptr;
    KX_TRY(getPatchMatchContext(context));
    std::shared_ptr<KXGPUImage> mask, forward, backward;
    KX_TRY(ensurePatchMatchImage(context, source.mask, source.device_mask, mask));
    KX_TRY(ensurePatchMatchImage(context, source2target.field, source2target.device_field, forward));
    KX_TRY(ensurePatchMatchImage(context, target2source.field, target2source.device_field, backward));
    KX_TRY(dispatchPatchMatchStorageImagePass(context, "PatchMatch set_identity",
                                              patchMatchKernel(PatchMatchKernel::SetIdentity),
                                              {mask, forward, backward}, source.image.size(), kPatchMatchGroupSize));
    // Stores the device images the kernel worked on, so that the following passes use them even if
    // they were first created here.
    source2target.device_field = forward;
    target2source.device_field = backward;
    return kKXNoError;
}

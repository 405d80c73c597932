/*
 * Fills the hole of an image by giving its pixels shifts to copy from, then blending the copy in.
 * A run cuts a window around the hole, reduces it, finds the dominant shifts in a
 * nearest-neighbour field of the reduced guide and solves a coarse label map with them. That map
 * is scaled to the window, refined, turned into a montage of the target and passed to a Poisson
 * blend. The guide decides the shifts, the target supplies the pixels. A label list and its map
 * belong together, so the stages that make both hand them over as a pair, after their last step
 * that can fail or be cancelled.
 */
#include "Common/StructureShift/KXStructureShiftPipeline.h"

#include "Common/StructureShift/KXStructureShiftImageUtils.h"
#include "Common/StructureShift/KXStructureShiftLabelMaps.h"
#include "Common/StructureShift/KXStructureShiftLabelSolve.h"
#include "Common/StructureShift/KXStructureShiftNNF.h"
#include "Common/StructureShift/KXStructureShiftOffsetStatistics.h"
#include "Common/StructureShift/KXStructureShiftSamples.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsMaxPoolResize.h"
#include "Platform/Effects/KXEffectsPoissonBlend.h"
#include "Platform/Effects/KXEffectsShift.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

// The default end is evaluated anew at each call, so with one argument the time runs up to the
// call itself. Dividing nanoseconds keeps the fraction: 1,500,000 ns give 1.5.
double millisecondsSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1000000.0;
}

/// Cancels end a stage without a log entry; every other failure is logged where it is passed on.
#define SS_CANCEL_POINT(progress)                                                                                      \
    do {                                                                                                               \
        if (KXStructureShiftCheckCancel(progress) != kKXNoError)                                                       \
            return kKXErrCancelled;                                                                                    \
    } while (false)

/// The value rounded up, when an int can hold it: the conversion of anything outside that range (or of a NaN) is
/// undefined.
bool ceilToInt(float value, int& result)
{
    // The upper bound is 2^31, which a float holds exactly; the largest int would itself round up
    // to it, hence the strict comparison. Both comparisons are false for a NaN, so the negated
    // test refuses it too. On refusal `result` keeps its old value.
    const float up = std::ceil(value);
    if (!(up >= -2147483648.0f && up < 2147483648.0f))
        return false;
    result = int(up);
    return true;
}

/// The search region's edges, found in 64 bits: a margin that an int holds can still carry the hole's edge past one.
struct SearchRegion {
    // Right and bottom are one past the last pixel, so a side is a plain difference.
    int64_t left, top, right, bottom;
    int64_t width() const { return right - left; }
    int64_t height() const { return bottom - top; }
};

/// The margins of `contextScale` around the hole and the region they make within the image; false when a margin has
/// no int.
bool findSearchRegion(_KXRect image, _KXRect hole, float contextScale, int& marginX, int& marginY, SearchRegion& region)
{
    // The growth is split between the two sides. With a scale of 3 and a hole 100 wide, f is 1 and
    // each margin 100, a region 300 wide before the image cuts it.
    const float f = (contextScale - 1.0f) * 0.5f;
    // marginX may already be written when marginY is refused, so callers pass locals and use them
    // only after true.
    if (!ceilToInt(float(hole.width) * f, marginX) || !ceilToInt(float(hole.height) * f, marginY))
        return false;
    // Each edge is clamped to the image on its own: a hole at x = 30 with a margin of 100 starts
    // its region at the image's left edge and loses nothing on the right. The sums are widened
    // before they are added, not after.
    region.left = std::max<int64_t>(image.x, int64_t(hole.x) - marginX);
    region.right = std::min(int64_t(image.x) + image.width, int64_t(hole.x) + hole.width + marginX);
    region.top = std::max<int64_t>(image.y, int64_t(hole.y) - marginY);
    region.bottom = std::min(int64_t(image.y) + image.height, int64_t(hole.y) + hole.height + marginY);
    return true;
}

} // namespace

// Without a progress object there is nothing to ask, and the work runs to its end.
int KXStructureShiftCheckCancel(__KXProgress* progress)
{
    return progress && KXProgressGetCancel(progress) ? kKXErrCancelled : kKXNoError;
}

// The three output structures are filled before the formats are checked, so after a failure they
// may hold values that must not be used.
int KXStructureShiftValidateInputs(__KXImage* guide, __KXImage* target, __KXImage* mask, KXImageCreateParams* guideOut,
                                   KXImageCreateParams* targetOut, KXImageCreateParams* maskOut)
{
    KX_REQUIRE(guide && target && mask && guideOut && targetOut && maskOut, kKXErrBadParam);
    KX_TRY(KXImageGetCreateParams(guide, guideOut));
    KX_TRY(KXImageGetCreateParams(target, targetOut));
    KX_TRY(KXImageGetCreateParams(mask, maskOut));
    // Samples of one or two bytes pass; 32-bit float images are refused here.
    const auto bytesOk = [](__KXImage* image) {
        const int bytes = KXImageGetPlaneBytes(image);
        return bytes == 1 || bytes == 2;
    };
    KX_REQUIRE(KXStructureShiftIsColorImageFormat(*guideOut) && KXStructureShiftIsColorImageFormat(*targetOut),
               kKXErrBadParam);
    KX_REQUIRE(bytesOk(guide) && bytesOk(target) && bytesOk(mask), kKXErrBadParam);
    KX_REQUIRE((maskOut->depth == 8 || maskOut->depth == 16) && maskOut->planes >= 1, kKXErrBadParam);
    // A shift found in the guide is applied at the same coordinates of the target, so these two
    // must coincide. The mask needs only to be non-empty: KXStructureShiftRunPipeline intersects
    // it with the target.
    KX_REQUIRE(guideOut->bounds == targetOut->bounds, kKXErrBadParam);
    KX_REQUIRE(targetOut->bounds.width >= 1 && targetOut->bounds.height >= 1 && maskOut->bounds.width >= 1
                   && maskOut->bounds.height >= 1,
               kKXErrBadParam);
    return kKXNoError;
}

// The window to work in: at least as large as the hole, its context and the working size, and
// never larger than the image. Without cropping, or with a hole that misses the image, it is the
// whole image.
_KXRect KXStructureShiftCalculateProcessingBounds(_KXRect imageBounds, _KXRect holeBounds,
                                                  const KXStructureShiftPipelineParams& params)
{
    if (!params.cropToBounds)
        return imageBounds;
    const _KXRect hole = KXRectIntersect(imageBounds, holeBounds);
    if (KXRectEmpty(hole))
        return imageBounds;
    // The working sides are turned to the image's orientation; a square image counts as landscape.
    const bool portrait = imageBounds.width < imageBounds.height;
    const int minimumWidth = portrait ? params.workingShortSide : params.workingLongSide;
    const int minimumHeight = portrait ? params.workingLongSide : params.workingShortSide;
    // A grown side that no int holds ends at the image's side, or at nothing when it is negative: a scale that is no
    // number grows both sides to the image's, so the window is the image.
    auto side = [&](int holeSide, int imageSide, int minimum) {
        // For a hole side of 100, a scale of 3, a minimum of 512 and an image side of 1000, the
        // grown side is 300 and the window gets 512.
        const double grown = std::ceil(double(params.contextScale) * holeSide);
        const int context = grown < imageSide ? int(std::max(grown, 0.0)) : imageSide;
        return std::min(imageSide, std::max({holeSide, context, minimum}));
    };
    const int width = side(hole.width, imageBounds.width, minimumWidth);
    const int height = side(hole.height, imageBounds.height, minimumHeight);
    // The start is clamped before it becomes an int: half a window before a hole at the int limit is past it.
    auto place = [](int holeStart, int holeSide, int imageStart, int imageSide, int windowSide) {
        // Centres the window on the hole, then moves it inside the image. A hole 100 wide at x =
        // 700 with a window of 512 would start at 494, but in an image 1000 wide at 0 the last
        // start that fits is 488. The window still covers the hole, which was cut to the image and
        // is no wider than the window.
        const double start = std::floor(holeStart + (holeSide - windowSide) * 0.5);
        if (start > imageStart + imageSide - windowSide)
            return imageStart + imageSide - windowSide;
        return int(std::max(start, double(imageStart)));
    };
    return {place(hole.x, hole.width, imageBounds.x, imageBounds.width, width),
            place(hole.y, hole.height, imageBounds.y, imageBounds.height, height), width, height};
}

int KXStructureShiftDownscaleInputs(__KXImage* image, __KXImage* holeMask, const KXStructureShiftPipelineParams& params,
                                    KXImagePtr& smallImage, KXImagePtr& smallMask)
{
    const _KXRect b = KXImageGetBounds(image);
    // One factor serves both axes, and the 1 keeps small images from being enlarged. An image of
    // 2000 x 1000 with working sides of 1000 and 600 has the ratios 0.5 and 0.6, so it becomes
    // 1000 x 500.
    const float scale = std::min({float(params.workingLongSide) / float(std::max(b.width, b.height)),
                                  float(params.workingShortSide) / float(std::min(b.width, b.height)), 1.0f});
    // The sizes are bounded in double before they become ints: a patch size at the int limit has no int one more, and
    // a negative working side can scale a side past any.
    auto reduced = [&](int side) {
        // At least patchSize + 1 pixels leave two patch positions along a side, unless the source
        // side is shorter, which then stays as it is. With patches of 8, a side of 20 at a scale
        // of 0.25 becomes 9 instead of 5, and a side of 6 stays 6. The axes can therefore shrink
        // by different ratios, and the refinement derives a scale for each.
        const double least = double(params.patchSize) + 1.0;
        return int(std::min(std::max(least, double(std::round(float(side) * scale))), double(side)));
    };
    const int width = reduced(b.width);
    const int height = reduced(b.height);
    KXImageCreateParams imageParams, maskParams;
    KX_TRY(KXImageGetCreateParams(image, &imageParams));
    KX_TRY(KXImageGetCreateParams(holeMask, &maskParams));
    // Both reduced images start at 0, 0 whatever the origin of the source. Shifts are differences
    // of positions, so the lost origin does not matter to them.
    imageParams.bounds = maskParams.bounds = {0, 0, width, height};
    imageParams.dataSourceType = maskParams.dataSourceType = kKXImageDataSourceMemory;
    KXImagePtr reducedImage, reducedMask;
    KX_TRY(KXImageCreateWithParams3(imageParams, reducedImage.out()));
    KX_TRY(KXImageCreateWithParams3(maskParams, reducedMask.out()));
    KX_TRY(KXImageBlit(image, b, reducedImage, reducedImage->bounds(), kKXBlitModeBilinear));
    // Max pooling keeps the largest mask sample of a block, so a hole thinner than one reduced
    // pixel survives, where the bilinear filter used for the image could fade it.
    KX_TRY(KXEffectsMaxPoolResize(holeMask, reducedMask));
    // Handed over only now, so a failure above leaves the caller's images as they were.
    smallImage = std::move(reducedImage);
    smallMask = std::move(reducedMask);
    return kKXNoError;
}

// The margins around the hole and the least length of a shift, as the uncropped coarse stage finds
// them. `cropToBounds` plays no part here.
int KXStructureShiftComputeSearchRadius(_KXRect imageBounds, _KXRect holeBounds,
                                        const KXStructureShiftPipelineParams& params, int& marginX, int& marginY,
                                        int& radius)
{
    int x = 0, y = 0, shortest = 0;
    SearchRegion region;
    // The longer side of the region sets the radius: for a region of 300 x 200 and a fraction of
    // 0.125, 37.5 is rounded up to 38. The outputs are written after both checks, so a refusal
    // changes none of them.
    KX_REQUIRE(findSearchRegion(imageBounds, holeBounds, params.contextScale, x, y, region)
                   && ceilToInt(float(std::max(region.width(), region.height())) * params.minOffsetFraction, shortest),
               kKXErrBadParam);
    marginX = x;
    marginY = y;
    radius = shortest;
    return kKXNoError;
}

bool KXStructureShiftIsValidSolveMode(int mode)
{
    // Modes 0 and 1 pass. A negative mode becomes a large unsigned number and fails the same
    // comparison: -1 turns into 4294967295.
    return uint32_t(mode) <= 1u;
}

int KXStructureShiftNumberLabels(KXStructureShiftLabelList& labels)
{
    // Makes each label's index its position again, which is needed once labels have been dropped
    // from a list.
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i].index = int32_t(i);
    return int(labels.size());
}

bool KXStructureShiftIsValidSolveRequest(__KXImage* image, __KXImage* holeMask, const KXStructureShiftLabelList& labels,
                                         int mode, int passes)
{
    // Exactly one label must be the zero shift, which leaves a pixel at its own place.
    // KXStructureShiftComputeCoarseLabels ensures it by removing zero shifts from the found
    // offsets and then appending one.
    const auto identities
        = std::count_if(labels.begin(), labels.end(), [](const auto& l) { return l.dx == 0 && l.dy == 0; });
    return KXStructureShiftIsValidImageAndMask(image, holeMask) && !labels.empty()
        && KXStructureShiftIsValidSolveMode(mode) && passes >= 0 && identities == 1;
}

// Solves into a map of its own and moves it out after the last cancel check, so `labelMap` is
// unchanged by a refused, failed or cancelled solve.
int KXStructureShiftSolveLabelMap(__KXImage* image, __KXImage* holeMask, const KXStructureShiftLabelList& labels,
                                  int mode, int passes, __KXProgress* progress, KXImagePtr& labelMap)
{
    KX_REQUIRE(KXStructureShiftIsValidSolveRequest(image, holeMask, labels, mode, passes), kKXErrBadParam);
    KXImagePtr map;
    KX_TRY(KXStructureShiftCreateLabelMap(image, int(labels.size()), map));
    SS_CANCEL_POINT(progress);
    KX_TRY(KXStructureShiftSolveDenseLabels(image, holeMask, &labels, uint32_t(mode), passes, progress, map));
    SS_CANCEL_POINT(progress);
    labelMap = std::move(map);
    return kKXNoError;
}

// `durations` is null or has room for three values in milliseconds: the field, the statistics, the
// solve. The first two are not written for an image smaller than a patch, so the caller sets them
// beforehand.
int KXStructureShiftComputeCoarseLabels(__KXImage* image, __KXImage* holeMask,
                                        const KXStructureShiftPipelineParams& params, __KXProgress* progress,
                                        KXStructureShiftLabelList& labels, KXImagePtr& labelMap, double* durations)
{
    KX_REQUIRE(KXStructureShiftValidateParams(params) && KXStructureShiftIsValidImageAndMask(image, holeMask),
               kKXErrBadParam);
    SS_CANCEL_POINT(progress);
    const _KXRect b = KXImageGetBounds(image);
    _KXRect hole;
    KX_TRY(KXEffectsFindMaskBounds(holeMask, &hole));
    // An empty hole is an error here; KXStructureShiftRunPipeline returns a copy of the target
    // before it gets this far.
    KX_REQUIRE(!KXRectEmpty(hole), kKXErrBadParam);

    // With cropping on, the image is already the window around the hole, so all of it is searched.
    // Otherwise the search keeps to the margins around the hole.
    _KXRect region = b;
    int side = std::max(b.width, b.height);
    // A scale or fraction so large that a margin or the minimum offset has no int is an invalid parameter.
    if (!params.cropToBounds) {
        int marginX = 0, marginY = 0;
        SearchRegion edges;
        KX_REQUIRE(findSearchRegion(b, hole, params.contextScale, marginX, marginY, edges), kKXErrBadParam);
        // The hole lies inside the image and the margins are not negative, so every edge is one of the image's.
        region = KXRectMakeWithBounds(int(edges.left), int(edges.top), int(edges.right), int(edges.bottom));
        side = std::max(region.width, region.height);
    }
    // Patches a few pixels apart overlap and look alike, so without a minimum distance the field
    // would fill with tiny shifts that say nothing about the texture. A side of 400 and a fraction
    // of 0.0625 require 25 pixels.
    int minimumOffset = 0;
    KX_REQUIRE(ceilToInt(float(side) * params.minOffsetFraction, minimumOffset), kKXErrBadParam);

    KXImagePtr field;
    // The field has the image's bounds even where the searched region is smaller, because the
    // statistics demand equal bounds of field and mask. Two 16-bit planes hold the biased offsets:
    // (-5, 12) is stored as 32763, 32780.
    KX_TRY(KXImageCreateWithParams2(b, 16, 2, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, field.out()));
    auto mark = Clock::now();
    KXStructureShiftOffsetStatistics statistics;
    // An image smaller than a patch has no patch position. The search is skipped, the statistics
    // stay empty, and the solve below runs with the zero shift as its only label.
    if (b.width >= params.patchSize && b.height >= params.patchSize) {
        KX_TRY(KXStructureShiftBuildNNF(image, region, params.patchSize, minimumOffset, progress, field));
        SS_CANCEL_POINT(progress);
        if (durations)
            durations[0] = millisecondsSince(mark);
        mark = Clock::now();
        // The statistics accept a patch size of 8 only; with any other, this call ends the stage
        // with kKXErrBadParam.
        KX_TRY(KXStructureShiftComputeOffsetStatistics(field, holeMask, params.patchSize, params.histogramRadius,
                                                       params.histogramSigma, params.peakSpacing, params.maxOffsets,
                                                       statistics));
        SS_CANCEL_POINT(progress);
        if (durations)
            durations[1] = millisecondsSince(mark);
        mark = Clock::now();
    }

    KXStructureShiftLabelList list;
    // A zero offset among the peaks would be a second identity, and
    // KXStructureShiftIsValidSolveRequest would refuse the list.
    for (const KXStructureShiftLabel& offset : statistics.offsets)
        if (offset.dx != 0 || offset.dy != 0)
            list.push_back(offset);
    // Numbering follows the filter so that no gaps remain, and the identity comes after it with
    // index -1. If the middle one of three offsets is dropped, the others get 0 and 1 and the
    // identity stands at position 2.
    KXStructureShiftNumberLabels(list);
    list.push_back({0, 0, 0.0f, -1});

    KXImagePtr map;
    KX_TRY(KXStructureShiftSolveLabelMap(image, holeMask, list, params.coarseSolveMode, params.coarsePasses, progress,
                                         map));
    if (durations)
        durations[2] = millisecondsSince(mark);
    labels = std::move(list);
    labelMap = std::move(map);
    return kKXNoError;
}

// Runs the reduction and the coarse stage with default parameters, without progress or timing. The
// shifts are in pixels of the reduced image, not of `image`, in the order of the label list, with
// the zero shift last.
int KXStructureShiftBuildCoarseLabelMap(__KXImage* image, __KXImage* holeMask, std::vector<_KXPoint>& shifts,
                                        KXImagePtr& labelMap)
{
    const KXStructureShiftPipelineParams params;
    KX_REQUIRE(KXStructureShiftIsValidImageAndMask(image, holeMask), kKXErrBadParam);
    KXImagePtr smallImage, smallMask, map;
    KX_TRY(KXStructureShiftDownscaleInputs(image, holeMask, params, smallImage, smallMask));
    KXStructureShiftLabelList labels;
    KX_TRY(KXStructureShiftComputeCoarseLabels(smallImage, smallMask, params, nullptr, labels, map, nullptr));
    std::vector<_KXPoint> points;
    for (const KXStructureShiftLabel& label : labels)
        points.push_back(KXPointMake(label.dx, label.dy));
    shifts = std::move(points);
    labelMap = std::move(map);
    return kKXNoError;
}

// Turns each coarse shift into five at full size: the scaled one and its neighbours one step left,
// right, up and down. `remap` leads from a coarse label to its scaled one, and `candidates`,
// indexed by full-size label, holds the five choices.
int KXStructureShiftExpandLabels(const KXStructureShiftLabelList& coarseLabels, float scaleX, float scaleY, int stepX,
                                 int stepY, KXStructureShiftLabelList& fullLabels, std::vector<int>& remap,
                                 std::vector<KXStructureShiftCandidates>& candidates)
{
    fullLabels.clear();
    remap.assign(coarseLabels.size(), -1);
    // The sets are collected by coarse label first, because the number of full-size labels is
    // known only when the loop has ended.
    std::vector<KXStructureShiftCandidates> local(coarseLabels.size());
    for (size_t k = 0; k < coarseLabels.size(); ++k) {
        const KXStructureShiftLabel& coarse = coarseLabels[k];
        // Halves round away from zero: a dx of 10 at a scale of 4 gives 40, and with a step of 2
        // also 38 and 42; a dx of -3 at 2.5 gives -8.
        const int dx = int(std::round(float(coarse.dx) * scaleX)), dy = int(std::round(float(coarse.dy) * scaleY));
        const KXStructureShiftLabel five[5] = {{dx, dy, coarse.weight, coarse.index},
                                               {dx - stepX, dy, 0.0f, -1},
                                               {dx + stepX, dy, 0.0f, -1},
                                               {dx, dy - stepY, 0.0f, -1},
                                               {dx, dy + stepY, 0.0f, -1}};
        for (int c = 0; c < 5; ++c)
            local[k].labels[c] = KXStructureShiftInternLabel(five[c], fullLabels);
        remap[k] = local[k].labels[0];
    }
    // The limit keeps every label number within 16 bits.
    KX_REQUIRE(!fullLabels.empty() && fullLabels.size() <= 65535, kKXErrBadParam);
    candidates.assign(fullLabels.size(), KXStructureShiftCandidates {});
    // Labels that occur only as a neighbour keep a default set. Should two coarse labels meet in
    // one scaled shift, the later set replaces the earlier, with the same five shifts, since they
    // depend on the centre and the steps alone.
    for (size_t k = 0; k < coarseLabels.size(); ++k)
        if (remap[k] >= 0)
            candidates[size_t(remap[k])] = local[k];
    return kKXNoError;
}

int KXStructureShiftDispatchRefine(__KXImage* guide, __KXImage* holeMask, __KXImage* initialLabelMap,
                                   KXStructureShiftLabelList& fullLabels,
                                   std::vector<KXStructureShiftCandidates>& candidates, std::vector<uint8_t>& band,
                                   int mode, int passes, __KXProgress* progress, __KXImage* labelMap)
{
    const int status = KXStructureShiftSolveCandidateLabels(guide, holeMask, initialLabelMap, &fullLabels, &candidates,
                                                            &band, uint32_t(mode), passes, progress, labelMap);
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

// Carries a coarse solution over to the guide's size: expand the labels, upsample the map with the
// new numbers, then solve again among each label's candidates.
int KXStructureShiftRefineLabelMap(__KXImage* guide, __KXImage* holeMask, __KXImage* coarseLabelMap,
                                   const KXStructureShiftLabelList& coarseLabels, int mode, int passes,
                                   __KXProgress* progress, KXStructureShiftLabelList& fullLabels, KXImagePtr& labelMap)
{
    // A refused input is left to the caller to log.
    if (!KXStructureShiftIsValidImageAndMask(guide, holeMask) || !coarseLabelMap
        || !KXStructureShiftIsValidSolveMode(mode) || passes < 0 || coarseLabels.empty()
        || KXImageGetNumPlanes(coarseLabelMap) != 1)
        return kKXErrBadParam;
    const _KXRect g = KXImageGetBounds(guide), c = KXImageGetBounds(coarseLabelMap);
    // Node indices of the refinement are int32 and its coordinates 16-bit, so the guide's sides are bounded both
    // ways: a side above 65535, or an area that overflows, is refused before anything is allocated.
    if (g.width > kKXStructureShiftMaxProblemSide || g.height > kKXStructureShiftMaxProblemSide
        || int64_t(g.width) * g.height > std::numeric_limits<int32_t>::max())
        return kKXErrBadParam;
    if (c.width < 1 || c.height < 1)
        return kKXErrBadParam;
    // The scales come from the real sizes of the two images, so they include the rounding of the
    // reduction.
    const float scaleX = float(g.width) / float(c.width), scaleY = float(g.height) / float(c.height);
    // A step is half a coarse pixel in full-size pixels, about the error that a whole-numbered
    // coarse shift can have. Scales of 4 and 3 both give 2; below 1 the step is held at 1, or the
    // neighbours would equal the centre.
    const int stepX = std::max(1, int(std::round(scaleX * 0.5f))), stepY = std::max(1, int(std::round(scaleY * 0.5f)));
    SS_CANCEL_POINT(progress);

    KXStructureShiftLabelList labels;
    std::vector<int> remap;
    std::vector<KXStructureShiftCandidates> candidates;
    KX_TRY(KXStructureShiftExpandLabels(coarseLabels, scaleX, scaleY, stepX, stepY, labels, remap, candidates));
    KXImagePtr map, initial;
    KX_TRY(KXStructureShiftCreateLabelMap(guide, int(labels.size()), map));
    // The upsampling needs `remap`, since the coarse map holds coarse label numbers and `map` must
    // hold positions in `labels`.
    KX_TRY(KXStructureShiftUpsampleLabelMap(coarseLabelMap, remap, map));
    // The solver gets the starting labels as an image apart from the map it writes.
    KX_TRY(KXStructureShiftDuplicateImage(map, initial));
    std::vector<uint8_t> band;
    // The larger of the two steps is used, so one distance serves both axes.
    KX_TRY(KXStructureShiftComputeRefineBand(holeMask, map, std::max(stepX, stepY), band));
    SS_CANCEL_POINT(progress);
    const int status = KXStructureShiftDispatchRefine(guide, holeMask, initial, labels, candidates, band, mode, passes,
                                                      progress, map);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    SS_CANCEL_POINT(progress);
    fullLabels = std::move(labels);
    labelMap = std::move(map);
    return kKXNoError;
}

// Composes into a duplicate, because the blend afterwards needs the untouched target beside the
// montage. Here the label map must have the target's bounds.
int KXStructureShiftBuildMontage(__KXImage* target, __KXImage* holeMask, const KXStructureShiftLabelList& labels,
                                 __KXImage* labelMap, KXImagePtr& montage)
{
    KX_REQUIRE(KXStructureShiftIsValidImageAndMask(target, holeMask) && labelMap && !labels.empty()
                   && KXImageGetBounds(labelMap) == KXImageGetBounds(target),
               kKXErrBadParam);
    KXImagePtr duplicate;
    KX_TRY(KXStructureShiftDuplicateImage(target, duplicate));
    KX_TRY(KXStructureShiftComposeMontage(target, holeMask, labels, labelMap, duplicate));
    montage = std::move(duplicate);
    return kKXNoError;
}

// The counterpart for a label map of another size than the image, such as the one from
// KXStructureShiftBuildCoarseLabelMap with its shifts. Its bounds are therefore not compared; it
// must have one plane of 8 or 16 bits and at least one pixel.
int KXStructureShiftMaterializeMontage(__KXImage* image, __KXImage* mask, const std::vector<_KXPoint>& shifts,
                                       __KXImage* labelMap, KXImagePtr& montage)
{
    KX_REQUIRE(KXStructureShiftIsValidImageAndMask(image, mask) && labelMap && KXImageGetNumPlanes(labelMap) == 1
                   && (KXImageGetPlaneBytes(labelMap) == 1 || KXImageGetPlaneBytes(labelMap) == 2)
                   && KXImageGetWidth(labelMap) >= 1 && KXImageGetHeight(labelMap) >= 1 && !shifts.empty()
                   && shifts.size() < 65536,
               kKXErrBadParam);
    KXImagePtr duplicate;
    KX_TRY(KXStructureShiftDuplicateImage(image, duplicate));
    KX_TRY(KXStructureShiftComposeScaledMontage(image, mask, shifts, labelMap, duplicate));
    montage = std::move(duplicate);
    return kKXNoError;
}

bool KXStructureShiftIsValidLabelMap(__KXImage* holeMask, const KXStructureShiftLabelList& labels, __KXImage* labelMap)
{
    // The checks run first so that KXStructureShiftCheckLabelMap gets two images of equal bounds
    // and at least one label.
    if (!holeMask || !labelMap || labels.empty() || KXImageGetBounds(holeMask) != KXImageGetBounds(labelMap))
        return false;
    return KXStructureShiftCheckLabelMap(holeMask, labels, labelMap);
}

int KXStructureShiftRunPipeline(__KXImage* guide, __KXImage* target, __KXImage* mask,
                                const KXStructureShiftPipelineParams& params, __KXProgress* progress,
                                KXImagePtr& result)
{
    // Zero or less takes the number of processors. The count goes to the blend and the log line,
    // not to the other stages.
    const int threads = params.threadCount > 0 ? params.threadCount : KXProcessGetNumProcessors();
    const auto start = Clock::now();
    KX_REQUIRE(KXStructureShiftValidateParams(params), kKXErrBadParam);
    SS_CANCEL_POINT(progress);
    KXImageCreateParams guideParams, targetParams, maskParams;
    KX_TRY(KXStructureShiftValidateInputs(guide, target, mask, &guideParams, &targetParams, &maskParams));

    // A mask that misses the target, or one that yields no hole pixel below, is no error: the
    // result is a copy of the target.
    const _KXRect overlap = KXRectIntersect(maskParams.bounds, targetParams.bounds);
    if (KXRectEmpty(overlap)) {
        KXImagePtr copy;
        KX_TRY(KXImageCreateCopy(target, copy.out()));
        result = std::move(copy);
        return kKXNoError;
    }
    KXImagePtr hole;
    // With cropping on, the hole mask covers just the overlap, and KXStructureShiftCropMaskPadded
    // brings it to the window later. Without it, the mask needs the target's full bounds at once,
    // because the stages compare bounds.
    KX_TRY(KXStructureShiftBuildHoleMask(mask, maskParams, params.cropToBounds ? overlap : targetParams.bounds,
                                         params.maskThreshold, hole));
    _KXRect holeBounds;
    KX_TRY(KXEffectsFindMaskBounds(hole, &holeBounds));
    if (KXRectEmpty(holeBounds)) {
        KXImagePtr copy;
        KX_TRY(KXStructureShiftCopyImage(target, copy));
        result = std::move(copy);
        return kKXNoError;
    }
    const _KXRect bounds = KXStructureShiftCalculateProcessingBounds(targetParams.bounds, holeBounds, params);
    // Without cropping these are the caller's own images, held by another reference, so later
    // stages must write to new images and not to these.
    KXImagePtr workGuide = KXImagePtr::retain(guide), workTarget = KXImagePtr::retain(target);
    if (params.cropToBounds) {
        KXImagePtr croppedHole;
        KX_TRY(KXStructureShiftCropImage(guide, bounds, workGuide));
        KX_TRY(KXStructureShiftCropImage(target, bounds, workTarget));
        KX_TRY(KXStructureShiftCropMaskPadded(hole, bounds, croppedHole));
        hole = std::move(croppedHole);
    }
    KXImagePtr smallGuide, smallHole;
    KX_TRY(KXStructureShiftDownscaleInputs(workGuide, hole, params, smallGuide, smallHole));
    const auto prepared = Clock::now();

    // Starts at zero because the first two times stay unset when the reduced image is smaller than
    // a patch.
    double coarse[3] = {0, 0, 0};
    KXStructureShiftLabelList coarseLabels;
    KXImagePtr coarseMap;
    KX_TRY(
        KXStructureShiftComputeCoarseLabels(smallGuide, smallHole, params, progress, coarseLabels, coarseMap, coarse));
    const auto coarsened = Clock::now();

    KXStructureShiftLabelList labels;
    KXImagePtr labelMap;
    KX_TRY(KXStructureShiftRefineLabelMap(workGuide, hole, coarseMap, coarseLabels, params.refineSolveMode,
                                          params.refinePasses, progress, labels, labelMap));
    const auto refined = Clock::now();

    // Checked again because the map was solved on the guide, while from here on it is applied to
    // the target.
    KX_REQUIRE(KXStructureShiftIsValidImageAndMask(workTarget, hole) && labelMap && !labels.empty()
                   && KXImageGetBounds(labelMap) == KXImageGetBounds(workTarget),
               kKXErrBadParam);
    KXImagePtr montage, blended;
    KX_TRY(KXStructureShiftBuildMontage(workTarget, hole, labels, labelMap, montage));
    SS_CANCEL_POINT(progress);
    KX_TRY(KXStructureShiftCreateBlankLike(workTarget, blended));
    const auto composed = Clock::now();

    const int blend = KXEffectsPoissonBlend(workTarget, montage, hole, labelMap, params.blendSetting1,
                                            params.blendSetting2, threads, progress, blended);
    if (blend != kKXNoError)
        return blend == kKXErrCancelled ? blend : KX_LOGGED(blend);
    SS_CANCEL_POINT(progress);
    const auto end = Clock::now();

    // The blend covers the window alone, so the window is put into a copy of the target;
    // uncropped, the blended image already has the target's bounds.
    if (params.cropToBounds) {
        KXImagePtr pasted;
        KX_TRY(KXStructureShiftPasteIntoCopy(target, blended, bounds, pasted));
        result = std::move(pasted);
    } else {
        result = std::move(blended);
    }
    // The total runs up to this line and includes the paste, which none of the listed stages
    // counts, so the parts can add up to less.
    KXLogUTF8("INPAINT: %d ms threads %d (prepare %.0f, nnf %.0f, statistics %.0f, complete %.0f, refine %.0f, "
              "montage %.0f, blend %.0f)",
              int(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1000000),
              threads, millisecondsSince(start, prepared), coarse[0], coarse[1], coarse[2],
              millisecondsSince(coarsened, refined), millisecondsSince(refined, composed),
              millisecondsSince(composed, end));
    return kKXNoError;
}

// Confines the whole run to `rect`: context, search and window come from the crops and cannot
// reach beyond it, even when the pipeline crops again inside. The filled crop goes into a copy, so
// `target` itself is not changed.
int KXStructureShiftInpaint(__KXImage* guide, __KXImage* target, __KXImage* mask, _KXRect rect,
                            const KXStructureShiftPipelineParams& params, __KXProgress* progress, KXImagePtr& result)
{
    SS_CANCEL_POINT(progress);
    KXImagePtr guideCrop, targetCrop, maskCrop, filled, pasted;
    KX_TRY(KXStructureShiftCropImage(guide, rect, guideCrop));
    KX_TRY(KXStructureShiftCropImage(target, rect, targetCrop));
    KX_TRY(KXStructureShiftCropMaskPadded(mask, rect, maskCrop));
    const int status = KXStructureShiftRunPipeline(guideCrop, targetCrop, maskCrop, params, progress, filled);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    SS_CANCEL_POINT(progress);
    KX_TRY(KXStructureShiftPasteIntoCopy(target, filled, rect, pasted));
    result = std::move(pasted);
    return kKXNoError;
}

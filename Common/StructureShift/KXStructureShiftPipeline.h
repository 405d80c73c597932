#pragma once

#include "Common/StructureShift/KXStructureShiftLabel.h"
#include "Common/StructureShift/KXStructureShiftLabelProblem.h"
#include "Common/StructureShift/KXStructureShiftPipelineParams.h"
#include "Platform/Core/KXImage.h"

#include <vector>

struct __KXProgress;

// Structure-shift inpainting: the hole of a colour image is filled with shifted copies of its known part. The
// dominant offsets between similar patches become a short list of shifts; every hole pixel gets one of them by
// energy minimisation, first at a working resolution and then refined at full resolution near the seams; the hole is
// filled from the pixels the shifts point to, and the result is Poisson-blended into its surroundings.
//
// The guide decides the shifts; the target is what gets filled. Everything runs on the caller's thread except the
// blend, which is handed a thread count. A cancel through the progress object ends a run with kKXErrCancelled.
// Results are handed to a holder, which keeps its image when a call fails.

/// Fills the hole of `mask` (above `maskThreshold`) inside `rect` of the target, and hands a copy of the target with
/// the hole filled to `result`.
int KXStructureShiftInpaint(__KXImage* guide, __KXImage* target, __KXImage* mask, _KXRect rect,
                            const KXStructureShiftPipelineParams& params, __KXProgress* progress, KXImagePtr& result);

/// The run on inputs that are cropped already.
int KXStructureShiftRunPipeline(__KXImage* guide, __KXImage* target, __KXImage* mask,
                                const KXStructureShiftPipelineParams& params, __KXProgress* progress,
                                KXImagePtr& result);

int KXStructureShiftValidateInputs(__KXImage* guide, __KXImage* target, __KXImage* mask, KXImageCreateParams* guideOut,
                                   KXImageCreateParams* targetOut, KXImageCreateParams* maskOut);
int KXStructureShiftCheckCancel(__KXProgress* progress);

// Where and at what size the run works.

/// The window around the hole: its bounds grown `contextScale` times about their centre, at least the working size,
/// never larger than the image and pushed back inside it.
_KXRect KXStructureShiftCalculateProcessingBounds(_KXRect imageBounds, _KXRect holeBounds,
                                                  const KXStructureShiftPipelineParams& params);
/// The guide resampled to the working resolution, and the hole mask reduced so that it keeps every hole pixel.
int KXStructureShiftDownscaleInputs(__KXImage* image, __KXImage* holeMask, const KXStructureShiftPipelineParams& params,
                                    KXImagePtr& smallImage, KXImagePtr& smallMask);
/// The search region's margins around the hole and the shortest offset, when the run isn't cropped; 1005, with the
/// outputs unchanged, when a margin or the offset has no int.
int KXStructureShiftComputeSearchRadius(_KXRect imageBounds, _KXRect holeBounds,
                                        const KXStructureShiftPipelineParams& params, int& marginX, int& marginY,
                                        int& radius);

// The coarse labelling at working resolution.

/// The field, the offset statistics and the coarse solve. `durations` (nnf, statistics, complete; milliseconds) may be
/// null.
int KXStructureShiftComputeCoarseLabels(__KXImage* image, __KXImage* holeMask,
                                        const KXStructureShiftPipelineParams& params, __KXProgress* progress,
                                        KXStructureShiftLabelList& labels, KXImagePtr& labelMap, double* durations);
int KXStructureShiftSolveLabelMap(__KXImage* image, __KXImage* holeMask, const KXStructureShiftLabelList& labels,
                                  int mode, int passes, __KXProgress* progress, KXImagePtr& labelMap);
bool KXStructureShiftIsValidSolveRequest(__KXImage* image, __KXImage* holeMask, const KXStructureShiftLabelList& labels,
                                         int mode, int passes);
bool KXStructureShiftIsValidSolveMode(int mode);
/// Sets each label's `index` to its position, and returns the count.
int KXStructureShiftNumberLabels(KXStructureShiftLabelList& labels);
/// The coarse labelling alone, with the default parameters: `shifts` gets the list's shifts in working-resolution
/// pixels (the identity last) and `labelMap` the working-resolution map. Non-zero in `holeMask` is the hole.
int KXStructureShiftBuildCoarseLabelMap(__KXImage* image, __KXImage* holeMask, std::vector<_KXPoint>& shifts,
                                        KXImagePtr& labelMap);

// The refinement at full resolution.

int KXStructureShiftRefineLabelMap(__KXImage* guide, __KXImage* holeMask, __KXImage* coarseLabelMap,
                                   const KXStructureShiftLabelList& coarseLabels, int mode, int passes,
                                   __KXProgress* progress, KXStructureShiftLabelList& fullLabels, KXImagePtr& labelMap);
/// Scales every coarse shift and adds its four neighbours one step away, each shift once; `remap` gives the scaled
/// shift of each coarse label and `candidates` the five of each scaled one.
int KXStructureShiftExpandLabels(const KXStructureShiftLabelList& coarseLabels, float scaleX, float scaleY, int stepX,
                                 int stepY, KXStructureShiftLabelList& fullLabels, std::vector<int>& remap,
                                 std::vector<KXStructureShiftCandidates>& candidates);
int KXStructureShiftDispatchRefine(__KXImage* guide, __KXImage* holeMask, __KXImage* initialLabelMap,
                                   KXStructureShiftLabelList& fullLabels,
                                   std::vector<KXStructureShiftCandidates>& candidates, std::vector<uint8_t>& band,
                                   int mode, int passes, __KXProgress* progress, __KXImage* labelMap);

// The montage.

/// Every hole pixel copied from its label's shift; every hole pixel must have a usable label.
int KXStructureShiftBuildMontage(__KXImage* target, __KXImage* holeMask, const KXStructureShiftLabelList& labels,
                                 __KXImage* labelMap, KXImagePtr& montage);
/// The montage from a label map of any size and its shifts; pixels without a usable label stay as they are.
int KXStructureShiftMaterializeMontage(__KXImage* image, __KXImage* mask, const std::vector<_KXPoint>& shifts,
                                       __KXImage* labelMap, KXImagePtr& montage);
bool KXStructureShiftIsValidLabelMap(__KXImage* holeMask, const KXStructureShiftLabelList& labels, __KXImage* labelMap);

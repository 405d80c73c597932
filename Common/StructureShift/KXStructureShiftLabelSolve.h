#pragma once

#include "Common/StructureShift/KXStructureShiftLabelProblem.h"

#include <functional>

struct __KXProgress;

// The label solves of structure shift. A driver builds its problem over the images, writes the initial labelling into
// the label image and runs one solver on it in place: mode 1 is the alpha expansion, mode 0 the local label pass,
// each for at most `passLimit` passes. They run on the caller's thread; a cancel through the progress object comes
// back as kKXErrCancelled and leaves the labels written so far. Label images have one plane of 8-bit samples (up to
// 255 labels) or 16-bit ones (up to 65535); 0 is no label and k is label k - 1.

enum KXStructureShiftSolveMode : uint32_t {
    kKXStructureShiftSolveLocalPass = 0,
    kKXStructureShiftSolveAlphaExpansion = 1,
};

/// The working-resolution solve, where every label is a choice at every hole pixel.
int KXStructureShiftSolveDenseLabels(__KXImage* image, __KXImage* mask, const KXStructureShiftLabelList* shiftList,
                                     uint32_t mode, int32_t passLimit, __KXProgress* progress, __KXImage* labelImage);

/// The full-resolution solve of the pixels that `selection` marks (and those the seeding relabels), each choosing
/// among the candidates of its region in `regionMap` and the default label.
int KXStructureShiftSolveCandidateLabels(__KXImage* image, __KXImage* mask, __KXImage* regionMap,
                                         const KXStructureShiftLabelList* shiftList,
                                         const std::vector<KXStructureShiftCandidates>* regionCandidates,
                                         const std::vector<uint8_t>* selection, uint32_t mode, int32_t passLimit,
                                         __KXProgress* progress, __KXImage* labelImage);

// The steps of the drivers, for each problem and label sample type.

/// Clears the label image and gives every active node its cheapest label by data cost alone.
template <class LabelSample, class Problem>
int KXStructureShiftInitDenseLabels(const Problem& problem, __KXImage* labelImage);

/// Gives each hole node whose label isn't usable the cheapest of its choices, and queues what it relabels.
template <class LabelSample, class Problem>
int KXStructureShiftSeedCandidateLabels(Problem& problem, __KXImage* labelImage);
template <class LabelSample, class Problem>
int KXStructureShiftInitCandidateLabels(Problem& problem, __KXImage* labelImage)
{
    return KXStructureShiftSeedCandidateLabels<LabelSample>(problem, labelImage);
}

/// Sweeps the problem's nodes in order, giving each the label of least data and smoothness cost against its labelled
/// neighbours, until a sweep changes nothing or `passLimit` sweeps have run.
template <class LabelSample, class Problem>
int KXStructureShiftRunLocalLabelPass(const Problem& problem, int32_t passLimit, __KXProgress* progress,
                                      KXStructureShiftLabelMapView* view);

using KXStructureShiftLabelSolver = std::function<int(KXStructureShiftLabelMapView*)>;

/// Checks the label image against the problem, locks it and hands the solver a view of it.
template <class LabelSample, class Problem>
int KXStructureShiftSolveLabelImage(const Problem& problem, int32_t passLimit, __KXImage* labelImage,
                                    const KXStructureShiftLabelSolver& solver);

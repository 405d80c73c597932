/*
 * Does the arithmetic of EXIF orientations by splitting each into a mirroring and a count of
 * quarter turns, and looking the result up again. `stepsOf` and `orientationOf` read the same
 * table in opposite directions, so a change to its order reaches both. An orientation that isn't
 * in the table counts as normal. Turn counts may be negative or above three until `wrapTurns`
 * brings them back into range.
 */
#include "Platform/Core/KXOrientation.h"

#include <iterator>

namespace {

/// Every orientation is an optional left-right mirroring followed by clockwise quarter turns.
struct Steps {
    bool mirrored = false;
    int turns = 0;
};

constexpr int kTurnCount = 4;

constexpr KXMetaDataOrientation kOrientationBySteps[2][kTurnCount] = {
    {kKXMetaDataOrientationNormal, kKXMetaDataOrientationRotate90CW, kKXMetaDataOrientationRotate180,
     kKXMetaDataOrientationRotate90CCW},
    {kKXMetaDataOrientationFlipHorizontal, kKXMetaDataOrientationTransverse, kKXMetaDataOrientationFlipVertical,
     kKXMetaDataOrientationTranspose},
};

constexpr KXCoreRotateDirection kDirectionByTurns[kTurnCount]
    = {kKXCoreRotateNone, kKXCoreRotate90CW, kKXCoreRotate180, kKXCoreRotate90CCW};

int wrapTurns(int turns)
{
    // The remainder of a negative count is not positive: -1 stays -1, and adding four makes it 3.
    return (turns % kTurnCount + kTurnCount) % kTurnCount;
}

Steps stepsOf(KXMetaDataOrientation orientation)
{
    for (const bool mirrored : {false, true}) {
        for (int turns = 0; turns < kTurnCount; ++turns) {
            if (kOrientationBySteps[mirrored][turns] == orientation)
                return {mirrored, turns};
        }
    }
    return {};
}

KXMetaDataOrientation orientationOf(Steps steps)
{
    return kOrientationBySteps[steps.mirrored][wrapTurns(steps.turns)];
}

int turnsOf(KXCoreRotateDirection direction)
{
    const auto* found = std::ranges::find(kDirectionByTurns, direction);
    return found == std::end(kDirectionByTurns) ? 0 : int(found - kDirectionByTurns);
}

} // namespace

bool KXMetaDataOrientationIsMirrored(KXMetaDataOrientation orientation)
{
    return stepsOf(orientation).mirrored;
}

KXMetaDataOrientation KXMetaDataOrientationCombine(KXMetaDataOrientation first, KXMetaDataOrientation second)
{
    // Rotate90CW and then FlipHorizontal are {false, 1} and {true, 0}: mirrored with -1 turns,
    // which wraps to 3, Transpose.
    const Steps a = stepsOf(first);
    const Steps b = stepsOf(second);
    // Seen in a mirror, the earlier turns run the other way.
    return orientationOf({a.mirrored != b.mirrored, (b.mirrored ? -a.turns : a.turns) + b.turns});
}

KXMetaDataOrientation KXMetaDataOrientationInvert(KXMetaDataOrientation orientation)
{
    const Steps steps = stepsOf(orientation);
    // A mirrored orientation undoes itself: combined with itself, the mirrorings cancel and so do
    // the turns.
    return steps.mirrored ? orientation : orientationOf({false, -steps.turns});
}

KXMetaDataOrientation KXMetaDataCalculateOrientation(KXMetaDataOrientation orientation, KXCoreRotateDirection direction)
{
    return KXMetaDataOrientationCombine(orientation, orientationOf({false, turnsOf(direction)}));
}

KXCoreRotateDirection KXMetaDataCalcRotateDirection(KXMetaDataOrientation from, KXMetaDataOrientation to)
{
    // From Rotate90CCW to Normal is 0 - 3 turns, which wraps to 1, Rotate90CW.
    return kDirectionByTurns[wrapTurns(stepsOf(to).turns - stepsOf(from).turns)];
}

#pragma once

/// The parts of a stack's settings that resetting, reverting, snapshots, the settings selection and undo texts work
/// on. Each names a list of groups, which a layer stack and the document stack answer differently. Stored in
/// archives and presets, so the values never change; values outside 1 to 12 select nothing.
enum PCStackPart : int {
    kPCStackPartAll = 1,
    kPCStackPartEffects = 2,
    kPCStackPartDevelop = 3,
    kPCStackPartRetouching = 4,
    kPCStackPartRetouchCache = 5,
    kPCStackPartCrop = 6,
    kPCStackPartText = 7,
    kPCStackPartLocalAdjustments = 8,
    kPCStackPartFacetta = 9,
    kPCStackPartAllLayer = 10,
    kPCStackPartSky = 11,
    kPCStackPartLiquify = 12,
};

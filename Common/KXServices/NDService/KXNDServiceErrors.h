#pragma once

// The status codes that only the settings service uses.

/// No common preset folder is set.
inline constexpr int kKXErrNoCommonPresetFolder = 1034;
/// The preset store is damaged and no backup restores it.
inline constexpr int kKXErrNDStoreUnrecoverable = 1064;
/// A category preview could not be saved.
inline constexpr int kKXErrPreviewSave = 1073;
/// The photo has no sidecar.
inline constexpr int kKXErrNoSidecar = 1077;

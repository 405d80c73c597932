#pragma once

struct KXVolume;

/// Unmounts a volume and, where its drive can, ejects the medium. Fails with `kKXErrFailed` when the volume is in use,
/// is no disk, or the disk service (UDisks2) isn't running.
int KXSystemEjectVolume(const KXVolume& volume);

#pragma once

#include <cstdint>

/// Where a photo's entry stands: whether a job may be queued for it, whether one is under way, and whether it has
/// come to an end from which no state machine moves it.
enum KXPreviewSvcState : int32_t {
    kPreviewEntryEmpty = 0,
    kPreviewEntryError = 1,
    kPreviewEntryGood = 2,
    kPreviewEntryLoading = 3,
    kPreviewEntryNoMoreProcessing = 4,
    kPreviewEntryFileNotValid = 5,
    kPreviewEntryOneShot = 6,
    kPreviewEntryCompositeTooSmall = 7,
    kPreviewEntryCancelled = 8,
};

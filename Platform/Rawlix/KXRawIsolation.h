#pragma once

#include <cstdint>
#include <span>

/// What LibRaw does with a file. Each starts with identifying it.
enum KXRawOpenStep : int {
    /// `open_buffer`: the file's directories, its camera and its sizes.
    kKXRawOpenStepIdentify = 0,
    /// `unpack_thumb` and `dcraw_make_mem_thumb`: the preview that the camera embedded.
    kKXRawOpenStepPreview = 1,
    /// `unpack`: the sensor data.
    kKXRawOpenStepUnpack = 2,
    /// `unpack`, then `dcraw_process` and `dcraw_make_mem_image` at half and at full size: LibRaw's own development.
    kKXRawOpenStepDevelop = 3,
};

/// Takes the bytes through `step` with LibRaw in a process of their own (the program kxrawcheck, beside
/// the library's folder in `bin`), and waits for it. kKXNoError when that process lived through it, whatever LibRaw
/// made of the bytes; kKXErrBadData when it died (a crash, an abort) or hung, and was ended; kKXErrNotFound without
/// the program.
int KXRawOpenInChildProcess(std::span<const uint8_t> file, KXRawOpenStep step = kKXRawOpenStepIdentify);

/// kKXNoError when LibRaw can take these bytes through `step` without harm to this process: their structure is
/// sound, and a process of their own has taken these very bytes through it (now, or earlier in this process's life)
/// and lived through it. kKXErrBadData for bytes that fail either. Call it before LibRaw reads outside bytes in this
/// process, with the step that will follow. Without the program, the structure check alone decides. Any
/// thread may call it.
int KXRawCheckOpensSafely(std::span<const uint8_t> file, KXRawOpenStep step);

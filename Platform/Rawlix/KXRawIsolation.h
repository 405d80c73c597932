#pragma once

#include <cstddef>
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

/// What kxrawcheck handed back of its unpack of a file (Platform/Rawlix/KXRawUnpacked.h): a read-only mapping, which
/// goes with the object. Empty by default. Not for sharing between threads.
class KXRawHandover {
public:
    KXRawHandover() = default;
    ~KXRawHandover();
    KXRawHandover(const KXRawHandover&) = delete;
    KXRawHandover& operator=(const KXRawHandover&) = delete;

    std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(mAddress), mSize}; }
    /// Maps what the descriptor holds, from its start, in place of what the object held. Gives false, and stays empty,
    /// for a descriptor that holds nothing or can't be mapped.
    bool map(int descriptor);
    void reset();

private:
    void* mAddress = nullptr;
    size_t mSize = 0;
};

/// As `KXRawCheckOpensSafely` for `kKXRawOpenStepUnpack`. Where a process of their own takes the bytes through the
/// unpack now, `handover` gets what it unpacked, so that this process need not unpack them again; it stays empty where
/// that process handed nothing back, or where these bytes passed the check earlier in this process's life.
int KXRawCheckUnpacksSafely(std::span<const uint8_t> file, KXRawHandover& handover);

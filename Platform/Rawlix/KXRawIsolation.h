#pragma once

#include <cstdint>
#include <span>

/// Opens the bytes with LibRaw in a process of their own (the program kxrawcheck, beside the library's folder in
/// `bin`), and waits for it. kKXNoError when that process lived through it, whatever LibRaw made of the bytes;
/// kKXErrBadData when it died (a crash, an abort) or hung, and was ended; kKXErrNotFound without the program.
int KXRawOpenInChildProcess(std::span<const uint8_t> file);

/// kKXNoError when LibRaw can open these bytes without harm to this process: their structure is sound, and LibRaw has
/// opened a file of the same kind in this process before (the same first bytes and camera, or the same bytes for a
/// file that names no camera) or opens these now in a process of their own that lives through it. kKXErrBadData for
/// bytes that fail either (they are not remembered). Call it before LibRaw opens outside bytes. Without the program,
/// the structure check alone decides.
int KXRawCheckOpensSafely(std::span<const uint8_t> file);

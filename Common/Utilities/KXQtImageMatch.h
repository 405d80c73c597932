#pragma once

struct KXRAWPARAMETERS;
class KXQtPath;
class QImage;

/// Asks the RAW library to find the development settings that make a RAW file look like a reference picture of it,
/// such as the camera's own preview. Static members only; each call develops the photo several times on the CPU.
class KXQtImageMatch {
public:
    KXQtImageMatch() = delete;

    /// Clears `parameters` and fills it with the solved sliders and white balance. `reference` is an upright picture
    /// in ProPhoto RGB with gamma 2.2; `threads` is the thread count that the matcher is given. Returns
    /// `kKXErrBadParam` for an empty path, a null picture or no record, and `kKXErrFailed` when the file can't be
    /// read or the pictures can't be matched.
    static int match(const KXQtPath& rawFile, QImage reference, int threads, KXRAWPARAMETERS* parameters);
};

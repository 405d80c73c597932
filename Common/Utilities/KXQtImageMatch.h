#pragma once

class KXQtPath;
class QImage;
struct KXRAWPARAMETERS;

/// Asks the RAW library for the development parameters that make a RAW file look like a reference picture.
class KXQtImageMatch {
public:
    KXQtImageMatch() = delete;

    /// The RAW library has no matcher, so valid arguments give `kKXErrNotImplemented`.
    static int match(const KXQtPath& rawFile, const QImage& reference, int threadCount, KXRAWPARAMETERS* parameters);
};

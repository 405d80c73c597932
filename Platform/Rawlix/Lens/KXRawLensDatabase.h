#pragma once

#include "Platform/Foundation/CFBase.h"
#include "Platform/Rawlix/KXRawTypes.h"

#include <QString>

#include <optional>

/// A photo's camera and lens. The strings are borrowed, and any of them may be null.
struct _KXRawlixLensData {
    CFStringRef cameraMaker = nullptr;
    CFStringRef cameraModel = nullptr;
    CFStringRef lensMaker = nullptr;
    CFStringRef lensModel = nullptr;
    float aperture = 0;
    float focalLength = 0;
    float focalLengthIn35mm = 0;
    float scaleFactor35mm = 0; ///< The camera's crop factor, for one that the database doesn't know.
};

/// The lensfun database of this machine, which is read on first use. Any thread may ask it.
class KXRawLensDatabase {
public:
    /// Reads the database where it hasn't been read yet: one who will ask it soon may read it on another thread first.
    static void read();
    /// Adds the cameras and lenses of a file in lensfun's format. False when it can't be read as one.
    static bool addFile(const QString& path);
    /// The database's name of the lens; empty when it has no such lens.
    static QString findLensName(const _KXRawlixLensData& lens);
    /// The corrections at the photo's focal length and aperture. Null for an unknown lens, or one without any.
    static std::optional<KXRAWLENSPARAMS> findCorrections(const _KXRawlixLensData& lens);
};

/// Gives the database's name of the lens, for the caller to release, or null. Finding none is no failure.
int KXRawlixGetLensMatch2(const _KXRawlixLensData& lens, CFStringRef* name);

/// Writes the record to the log, when the environment variable KX_LOG_LENS is set.
void KXRawlixDumpKXRAWLENSPARAMS(const KXRAWLENSPARAMS& params, const char* label);

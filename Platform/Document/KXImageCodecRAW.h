#pragma once

#include "Platform/Document/KXImageCodec.h"

#include <QString>

// RAW files through LibRaw: what they are, their embedded previews and a development with the camera's defaults.
// Every result is as the sensor lay; the orientation says how to bring it upright.

struct __KXProgress;

struct KXRawFacts {
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    _KXSize size; ///< Of the developed picture, before it is turned.
    bool isMosaic = false;
    QString make;
    QString model;
};

/// True when LibRaw takes the bytes for a RAW file.
bool KXRawIsRecognised(KXByteSpan file);
int KXRawReadFacts(KXByteSpan file, KXRawFacts& facts);
/// The largest embedded preview; kKXErrNotFound when there is none.
int KXRawReadPreview(KXByteSpan file, KXImagePtr& preview);
/// 16-bit sRGB, at half size when asked.
int KXRawDevelopFile(KXByteSpan file, bool halfSize, __KXProgress* progress, KXImagePtr& developed);
/// True for a camera in LibRaw's list, named "Make Model" in its everyday form.
bool KXRawIsKnownCamera(const QString& camera);

/*
 * Fills a lens record from one of two sources. The metadata path starts with the names as the
 * photo has them, replaces the camera's with corrected ones, and lets a match in the lens database
 * replace the lens model; the exposure figures are read last. The other path takes all of it from
 * one call on an image's lens-correction data. Both pass a cancel on as it is and log other
 * errors.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

namespace {

QString textOf(CFStringRef text)
{
    return text ? text->toQString() : QString();
}

} // namespace

int KXLensData::initialize(const __KXMetaData* metadata)
{
    if (!metadata)
        return KX_LOGGED(kKXErrNoObject);

    const CFStringPtr make = KXMetaDataGetMakeCopy(metadata);
    const CFStringPtr model = KXMetaDataGetModelCopy(metadata);
    const CFStringPtr lensMake = KXMetaDataGetLensMakeCopy(metadata);
    const CFStringPtr lensModelText = KXMetaDataGetLensModelCopy(metadata);
    // A name that the metadata lacks leaves its member as it was, where the other overload would
    // set it to an empty string.
    if (make)
        cameraMaker = textOf(make);
    if (model)
        cameraModel = textOf(model);
    if (lensMake)
        lensMaker = textOf(lensMake);
    if (lensModelText)
        lensModel = textOf(lensModelText);

    int status = kKXNoError;
    // A name pair counts only when complete: a model without its maker is neither corrected nor
    // enough to start a lookup.
    const bool hasCamera = make && model;
    const bool hasLens = lensMake && lensModelText;
    if (hasCamera || hasLens) {
        _KXRawlixLensData query;
        query.cameraMaker = make;
        query.cameraModel = model;
        query.lensMaker = lensMake;
        query.lensModel = lensModelText;
        KXMetaDataGet35mmScaleFactor(metadata, &query.scaleFactor35mm);

        CFStringPtr correctedMake;
        CFStringPtr correctedModel;
        CFStringPtr correctedLens;
        if (hasCamera) {
            bool changed = false;
            if (const int error
                = KXMetaDataCorrectCameraModel(make, model, correctedMake.out(), correctedModel.out(), &changed))
                return error == kKXErrCancelled ? error : KX_LOGGED(error);
            // The query and the member change together, so that the record shows the camera names
            // that the match below is asked about.
            if (changed && correctedMake) {
                query.cameraMaker = correctedMake;
                cameraMaker = textOf(correctedMake);
            }
            if (changed && correctedModel) {
                query.cameraModel = correctedModel;
                cameraModel = textOf(correctedModel);
            }
        }
        if (hasLens) {
            bool changed = false;
            if (const int error = KXMetaDataCorrectLensModel(lensMake, lensModelText, correctedLens.out(), &changed))
                return error == kKXErrCancelled ? error : KX_LOGGED(error);
            // The corrected name goes into the query alone; `lensModel` keeps the metadata's text
            // unless the match gives a name.
            if (changed && correctedLens)
                query.lensModel = correctedLens;
        }
        CFStringPtr matched;
        // The error is kept rather than returned, so that the aperture and focal lengths below are
        // still read.
        if (const int error = KXRawlixGetLensMatch2(query, matched.out()))
            status = error == kKXErrCancelled ? error : KX_LOGGED(error);
        if (matched)
            lensModel = textOf(matched);
    }

    KXMetaDataGetAperture(metadata, &aperture);
    KXRational focal {};
    // The focal length is a fraction, such as 240/10 for 24 mm. A zero denominator leaves the
    // member unchanged instead of dividing by it.
    if (KXMetaDataGetFocalLength(metadata, &focal) && focal.denominator != 0)
        focalLength = float(focal.numerator) / float(focal.denominator);
    KXMetaDataGet35mmFocalLengthEquivalent(metadata, &focalLengthIn35mm);
    return status;
}

int KXLensData::initialize(const void* lensCorrectionData)
{
    CFStringRef make = nullptr;
    CFStringRef model = nullptr;
    CFStringRef lensMake = nullptr;
    CFStringRef lensModelText = nullptr;
    // The three numbers are written straight into the members, the names only after success, so a
    // failure leaves the names as they were.
    if (const int error = KXImageFormatGetLensCorrectionData2(
            lensCorrectionData, &make, &model, &lensMake, &lensModelText, &aperture, &focalLength, &focalLengthIn35mm))
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    cameraMaker = textOf(make);
    cameraModel = textOf(model);
    lensMaker = textOf(lensMake);
    lensModel = textOf(lensModelText);
    return kKXNoError;
}

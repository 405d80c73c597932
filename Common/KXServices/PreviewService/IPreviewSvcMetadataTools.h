#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Document/KXMetaData.h"

#include <QString>

class KXExploreKey;
class KXQtCoreRawCalibration;
struct __KXColorProfile;
struct __KXMetaData;

/// The host's catalog as the preview service asks it about photos. Reference counted; the service holds one
/// reference while the tools are set. Called from several threads at once: the engine's, the host's and the queue's
/// pool threads.
class IPreviewSvcMetadataTools : public CBaseCore {
public:
    /// Brings the catalog's record up to date with a read document. Sets `wrongOrientation` when the orientation the
    /// job used was wrong, and leaves the right one in `orientation`.
    virtual int updatePhotoFromDocument(const KXExploreKey& key, KXImageFormatImplementation implementation,
                                        __KXMetaData* metadata, __KXColorProfile* profile, const QString& blurhash,
                                        KXQtCoreRawCalibration* calibration, bool& wrongOrientation,
                                        KXMetaDataOrientation& orientation)
        = 0;
    /// What the catalog knows of a photo. `lensCorrectionData` is freed by the caller with
    /// `KXImageFormatReleaseLensCorrectionData`; `calibration` comes with one reference for the caller, or null.
    virtual int photoDataForKey(const KXExploreKey& key, bool fromStateMachine, int& orientation,
                                int& cameraOrientation, QString& make, QString& model, void*& lensCorrectionData,
                                _KXSize& documentSize, QString& blurhash, KXQtCoreRawCalibration*& calibration)
        = 0;
    /// `size` comes in as the entry's and goes out as the catalog's.
    virtual int documentSizeForKey(const KXExploreKey& key, _KXSize& size) = 0;
    virtual bool hasSettings(const QString& photoID) = 0;
};

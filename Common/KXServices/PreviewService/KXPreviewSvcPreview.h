#pragma once

#include "Common/KXServices/PreviewService/KXMipList.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <string>
#include <vector>

/// One image of a preview entry or of a job's results. A value: copies share the image and the mip list.
struct KXPreviewSvcPreview {
    KXSharedPtrC<__KXImage> image;
    KXColorProfileStandardProfile colorProfile = kKXColorProfileNone;
    std::vector<std::string> ndeSettings; ///< The settings the image was rendered with.
    QString displayProfile;
    int origin = 1;
    int serial = 0;
    bool fromComposite = false;
    KXSharedPtrCpp<KXMipList> mips;
    bool cacheHit = false;
};

/// One produced image of a finished job.
struct KXPreviewOutput {
    KXSharedPtrC<__KXImage> image; ///< 8 bits per channel with transparency.
    QString transform;             ///< The display transform it was made for; empty for none.
    KXColorProfileStandardProfile colorProfile = kKXColorProfileNone;
    std::vector<std::string> settingsIDs;
    int origin = 1;
    int serial = 0;
    bool cacheHit = false;
};

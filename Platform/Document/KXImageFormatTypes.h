#pragma once

enum KXImageFormatType : int {
    kKXImageFormatUnknown = 0,
    kKXImageFormatJPEG = 2,
    kKXImageFormatTIFF = 3,
    kKXImageFormatPSD = 4,
    kKXImageFormatRAW = 5,
    kKXImageFormatPSB = 7,
    kKXImageFormatPNG = 8,
    kKXImageFormatDNG = 9,
    kKXImageFormatKXPhoto = 10,
    kKXImageFormatHEIC = 11,
    kKXImageFormatWebP = 12,
    kKXImageFormatJXL = 13,
};

/// What reads a file.
enum KXImageFormatImplementation : int {
    kKXImageFormatImplementationDefault = 0,
    kKXImageFormatImplementationLibRaw = 1,
    kKXImageFormatImplementationSystem = 2,
    kKXImageFormatImplementationRawlix = 3,
    kKXImageFormatImplementationDNG = 4,
};

/// What KXImageFormatGetPreviews is to read. The metadata, the bounds and the profile always come.
enum KXImageFormatPreviewFlags : int {
    kKXImageFormatGetMetaData = 2,
    kKXImageFormatBySize = 4,                  ///< An intermediate preview that fits the options' preview size.
    kKXImageFormatExtractThumbnail = 8,        ///< A thumbnail that fits 160 by 120, either way up.
    kKXImageFormatExtractFullSizePreview = 32, ///< The largest picture that needs no developing.
    kKXImageFormatHonorThumbnailSize = 64,     ///< The thumbnail fits the options' preview size instead.
    kKXImageFormatGetComposite = 128,          ///< The picture itself; a RAW file is developed.
    kKXImageFormatNoImages = 256,
    kKXImageFormatCompositePreview = 512, ///< The intermediate preview of a RAW file is developed too.
    kKXImageFormatIgnoreXMPSidecar = 1024,
    kKXImageFormatEmbeddedPreviewOnly = 8192, ///< A RAW file without an embedded preview gives none.
};

enum KXImageFormatCompression : int {
    kKXImageFormatCompressionNone = 0,
    kKXImageFormatCompressionLZW = 205,
    kKXImageFormatCompressionZip = 208,
};

#pragma once

/// The kinds of image a cache keeps (an entry's type). Clients store further values of their own.
enum KXImageCacheType : int {
    kKXImageCacheTypeDefault = 0,
    kKXImageCacheTypeThumbnail = 1,
    kKXImageCacheTypeVariable = 2,
    kKXImageCacheTypeFull = 3,
    kKXImageCacheTypeFit = 4,
};

/// Where a cached image came from (an entry's origin), as `KXImageCacheDatabase::Entry::originName` prints them.
enum KXImageCacheOrigin : int {
    kKXImageCacheOriginDefault = 1, ///< Asked for by a read or a lookup, any origin will do.
    kKXImageCacheOriginProxy = 2,
    kKXImageCacheOriginComposite = 3,
    kKXImageCacheOriginRawlix = 4,
    kKXImageCacheOriginSync = 5,
    kKXImageCacheOriginEmbeddedJpeg = 6,
};

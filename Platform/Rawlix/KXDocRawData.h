#pragma once

#include "Platform/Core/KXSharedPtr.h"

class IKXRawlixData;
class KXRawProxyBuilder;

/// The handle by which documents, layers and filters share a photo's RAW data. What it refers to never changes, so any
/// thread may use it. The functions that return a status give `kKXErrBadParam` for a null handle.
struct __KXDocRawData;
using KXDocRawDataPtr = KXSharedPtrC<__KXDocRawData>;

/// Adds a reference to `data`. Null for null.
KXDocRawDataPtr KXDocRawDataCreate(IKXRawlixData* data);
/// A handle, for the caller to release, whose proxy builder can be written without changing the original's. The
/// pixels are shared.
int KXDocRawDataCreateCopy(const __KXDocRawData* handle, __KXDocRawData** out);
/// The same. With `withoutSource`, the copy doesn't keep the mosaic or the owner's images alive: it serves to develop
/// base pixels that the caller has.
int KXDocRawDataCreateCopy2(const __KXDocRawData* handle, bool withoutSource, __KXDocRawData** out);
__KXDocRawData* KXDocRawDataRetain(__KXDocRawData* handle);
void KXDocRawDataRelease(__KXDocRawData* handle);

/// Borrowed; null for a null handle.
IKXRawlixData* KXDocRawDataGetRawlixData(const __KXDocRawData* handle);
int KXDocRawDataGetRawlixData(const __KXDocRawData* handle, IKXRawlixData** data);
/// Borrowed; null when the data has none.
int KXDocRawDataGetProxy(const __KXDocRawData* handle, KXRawProxyBuilder** proxy);
int KXDocRawDataIsNonRaw(const __KXDocRawData* handle, bool* isNonRaw);
int KXDocRawDataIsRawProxy(const __KXDocRawData* handle, bool* isRawProxy);
int KXDocRawDataIsChroma(const __KXDocRawData* handle, bool* isChroma);

#pragma once

#include "Platform/Foundation/CFDictionary.h"

#include <QByteArrayView>

/// The two encodings behind CFPropertyList.h. Private to this folder.
namespace CFPropertyListCodecs {

inline constexpr char kBinaryMagic[] = "bplist00";

CFTypePtr readXML(QByteArrayView bytes);
CFTypePtr readBinary(QByteArrayView bytes);
CFDataPtr writeXML(CFTypeRef list);
CFDataPtr writeBinary(CFTypeRef list);

std::vector<CFStringRef> sortedKeys(const CFDictionary& dictionary);

} // namespace CFPropertyListCodecs

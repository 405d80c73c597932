#pragma once

#include <cstdint>
#include <string_view>

// Constants of the ".kxmlc" layout, which the FLAT reader and writer share.
namespace KXCoreMLArchiveFlat {

inline constexpr std::string_view kMagic = "kxmlc";
inline constexpr uint64_t kFormatVersion = 1;
inline constexpr uint64_t kIndexVersion = 1;
/// Stands in the header until `close` has written the index, so that an unfinished file doesn't load.
inline constexpr uint64_t kIndexOffsetPlaceholder = ~uint64_t(0);

} // namespace KXCoreMLArchiveFlat

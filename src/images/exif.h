// A small EXIF reader: finds the EXIF block inside JPEG, TIFF, PNG, WebP and HEIF files and
// reads the primary image's Orientation tag, which is all the image variants need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pelmor::images {

// The Orientation value (tag 0x0112) of the primary image. Nothing when the container holds no
// EXIF block or the tag is missing or not an integer. Fails with "reading EXIF container" for a
// container the reader does not know (GIF, BMP, …) or an EXIF block it cannot parse.
Result<std::optional<std::uint32_t>> read_exif_orientation(std::string_view bytes);

// The TIFF-structured EXIF payload found in the container, or nothing when it has none.
Result<std::optional<std::string_view>> find_exif_block(std::string_view bytes);

}  // namespace pelmor::images

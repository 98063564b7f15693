// The picture container of HtmlImgCont columns: tag "_iv3_" (folder + file name) or "_iv2_" (file name).
#pragma once

#include <string>
#include <vector>

#include "Materials.h"

namespace kamkit {

inline constexpr std::size_t kIv3EntrySize = 62;
inline constexpr std::size_t kIv2EntrySize = 34;

// Header, directory, then the picture data in directory order. An empty list gives an empty blob.
std::string PackPictures(const std::vector<PictureSource>& pictures, bool iv2);

}  // namespace kamkit

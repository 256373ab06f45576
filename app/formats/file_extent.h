// Whether a TIFF or PNG file holds everything its own structure names, read from the bytes
// alone. The image library reads a TIFF file whose strips run past its end without a complaint
// (the missing rows come back as zeros, or its decoder reads beyond the bytes it got), so a file
// cut short must be found before it decodes.
#pragma once

#include <string>

namespace glmapp {

enum class FileExtent {
    Whole,       // every part the file names lies within it
    Cut,         // a part lies beyond the end, or the structure itself is damaged
    NotChecked,  // neither TIFF nor PNG
};

// TIFF (and BigTIFF): every directory and its values, and every strip or tile (offset and byte
// count, none empty) within the file. PNG: the chunks in a row from the signature to IEND.
FileExtent CheckFileExtent(const std::string& path);

}  // namespace glmapp

// The one entry of the library of image formats, shared by the library and its loader.
#pragma once

namespace glmapp {

class GeneralFormats;

// Raised whenever GeneralFormats or what it passes changes: a library of another build answers
// null rather than be called through a different table.
constexpr int kFormatsInterface = 1;
constexpr const char* kFormatsEntryName = "GlimmerlensFormats";
using FormatsEntry = GeneralFormats* (*)(int interfaceVersion);

}  // namespace glmapp

// Base64 (RFC 4648, standard alphabet, with padding) for the configuration blocks in the scene
// file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glmapp {

std::string EncodeBase64(const std::vector<uint8_t>& bytes);

// The bytes of a canonical base64 text, or nothing when the text holds a character outside the
// alphabet, whitespace included, has a length that is not a multiple of 4, misplaced padding,
// or non-zero bits after the last byte.
std::optional<std::vector<uint8_t>> DecodeBase64(const std::string& text);

}  // namespace glmapp

// Whole-stream brotli decoding for the embedded assets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vyx::assets {

// The bytes of one raw brotli stream (RFC 7932). Nothing when the stream is damaged, ends
// early, or is followed by extra bytes. `expected_size` is only reserved up front (one allocation
// instead of a chain of growing copies); the stream decides the length.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream,
                                             std::size_t expected_size = 0);

}  // namespace vyx::assets

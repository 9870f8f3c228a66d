#include "assets/brotli_decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace vyx::assets {
namespace {

constexpr std::size_t kPiece = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const noexcept { BrotliDecoderDestroyInstance(s); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream,
                                             std::size_t expected_size) {
  DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string out;
  out.reserve(std::max(stream.size(), expected_size));
  std::array<std::uint8_t, kPiece> buffer;
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t piece = std::min(kPiece, stream.size() - consumed);
    const std::uint8_t* next_in = stream.data() + consumed;
    std::size_t avail_in = piece;
    BrotliDecoderResult result;
    do {
      std::uint8_t* next_out = buffer.data();
      std::size_t avail_out = buffer.size();
      result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out,
                                             &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    consumed += piece - avail_in;

    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not what was stored.
      if (consumed != stream.size()) return std::nullopt;
      return out;
    }
    // The decoder asks for more only once it has taken the whole piece; guard against a spin.
    if (result == BROTLI_DECODER_RESULT_ERROR || avail_in != 0) return std::nullopt;
    // The decoder wants more input: a stream that is cut short never reports an error, so
    // running out of input here is the failure.
    if (consumed == stream.size()) return std::nullopt;
  }
}

}  // namespace vyx::assets

#include "icons/image_signature.h"

namespace spindrel::icons {

namespace {

using namespace std::string_view_literals;

// The first bytes of each format. WebP is a RIFF file whose form type, at offset 8, is
// "WEBP"; ICO begins with a reserved 0 and the resource type 1.
constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n"sv;
constexpr std::string_view kJpeg = "\xff\xd8\xff"sv;
constexpr std::string_view kGif87 = "GIF87a"sv;
constexpr std::string_view kGif89 = "GIF89a"sv;
constexpr std::string_view kRiff = "RIFF"sv;
constexpr std::string_view kWebp = "WEBP"sv;
constexpr std::string_view kBmp = "BM"sv;
constexpr std::string_view kIco = "\x00\x00\x01\x00"sv;

bool is_webp(std::string_view bytes) {
  return bytes.starts_with(kRiff) && bytes.size() >= 12 && bytes.substr(8, 4) == kWebp;
}

}  // namespace

bool looks_like_image(std::string_view bytes) {
  for (std::string_view signature : {kPng, kJpeg, kGif87, kGif89, kBmp, kIco}) {
    if (bytes.starts_with(signature)) return true;
  }
  return is_webp(bytes);
}

}  // namespace spindrel::icons

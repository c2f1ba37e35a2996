#include "unzip/ziptypes.h"

namespace unzip {

void ConvertSlashes(char* s) {
  for (; *s != '\0'; ++s) {
    if (*s == '/') *s = '\\';
  }
}

const char* FileNamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == ':' || *p == '\\') part = p + 1;
  }
  return part;
}

std::int8_t CompressionRatio(std::int32_t packedSize, std::int32_t size) {
  // 64-bit arithmetic: sizes from a damaged directory may be negative, where the scaled
  // product would overflow 32 bits.
  std::int64_t packed = packedSize;
  std::int64_t total = size;
  if (packed > 21474836) {
    packed /= 100;
    total /= 100;
  }
  if (total == 0) return 0;
  return static_cast<std::int8_t>(100 - packed * 100 / total);
}

}  // namespace unzip

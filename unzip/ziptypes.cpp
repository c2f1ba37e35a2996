#include "unzip/ziptypes.h"

#include <cstring>
#include <string_view>

namespace unzip {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Windows' rules for names (the Win32 file naming conventions): control characters and these
// are refused anywhere, ':' also because it names a stream of the file before it.
bool ForbiddenInName(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*", c) != nullptr;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The names Windows gives to devices, which stand for the device in every folder and whatever
// extension follows them (Microsoft, "Naming Files, Paths, and Namespaces"): CON, PRN, AUX,
// NUL, COM and LPT with a digit from 1 to 9 or a superscript 1, 2 or 3 (code page 1252 0xB9,
// 0xB2, 0xB3, which Windows counts as digits there), and the console's CONIN$ and CONOUT$.
bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  char upper[8] = {};
  if (base.size() < 3 || base.size() > sizeof upper) return false;
  for (std::size_t i = 0; i < base.size(); ++i) upper[i] = UpperAscii(base[i]);
  const std::string_view name(upper, base.size());
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
      name == "CONOUT$") {
    return true;
  }
  if (name.size() != 4 || !(name.starts_with("COM") || name.starts_with("LPT"))) return false;
  const char digit = name[3];
  return (digit >= '1' && digit <= '9') || digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
}

bool HoldsComponent(std::string_view component) {
  if (component.empty() || component == ".") return true;
  if (component.back() == '.' || component.back() == ' ') return false;
  return !IsDeviceName(component);
}

// Whether test holds for every component of path, the empty ones included.
template <typename Test>
bool EveryComponent(const char* path, Test test) {
  const char* start = path;
  for (const char* p = path;; ++p) {
    if (*p != '\0' && !IsSeparator(*p)) continue;
    if (!test(std::string_view(start, static_cast<std::size_t>(p - start)))) return false;
    if (*p == '\0') return true;
    start = p + 1;
  }
}

}  // namespace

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

bool HoldsOnWindows(const char* relative) {
  return EveryComponent(relative, [](std::string_view component) {
    for (const char c : component) {
      if (ForbiddenInName(c)) return false;
    }
    return HoldsComponent(component);
  });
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

std::int8_t CompressionRatio64(std::int64_t packedSize, std::int64_t size) {
  const auto fits = [](std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; };
  if (fits(packedSize) && fits(size)) {
    return CompressionRatio(static_cast<std::int32_t>(packedSize), static_cast<std::int32_t>(size));
  }
  if (packedSize > INT64_MAX / 100 || packedSize < INT64_MIN / 100) {
    packedSize /= 100;
    size /= 100;
  }
  if (size == 0) return 0;
  return static_cast<std::int8_t>(100 - packedSize * 100 / size);
}

}  // namespace unzip

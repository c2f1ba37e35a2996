/*
 * Converts between native paths and the installer's code page 1252 texts, and supplies the name
 * tests that the kit check and kit making share. WindowsForm and SameFileKey both turn '/' into
 * '\'. SameFileKey also folds case, so that names Windows would take for one file compare equal;
 * it first uses LooksLikeUtf8 to decide whether the name must be converted from UTF-8.
 * ScratchFolder makes a temporary folder with a random name and removes it, with its contents,
 * when it is destroyed.
 */
#include "kit/KitText.h"

#include <random>

#include "kit/Kit.h"
#include "platform/os/Cp1252.h"
#include "platform/os/Os.h"

namespace kit {

namespace fs = std::filesystem;

std::string WindowsForm(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  std::string text = plat::Utf8ToCp1252(std::string(utf8.begin(), utf8.end()));
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

std::string Quoted(std::string_view text) {
  return "\"" + plat::Cp1252ToUtf8(text) + "\"";
}

bool LooksLikeUtf8(std::string_view bytes) {
  bool beyondAscii = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is 0xE, so
    // 3 bytes. A stray continuation byte such as 0x85 gives 0, so the text is not UTF-8.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    beyondAscii = beyondAscii || length > 1;
    i += length;
  }
  // Pure ASCII returns false, because it reads the same in either encoding.
  return beyondAscii;
}

std::string SameFileKey(std::string_view name) {
  std::string key = LooksLikeUtf8(name) ? plat::Utf8ToCp1252(name) : std::string(name);
  for (char& c : key) {
    c = static_cast<char>(plat::cp1252::ToUpper(static_cast<std::uint8_t>(c)));
    if (c == '/') c = '\\';
  }
  return key;
}

ScratchFolder::ScratchFolder() {
  std::random_device random;
  // create_directory returns false when the name already exists, so a collision simply tries a new
  // random name, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("vt2_qorkit-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw KitError("no scratch folder could be made in " + fs::temp_directory_path().string());
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace kit

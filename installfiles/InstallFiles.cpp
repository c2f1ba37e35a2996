/*
 * Builds the installer's backup and journal paths by joining parts with a backslash, and reads and
 * writes its text files. TextFileReader hands out lines from 4096-byte blocks: a line ends at each
 * CR, which also takes one LF right after it, and a 0x1A byte stops the text. TextFileWriter
 * gathers lines in memory until Commit writes and flushes them. ParseRequiredSpace checks a
 * number's text, settles very large and very small values from its digit count alone, and rounds
 * the rest into the 64-bit range.
 */
#include "installfiles/InstallFiles.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string_view>

#include "fileservices/Errors.h"

namespace installfiles {
namespace {

constexpr char kCarriageReturn = '\x0D';
constexpr char kLineFeed = '\x0A';
constexpr char kEndOfText = '\x1A';  // Ctrl-Z: the text ends here even if the file goes on
constexpr std::size_t kReadBlock = 4096;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Clamps a whole-numbered value into the signed 64-bit range.
std::int64_t ToInt64(long double whole) {
  // Example: 1e19 is at least 2^63 and gives the maximum; -2^63 itself is still in range and
  // converts exactly.
  constexpr long double kTop = 9223372036854775808.0L;  // 2^63, exact in extended precision
  if (whole >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (whole < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(whole);
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

std::string BackupFolderPath(const std::string& gameDir) {
  return JoinPath(gameDir, BackupFolderName);
}

std::string BackupFilePath(const std::string& gameDir, const std::string& rel) {
  return JoinPath(BackupFolderPath(gameDir), rel);
}

std::string JournalPath(const std::string& gameDir) {
  return BackupFilePath(gameDir, JournalName);
}

std::string MirrorJournalPath(const std::string& installerDir) {
  return JoinPath(installerDir, JournalName);
}

TextFileReader::TextFileReader(const std::string& path) : buffer_(kReadBlock) {
  if (const plat::ErrorCode code = file_.Open(path, plat::File::Access::Read); code != plat::kOk)
    throw plat::EInOutError(code);
}

// The file is read only once the block is used up. atEnd_ keeps a zero-byte read from being tried
// again on later calls.
bool TextFileReader::Fill() {
  if (position_ < end_) return true;
  if (atEnd_) return false;
  std::uint32_t got = 0;
  const plat::ErrorCode code =
      file_.Read(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), got);
  if (code != plat::kOk) throw plat::EInOutError(code);
  position_ = 0;
  end_ = got;
  if (got == 0) atEnd_ = true;
  return got > 0;
}

bool TextFileReader::Eof() {
  // Fill comes first so that buffer_[position_] is a valid byte. A 0x1A is never consumed, so Eof
  // stays true and every later ReadLine returns an empty text.
  return !Fill() || buffer_[position_] == kEndOfText;
}

std::string TextFileReader::ReadLine() {
  std::string line;
  lineEnded_ = false;
  while (!Eof()) {
    const char c = buffer_[position_];
    if (c == kCarriageReturn) {
      ++position_;
      // When the CR is the last byte of a block, Fill loads the next block, so a CR LF split
      // across two reads still counts as one line end.
      if (Fill() && buffer_[position_] == kLineFeed) ++position_;
      lineEnded_ = true;
      return line;
    }
    // Take the run of ordinary bytes in one step.
    std::size_t stop = position_;
    while (stop < end_ && buffer_[stop] != kCarriageReturn && buffer_[stop] != kEndOfText) ++stop;
    line.append(buffer_.data() + position_, stop - position_);
    position_ = stop;
  }
  return line;
}

void TextFileReader::Close() {
  file_.Close();
  // atEnd_ makes a later Eof or ReadLine report the end without reading the closed file.
  position_ = end_ = 0;
  atEnd_ = true;
}

TextFileWriter::TextFileWriter(const std::string& path, Mode mode) {
  const auto access =
      mode == Mode::New ? plat::File::Access::CreateNew : plat::File::Access::Create;
  if (const plat::ErrorCode code = file_.Open(path, access); code != plat::kOk)
    throw plat::EInOutError(code);
}

void TextFileWriter::AddLine(const std::string& text) {
  pending_ += text;
  pending_ += "\r\n";
}

void TextFileWriter::Commit() {
  // The lines leave pending_ before any write, so a failed Commit drops them rather than writing
  // them again on the next Commit. The clear() gives the moved-from string a known empty state.
  const std::string lines = std::move(pending_);
  pending_.clear();
  std::size_t done = 0;
  while (done < lines.size()) {
    // Write takes a 32-bit count. done grows by what was actually put, so a short write simply
    // continues with the rest.
    const std::size_t chunk =
        std::min<std::size_t>(lines.size() - done, std::numeric_limits<std::uint32_t>::max());
    std::uint32_t put = 0;
    const plat::ErrorCode code =
        file_.Write(lines.data() + done, static_cast<std::uint32_t>(chunk), put);
    if (code != plat::kOk) throw plat::EInOutError(code);
    // A write that puts nothing would otherwise loop forever; it is reported as a full disk.
    if (put == 0) throw plat::EInOutError(plat::kDiskFull);
    done += put;
  }
  if (const plat::ErrorCode code = file_.Flush(); code != plat::kOk) throw plat::EInOutError(code);
}

void TextFileWriter::WriteLine(const std::string& text) {
  AddLine(text);
  Commit();
}

void TextFileWriter::Close() {
  if (const plat::ErrorCode code = file_.Close(); code != plat::kOk) throw plat::EInOutError(code);
}

std::int64_t ParseRequiredSpace(const std::string& line) {
  // The program never switches the C library away from its "C" locale, so the user's separator
  // comes from the locale that the environment names (LC_ALL, LC_NUMERIC, LANG).
  char separator = '.';
  try {
    // std::locale("") throws std::runtime_error when the environment names a locale that cannot be
    // built.
    separator = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
  } catch (const std::runtime_error&) {
    // The environment names a locale that is not installed: the "C" locale's separator.
  }
  return ParseRequiredSpace(line, separator);
}

std::int64_t ParseRequiredSpace(const std::string& line, char decimalSeparator) {
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < line.size() && line[at] == ' ') ++at;
  };
  const auto takeSign = [&] {
    const bool negative = at < line.size() && line[at] == '-';
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) ++at;
    return negative;
  };
  const auto takeDigits = [&] {
    const std::size_t start = at;
    while (at < line.size() && IsDigit(line[at])) ++at;
    return std::string_view(line).substr(start, at - start);
  };

  skipBlanks();
  const bool negative = takeSign();
  const std::string_view whole = takeDigits();
  std::string_view fraction;
  if (at < line.size() && line[at] == decimalSeparator) {
    ++at;
    fraction = takeDigits();
  }
  // Needs a digit before or after the separator: "." alone or a bare sign is refused.
  bool wellFormed = !whole.empty() || !fraction.empty();
  std::int64_t exponent = 0;
  if (wellFormed && at < line.size() && (line[at] == 'E' || line[at] == 'e')) {
    ++at;
    const bool negativeExponent = takeSign();
    const std::string_view digits = takeDigits();
    wellFormed = !digits.empty();
    for (const char d : digits)
      exponent = std::min<std::int64_t>(exponent * 10 + (d - '0'), 1'000'000'000);
    if (negativeExponent) exponent = -exponent;
  }
  skipBlanks();
  if (!wellFormed || at != line.size()) throw fileservices::EConvertError(line);

  // The decimal magnitude m of the value, 10^(m-1) <= |value| < 10^m, settles the far ranges
  // without converting: from 10^19 on the value is beyond the 64-bit range, below 0.1 it rounds
  // to 0.
  const std::size_t firstWhole = whole.find_first_not_of('0');
  const std::size_t firstFraction = fraction.find_first_not_of('0');
  if (firstWhole == std::string_view::npos && firstFraction == std::string_view::npos) return 0;
  // Example: "123.4e2" gives 2 + 3 = 5, since 10^4 <= 12340 < 10^5. "0.05" has no nonzero whole
  // digit and its first nonzero fraction digit at index 1, so its magnitude is -1.
  const std::int64_t magnitude =
      exponent + (firstWhole != std::string_view::npos
                      ? static_cast<std::int64_t>(whole.size() - firstWhole)
                      : -static_cast<std::int64_t>(firstFraction));
  // 10^19 is above 2^63, about 9.22e18. Magnitude 19 (10^18 up to 10^19) is converted here and
  // clamped by ToInt64.
  if (magnitude > 19) {
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  if (magnitude < 0) return 0;

  // Rewritten with '.' so that it converts the same in any locale.
  const std::string number =
      std::string(whole) + "." + std::string(fraction) + "e" + std::to_string(exponent);
  long double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc{} || end != number.data() + number.size())
    throw fileservices::EConvertError(line);
  // In the default rounding mode, nearbyint rounds ties to even: 2.5 gives 2, and 0.5 gives 0.
  return ToInt64(std::nearbyint(negative ? -value : value));
}

}  // namespace installfiles

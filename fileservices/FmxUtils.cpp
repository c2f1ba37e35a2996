#include "fileservices/FmxUtils.h"

#include <vector>

#include "fileservices/Errors.h"
#include "platform/os/Os.h"

namespace fileservices {
namespace {

// The text after the last separator or drive colon of a path: the name a copy into a folder
// takes. Both '\' and '/' separate components.
std::string FileNamePartOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Deletes a partly written destination and reports the failure that cut the copy short.
[[noreturn]] void AbandonCopy(plat::File& destination, const std::string& destinationPath,
                              plat::ErrorCode code) {
  destination.Close();
  plat::DeleteFile(destinationPath);
  throw plat::EInOutError(code);
}

// Whether two paths name the same file once case and separators are resolved. The source is
// held open for reading without letting anyone write it, so such a destination cannot be
// created; POSIX has no share modes, and creating it would empty the source.
bool SameFile(const std::string& first, const std::string& second) {
  std::string nativeFirst;
  std::string nativeSecond;
  return plat::ResolvePath(plat::ExpandPath(first), nativeFirst) == plat::kOk &&
         plat::ResolvePath(plat::ExpandPath(second), nativeSecond) == plat::kOk &&
         nativeFirst == nativeSecond;
}

}  // namespace

bool FileHasAttributes(const std::string& path, std::uint16_t bits) {
  std::uint32_t attributes = 0;
  if (plat::GetAttributes(path, attributes) != plat::kOk) return false;
  return (attributes & bits) == bits;
}

void DuplicateFile(const std::string& source, const std::string& destination) {
  std::string target = plat::ExpandPath(destination);
  if (FileHasAttributes(target, plat::kAttrDirectory)) target += "\\" + FileNamePartOf(source);

  std::vector<std::uint8_t> buffer(CopyBufferSize);

  plat::File input;
  if (input.Open(source, plat::File::Access::Read) != plat::kOk) throw EFOpenError(source);
  if (SameFile(source, target)) throw EFCreateError(target);
  plat::File output;
  if (output.Open(target, plat::File::Access::Create) != plat::kOk) throw EFCreateError(target);

  const auto blockSize = static_cast<std::uint32_t>(CopyBufferSize);
  for (;;) {
    std::uint32_t got = 0;
    if (const plat::ErrorCode code = input.Read(buffer.data(), blockSize, got); code != plat::kOk)
      AbandonCopy(output, target, code);
    if (got > 0) {
      std::uint32_t put = 0;
      const plat::ErrorCode code = output.Write(buffer.data(), got, put);
      if (code != plat::kOk) AbandonCopy(output, target, code);
      if (put < got) AbandonCopy(output, target, plat::kDiskFull);
    }
    if (got < blockSize) break;
  }
  if (const plat::ErrorCode code = output.Close(); code != plat::kOk)
    AbandonCopy(output, target, code);
}

void RelocateFile(const std::string& source, const std::string& destination) {
  const std::string target = plat::ExpandPath(destination);
  if (plat::MoveFile(source, target) == plat::kOk) return;
  if (FileHasAttributes(source, plat::kAttrReadOnly)) throw EFCantMove(source);
  DuplicateFile(source, target);
}

void OpenWithShell(const std::string& file, const std::string& parameters,
                   const std::string& folder, std::int32_t /*windowState*/) {
  plat::Launch(file, parameters, folder);
}

}  // namespace fileservices

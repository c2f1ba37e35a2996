// The installer programs a kit carries, told apart by their headers.
#include <cstring>
#include <fstream>

#include "kit/Kit.h"
#include "kit/ProgramHeaders.h"

namespace kit {
namespace {

namespace fs = std::filesystem;
using namespace programheaders;

// Builds the value from the last byte down to the first, shifting left 8 bits each time; for
// example, bytes 0x34 0x12 with count 2 give 0x1234. A count above 4 would overflow the 32-bit
// result.
std::uint32_t LittleEndian(const char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

// The table is built once. Only the 32-bit Windows entry is optional, which both CheckPrograms and
// InstallerPrograms respect.
const std::array<KitProgram, 3>& KitPrograms() {
  static const std::array<KitProgram, 3> kPrograms = {{
      {ProgramKind::Linux, "vt2_qor", "Linux (x86-64)", true},
      {ProgramKind::Windows64, "vt2_qor.exe", "Windows (x86-64)", true},
      {ProgramKind::Windows32, "vt2_qor32.exe", "32-bit Windows (i686)", false},
  }};
  return kPrograms;
}

const KitProgram& KitProgramOf(ProgramKind kind) {
  for (const KitProgram& program : KitPrograms())
    if (program.kind == kind) return program;
  // Reached only if a ProgramKind has no entry in the table.
  throw std::logic_error("every kind of program has its entry");
}

std::optional<ProgramKind> ProgramKindOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[64] = {};
  in.read(header, sizeof header);
  // A file shorter than the 64-byte header counts as no program, which also covers a file that
  // cannot be opened.
  if (in.gcount() < static_cast<std::streamsize>(sizeof header)) return std::nullopt;
  if (std::memcmp(header, kElfMagic, sizeof kElfMagic) == 0) {
    if (static_cast<std::uint8_t>(header[kElfClassOffset]) == kElfClass64 &&
        LittleEndian(header + kElfMachineOffset, 2) == kElfMachineX86_64)
      return ProgramKind::Linux;
    return std::nullopt;
  }
  if (std::memcmp(header, kDosMagic, sizeof kDosMagic) != 0) return std::nullopt;
  char pe[6] = {};
  // The DOS header points to the PE header. If the offset lies past the end of the file, the read
  // fails and the !in test rejects the file.
  in.seekg(LittleEndian(header + kPeOffsetField, 4));
  in.read(pe, sizeof pe);
  if (!in || std::memcmp(pe, kPeSignature, sizeof kPeSignature) != 0) return std::nullopt;
  // The 2-byte machine field follows the PE signature directly, which is why the file reads 6
  // bytes there.
  switch (LittleEndian(pe + sizeof kPeSignature, 2)) {
    case kPeMachineAmd64:
      return ProgramKind::Windows64;
    case kPeMachineI386:
      return ProgramKind::Windows32;
    default:
      return std::nullopt;
  }
}

}  // namespace kit

// How the kit tool tells the installer programs apart by their first bytes.
#pragma once

#include <cstdint>

namespace kit::programheaders {

// ELF (System V ABI, "ELF Header"): the magic 0x7F 'E' 'L' 'F', the class at offset 4 (2: 64-bit)
// and the machine at offset 18, little-endian (62: EM_X86_64).
inline constexpr char kElfMagic[4] = {'\x7F', 'E', 'L', 'F'};
inline constexpr int kElfClassOffset = 4;
inline constexpr std::uint8_t kElfClass64 = 2;
inline constexpr int kElfMachineOffset = 18;
inline constexpr std::uint16_t kElfMachineX86_64 = 62;

// PE (Microsoft, "PE Format"): the MS-DOS stub begins with "MZ" and holds at offset 0x3C the
// offset of the signature "PE\0\0", which the COFF header's machine field follows (0x8664:
// x64, 0x014C: Intel 386).
inline constexpr char kDosMagic[2] = {'M', 'Z'};
inline constexpr int kPeOffsetField = 0x3C;
inline constexpr char kPeSignature[4] = {'P', 'E', '\0', '\0'};
inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kPeMachineI386 = 0x014C;

}  // namespace kit::programheaders

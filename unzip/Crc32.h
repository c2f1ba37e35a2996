// The CRC-32 of the ZIP format (ZIP application note, section 4.4.7: the CRC of ISO 3309 /
// ITU-T V.42, as in IEEE 802.3): reflected polynomial 0xEDB88320, register started at all ones,
// result complemented. Bytes enter least significant bit first.
//
// Three ways to the same register: the table code, eight bytes a step on any processor, and
// folding with carry-less multiplication where the processor has it, chosen at run time: 128
// bits a step (PCLMULQDQ, in AVX's encoding where the processor has AVX), 256 (AVX2 with
// VPCLMULQDQ) or 512 (AVX-512 with VPCLMULQDQ); the two last not in the Windows build. Folding
// serves runs of kCrcFoldingMinimum bytes or more, the AVX2 and the wide folding runs of
// kCrcAvx2FoldingMinimum and kCrcWideFoldingMinimum; shorter runs, and the last bytes of a run
// that do not fill 16, go through the table code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace unzip {

// Entry n is the register after the byte n went through it, starting from zero: 0x00000000,
// 0x77073096, ..., 0x2D02EF8D. Computed from the polynomial when the program is compiled.
extern const std::array<std::uint32_t, 256>& CrcTable;

// The register in the engine's running CRC.
void ResetCrc(std::uint32_t& crc);
void UpdateCrc(std::uint32_t& crc, const std::uint8_t* data, std::uint16_t count);
void FinishCrc(std::uint32_t& crc);

// Each returns the register after count bytes went through crc.
std::uint32_t AdvanceCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t count);
std::uint32_t AdvanceCrcByTable(std::uint32_t crc, const std::uint8_t* data, std::size_t count);
// Only where CrcFoldingAvailable(); any count, the folding itself starts at kCrcFoldingMinimum.
std::uint32_t AdvanceCrcByFolding(std::uint32_t crc, const std::uint8_t* data, std::size_t count);
// The same folding in AVX's encoding, only where CrcAvxFoldingAvailable().
std::uint32_t AdvanceCrcByAvxFolding(std::uint32_t crc, const std::uint8_t* data,
                                     std::size_t count);

// Only where CrcAvx2FoldingAvailable() or CrcWideFoldingAvailable(); any count, shorter ones
// fold 128 bits a step.
std::uint32_t AdvanceCrcByAvx2Folding(std::uint32_t crc, const std::uint8_t* data,
                                      std::size_t count);
std::uint32_t AdvanceCrcByWideFolding(std::uint32_t crc, const std::uint8_t* data,
                                      std::size_t count);

// Whether this processor (and this build) can fold: x86 with SSE2 and PCLMULQDQ; in AVX's
// encoding: AVX too, with the system keeping its registers; 256 bits a step: all that and AVX2
// and VPCLMULQDQ; and 512 bits a step: AVX's folding and AVX-512 (F) and VPCLMULQDQ, with the
// system keeping their registers.
bool CrcFoldingAvailable();
bool CrcAvxFoldingAvailable();
bool CrcAvx2FoldingAvailable();
bool CrcWideFoldingAvailable();
inline constexpr std::size_t kCrcFoldingMinimum = 64;
inline constexpr std::size_t kCrcAvx2FoldingMinimum = 128;
inline constexpr std::size_t kCrcWideFoldingMinimum = 256;

}  // namespace unzip

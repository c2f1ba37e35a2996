// The CRC-32 by folding with carry-less multiplication (PCLMULQDQ), for x86 processors that
// have it; other builds keep to the table code.
//
// The arithmetic. A message M of N bits has the CRC register r when r(x) = M(x) * x^32 mod P(x),
// where M(x) gives the message's first bit the highest power (ZIP's CRC sends each byte least
// significant bit first) and P is the polynomial 0x104C11DB7. Loaded little-endian, bit b of a
// 64-bit lane holds the coefficient of x^(63 - b) of its piece ("reflected"), and bit c of a
// 128-bit register that of x^(127 - c). The carry-less product of two reflected 64-bit lanes A
// and B puts the coefficient of x^(126 - c) of A * B into bit c: read as a reflected 128-bit
// value, that is A * B * x.
//
// A 128-bit register X standing D bits before a later piece of the message adds X(x) * x^D to
// it. Its low lane is the upper half H, its high lane the lower half L: X * x^D =
// H * x^(64 + D) + L * x^D, which is congruent mod P to
//   H * (x^(63 + D) mod P) * x  +  L * (x^(D - 1) mod P) * x,
// two carry-less products of at most 96 bits, with the reduced powers as reflected 64-bit
// constants. Folding keeps four registers 512 bits apart, then folds them into one by 128 bits
// at a time. What remains is congruent to the message so far; its CRC, X(x) * x^32 mod P, is
// what the table code gives for X's 16 bytes from a zero register. The running register r
// enters by XOR into the first 32 bits, which stand exactly where r(x) * x^N does.
//
// The same folding compiled for AVX uses its three-operand forms: no register copies before the
// products, and the message's blocks taken straight from memory by the XORs.
//
// The wide folding does the same with 512-bit registers (AVX-512 with VPCLMULQDQ), whose four
// 128-bit lanes each fold as above with the same constants: four registers 2048 bits apart, then
// folded into one by 512 bits at a time, whose four lanes, 128 bits apart, end in one 128-bit
// register as the narrow folding's do. The AVX2 folding does it with 256-bit registers
// (VPCLMULQDQ without AVX-512): four registers 1024 bits apart, folded into one by 256 bits at a
// time, whose two lanes end in one.
#include <cstddef>
#include <cstdint>

#include "unzip/Crc32.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VT2_CRC_FOLDING 1
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
// Not in the Windows build: GCC for mingw-w64 cannot align its stack for the spills of 512-bit
// registers.
#if !defined(_WIN32)
#define VT2_CRC_WIDE_FOLDING 1
#include <immintrin.h>
#endif
#endif

namespace unzip {

#ifdef VT2_CRC_FOLDING

namespace {

// x^n mod P, plain (bit i is the coefficient of x^i).
constexpr std::uint32_t PowerOfXModP(int n) {
  std::uint32_t r = 1;
  for (int i = 0; i < n; ++i) r = (r << 1) ^ ((r & 0x80000000u) != 0 ? 0x04C11DB7u : 0u);
  return r;
}

constexpr std::uint32_t Reversed32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

// x^n mod P as a reflected 64-bit lane: the coefficient of x^i in bit 63 - i.
constexpr std::int64_t ReflectedLane(int n) {
  return static_cast<std::int64_t>(std::uint64_t{Reversed32(PowerOfXModP(n))} << 32);
}

// The two constants of a fold by D bits: for the low lane (H) and for the high lane (L).
struct FoldConstants {
  std::int64_t low;
  std::int64_t high;
};
constexpr FoldConstants FoldBy(int bits) {
  return {ReflectedLane(63 + bits), ReflectedLane(bits - 1)};
}
constexpr FoldConstants kFoldBy2048 = FoldBy(2048);
constexpr FoldConstants kFoldBy1024 = FoldBy(1024);
constexpr FoldConstants kFoldBy512 = FoldBy(512);
constexpr FoldConstants kFoldBy256 = FoldBy(256);
constexpr FoldConstants kFoldBy128 = FoldBy(128);

#define VT2_FOLDING_TARGET __attribute__((target("sse2,pclmul")))
#define VT2_AVX_FOLDING_TARGET __attribute__((target("avx,pclmul")))

// The pieces below are inlined into each folding's entry, and so take its instruction set.
[[gnu::always_inline]] VT2_FOLDING_TARGET inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// X * x^D mod P (congruent, 96 bits at most) plus the 128 bits that stand D bits after X.
[[gnu::always_inline]] VT2_FOLDING_TARGET inline __m128i Fold(__m128i x, __m128i constants,
                                                              __m128i next) {
  const __m128i upperHalf = _mm_clmulepi64_si128(x, constants, 0x00);
  const __m128i lowerHalf = _mm_clmulepi64_si128(x, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(upperHalf, lowerHalf), next);
}

// The register after the 16 bytes of x and the count bytes from p that follow them.
[[gnu::always_inline]] VT2_FOLDING_TARGET inline std::uint32_t FoldedTail(__m128i x,
                                                                          const std::uint8_t* p,
                                                                          std::size_t count) {
  const __m128i by128 = _mm_set_epi64x(kFoldBy128.high, kFoldBy128.low);
  for (; count >= 16; p += 16, count -= 16) x = Fold(x, by128, Load(p));
  alignas(16) std::uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return AdvanceCrcByTable(AdvanceCrcByTable(0, rest, sizeof rest), p, count);
}

[[gnu::always_inline]] VT2_FOLDING_TARGET inline std::uint32_t FoldedBody(std::uint32_t crc,
                                                                          const std::uint8_t* p,
                                                                          std::size_t count) {
  const __m128i by512 = _mm_set_epi64x(kFoldBy512.high, kFoldBy512.low);
  const __m128i by128 = _mm_set_epi64x(kFoldBy128.high, kFoldBy128.low);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  // Counted in steps, so that the loop keeps no byte count.
  const std::size_t steps = count / 64 - 1;
  count %= 64;
  p += 64;
  for (std::size_t step = 0; step < steps; ++step, p += 64) {
    x0 = Fold(x0, by512, Load(p));
    x1 = Fold(x1, by512, Load(p + 16));
    x2 = Fold(x2, by512, Load(p + 32));
    x3 = Fold(x3, by512, Load(p + 48));
  }
  return FoldedTail(Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3), p, count);
}

VT2_FOLDING_TARGET std::uint32_t Folded(std::uint32_t crc, const std::uint8_t* p,
                                        std::size_t count) {
  return FoldedBody(crc, p, count);
}

VT2_AVX_FOLDING_TARGET std::uint32_t AvxFolded(std::uint32_t crc, const std::uint8_t* p,
                                               std::size_t count) {
  return FoldedBody(crc, p, count);
}

#ifdef VT2_CRC_WIDE_FOLDING

#define VT2_WIDE_FOLDING_TARGET __attribute__((target("sse2,pclmul,avx512f,vpclmulqdq")))

VT2_WIDE_FOLDING_TARGET inline __m512i WideLoad(const std::uint8_t* p) {
  return _mm512_loadu_si512(p);
}

VT2_WIDE_FOLDING_TARGET inline __m512i WideFold(__m512i x, __m512i constants, __m512i next) {
  const __m512i upperHalves = _mm512_clmulepi64_epi128(x, constants, 0x00);
  const __m512i lowerHalves = _mm512_clmulepi64_epi128(x, constants, 0x11);
  return _mm512_xor_si512(_mm512_xor_si512(upperHalves, lowerHalves), next);
}

VT2_WIDE_FOLDING_TARGET inline __m512i WideConstants(const FoldConstants& fold) {
  return _mm512_set_epi64(fold.high, fold.low, fold.high, fold.low, fold.high, fold.low, fold.high,
                          fold.low);
}

// One 128-bit lane. (The zeroing forms of GCC 12's lane and broadcast intrinsics: the others
// start from an undefined register, which its uninitialized-use warning names.)
template <int kLane>
VT2_WIDE_FOLDING_TARGET inline __m128i Lane(__m512i x) {
  return _mm512_maskz_extracti32x4_epi32(0xF, x, kLane);
}

VT2_WIDE_FOLDING_TARGET std::uint32_t WideFolded(std::uint32_t crc, const std::uint8_t* p,
                                                 std::size_t count) {
  const __m512i by2048 = WideConstants(kFoldBy2048);
  const __m512i by512 = WideConstants(kFoldBy512);
  const __m128i by128 = _mm_set_epi64x(kFoldBy128.high, kFoldBy128.low);
  __m512i x0 = _mm512_xor_si512(WideLoad(p), _mm512_maskz_set1_epi32(1, static_cast<int>(crc)));
  __m512i x1 = WideLoad(p + 64);
  __m512i x2 = WideLoad(p + 128);
  __m512i x3 = WideLoad(p + 192);
  p += 256;
  count -= 256;
  for (; count >= 256; p += 256, count -= 256) {
    x0 = WideFold(x0, by2048, WideLoad(p));
    x1 = WideFold(x1, by2048, WideLoad(p + 64));
    x2 = WideFold(x2, by2048, WideLoad(p + 128));
    x3 = WideFold(x3, by2048, WideLoad(p + 192));
  }
  __m512i x = WideFold(WideFold(WideFold(x0, by512, x1), by512, x2), by512, x3);
  for (; count >= 64; p += 64, count -= 64) x = WideFold(x, by512, WideLoad(p));
  const __m128i lanes =
      Fold(Fold(Fold(Lane<0>(x), by128, Lane<1>(x)), by128, Lane<2>(x)), by128, Lane<3>(x));
  return FoldedTail(lanes, p, count);
}

#define VT2_AVX2_FOLDING_TARGET __attribute__((target("avx2,pclmul,vpclmulqdq")))

VT2_AVX2_FOLDING_TARGET inline __m256i Avx2Load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VT2_AVX2_FOLDING_TARGET inline __m256i Avx2Fold(__m256i x, __m256i constants, __m256i next) {
  const __m256i upperHalves = _mm256_clmulepi64_epi128(x, constants, 0x00);
  const __m256i lowerHalves = _mm256_clmulepi64_epi128(x, constants, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(upperHalves, lowerHalves), next);
}

VT2_AVX2_FOLDING_TARGET inline __m256i Avx2Constants(const FoldConstants& fold) {
  return _mm256_set_epi64x(fold.high, fold.low, fold.high, fold.low);
}

VT2_AVX2_FOLDING_TARGET std::uint32_t Avx2Folded(std::uint32_t crc, const std::uint8_t* p,
                                                 std::size_t count) {
  const __m256i by1024 = Avx2Constants(kFoldBy1024);
  const __m256i by256 = Avx2Constants(kFoldBy256);
  const __m128i by128 = _mm_set_epi64x(kFoldBy128.high, kFoldBy128.low);
  __m256i x0 =
      _mm256_xor_si256(Avx2Load(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc)));
  __m256i x1 = Avx2Load(p + 32);
  __m256i x2 = Avx2Load(p + 64);
  __m256i x3 = Avx2Load(p + 96);
  p += 128;
  count -= 128;
  for (; count >= 128; p += 128, count -= 128) {
    x0 = Avx2Fold(x0, by1024, Avx2Load(p));
    x1 = Avx2Fold(x1, by1024, Avx2Load(p + 32));
    x2 = Avx2Fold(x2, by1024, Avx2Load(p + 64));
    x3 = Avx2Fold(x3, by1024, Avx2Load(p + 96));
  }
  __m256i x = Avx2Fold(Avx2Fold(Avx2Fold(x0, by256, x1), by256, x2), by256, x3);
  for (; count >= 32; p += 32, count -= 32) x = Avx2Fold(x, by256, Avx2Load(p));
  const __m128i lanes = Fold(_mm256_castsi256_si128(x), by128, _mm256_extracti128_si256(x, 1));
  return FoldedTail(lanes, p, count);
}

#endif

bool DetectFolding() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
}

// Whether the system keeps the register states that `states` names (XGETBV's feature mask: bit
// 1 SSE, bit 2 AVX, bits 5 to 7 AVX-512), on a processor that has XGETBV (OSXSAVE).
bool SystemKeeps(unsigned states) {
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & states) == states;
}

// PCLMULQDQ and AVX in the processor, and the AVX registers kept by the system.
bool DetectAvxFolding() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & bit_PCLMUL) == 0 || (ecx & kOsXsave) == 0 || (ecx & kAvx) == 0) return false;
  return SystemKeeps(0x6);
}

#ifdef VT2_CRC_WIDE_FOLDING

// What the folding in AVX's encoding needs, as the wide folding's shorter runs take it, and
// AVX-512 (F) and VPCLMULQDQ in the processor, with the system keeping their registers.
bool DetectWideFolding() {
  if (!DetectAvxFolding()) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned kAvx512F = 1u << 16, kVpclmulqdq = 1u << 10;
  if ((ebx & kAvx512F) == 0 || (ecx & kVpclmulqdq) == 0) return false;
  return SystemKeeps(0xE6);
}

// What the folding in AVX's encoding needs, as the AVX2 folding's shorter runs take it, and
// AVX2 and VPCLMULQDQ in the processor (their registers are AVX's).
bool DetectAvx2Folding() {
  if (!DetectAvxFolding()) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned kAvx2 = 1u << 5, kVpclmulqdq = 1u << 10;
  return (ebx & kAvx2) != 0 && (ecx & kVpclmulqdq) != 0;
}

#endif

}  // namespace

bool CrcFoldingAvailable() {
  static const bool available = DetectFolding();
  return available;
}

std::uint32_t AdvanceCrcByFolding(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  if (count < kCrcFoldingMinimum) return AdvanceCrcByTable(crc, data, count);
  return Folded(crc, data, count);
}

bool CrcAvxFoldingAvailable() {
  static const bool available = DetectAvxFolding();
  return available;
}

std::uint32_t AdvanceCrcByAvxFolding(std::uint32_t crc, const std::uint8_t* data,
                                     std::size_t count) {
  if (count < kCrcFoldingMinimum) return AdvanceCrcByTable(crc, data, count);
  return AvxFolded(crc, data, count);
}

#endif

#ifdef VT2_CRC_WIDE_FOLDING

bool CrcWideFoldingAvailable() {
  static const bool available = DetectWideFolding();
  return available;
}

std::uint32_t AdvanceCrcByWideFolding(std::uint32_t crc, const std::uint8_t* data,
                                      std::size_t count) {
  if (count < kCrcWideFoldingMinimum) return AdvanceCrcByAvxFolding(crc, data, count);
  return WideFolded(crc, data, count);
}

bool CrcAvx2FoldingAvailable() {
  static const bool available = DetectAvx2Folding();
  return available;
}

std::uint32_t AdvanceCrcByAvx2Folding(std::uint32_t crc, const std::uint8_t* data,
                                      std::size_t count) {
  if (count < kCrcAvx2FoldingMinimum) return AdvanceCrcByAvxFolding(crc, data, count);
  return Avx2Folded(crc, data, count);
}

#else

bool CrcWideFoldingAvailable() {
  return false;
}

bool CrcAvx2FoldingAvailable() {
  return false;
}

std::uint32_t AdvanceCrcByAvx2Folding(std::uint32_t crc, const std::uint8_t* data,
                                      std::size_t count) {
  return AdvanceCrcByFolding(crc, data, count);
}

std::uint32_t AdvanceCrcByWideFolding(std::uint32_t crc, const std::uint8_t* data,
                                      std::size_t count) {
  return AdvanceCrcByFolding(crc, data, count);
}

#endif

#ifndef VT2_CRC_FOLDING

bool CrcFoldingAvailable() {
  return false;
}

std::uint32_t AdvanceCrcByFolding(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  return AdvanceCrcByTable(crc, data, count);
}

bool CrcAvxFoldingAvailable() {
  return false;
}

std::uint32_t AdvanceCrcByAvxFolding(std::uint32_t crc, const std::uint8_t* data,
                                     std::size_t count) {
  return AdvanceCrcByTable(crc, data, count);
}

#endif

}  // namespace unzip

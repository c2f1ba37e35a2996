// The symbols of a fixed or dynamic block: a careful loop that reads the input exactly as the
// decoding tables' walks ask for it, and a fast loop for as long as enough input and window
// room remain.
#include "unzip/InflateSymbols.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "unzip/BitInput.h"
#include "unzip/InflateTables.h"
#include "unzip/InputOutput.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VT2_BMI2_FAST_LOOP 1
#include <cpuid.h>
#endif
#if defined(VT2_BMI2_FAST_LOOP) && defined(__x86_64__)
#define VT2_BZHI 1
#endif

namespace unzip {

namespace {

FastSymbolLoop fastLoop = FastSymbolLoop::Best;
std::uint64_t fastLoopRuns = 0;

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// A piece of a copy, read whole before it is stored: the source may overlap the destination.
template <std::size_t kBytes>
inline void CopyPiece(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t piece[kBytes];
  std::memcpy(piece, from, kBytes);
  std::memcpy(to, piece, kBytes);
}

inline void Copy8(std::uint8_t* to, const std::uint8_t* from) {
  CopyPiece<8>(to, from);
}

// Walks a code's tables from the root to the entry of the next code, reading bits as each
// table needs them, and drops the code's bits; an invalid entry is returned with its bits left.
PackedEntry WalkCarefully(const CodeTables& tables, BitInput& in) {
  in.Require(tables.bits);
  PackedEntry entry = tables.root[in.Peek(tables.bits)];
  while (PackedIsLink(entry)) {
    in.Drop(PackedDropBits(entry));
    const std::uint32_t width = PackedLinkWidth(entry);
    in.Require(width);
    entry = tables.root[PackedValue(entry) + in.Peek(width)];
  }
  if (!PackedIsInvalid(entry)) in.Drop(PackedCodeBits(entry));
  return entry;
}

// Copies one chunk of a back-reference inside the window with the result of a front-to-back
// byte copy: `gap` is the destination's position less the source's.
inline void CopyChunk(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n,
                      std::int32_t gap) {
  std::uint32_t i = 0;
  if (gap >= 8) {
    // The source starts at least 8 bytes before the destination: each piece of up to 8 bytes
    // reads only bytes that are already final and does not overlap its own destination. The
    // last piece may overlap the one before it in the destination, never beyond the chunk.
    for (; i + 8 <= n; i += 8) Copy8(to + i, from + i);
    const std::uint32_t rest = n - i;
    if (rest >= 4) {
      std::memcpy(to + i, from + i, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (rest >= 2) {
      std::memcpy(to + i, from + i, 2);
      std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (rest == 1) {
      to[i] = from[i];
    }
    return;
  }
  if (gap < 0) {
    // A source ahead of the destination, which a forward copy reads before it overwrites it.
    std::memmove(to, from, n);
    return;
  }
  if (gap == 0) return;  // the source is the destination (distance 32768): nothing changes
  if (gap == 1) {
    std::memset(to, from[0], n);
    return;
  }
  // A short pattern repeats byte by byte.
  for (; i < n; ++i) to[i] = from[i];
}

// Copies as much of a back-reference of `length` bytes from `source` (a window position, taken
// modulo the window's size) to `pos` as fits before the window's end, in chunks that end at
// the window's end on either side. Returns the bytes copied; `source` moves on with them.
template <std::uint32_t kWindowSize>
std::uint32_t CopyToWindowEnd(std::uint8_t* window, std::uint32_t pos, std::uint32_t& source,
                              std::uint32_t length) {
  std::uint32_t copied = 0;
  while (copied < length && pos < kWindowSize) {
    source &= kWindowSize - 1;
    std::uint32_t chunk = kWindowSize - (source > pos ? source : pos);
    if (chunk > length - copied) chunk = length - copied;
    CopyChunk(window + pos, window + source, chunk,
              static_cast<std::int32_t>(pos) - static_cast<std::int32_t>(source));
    pos += chunk;
    source += chunk;
    copied += chunk;
  }
  return copied;
}

// The fast loop's bit input: a word-wide bit buffer, refilled a word at a time. `bits` holds
// the stream's next bits from bit 0; of `left`, the count of bits that `in` has moved past,
// only the low 6 bits count (it is below 64): drops subtract whole entries, whose low 6 bits are
// their bit count and whose bits above them are multiples of 64. The bits of the buffer above
// that count are the stream's own next bits too.
struct FastInput {
  std::uint64_t bits;
  std::uint32_t left;
  const std::uint8_t* in;
};

// The count of the buffer's bits: the low 6 bits of `left`.
inline std::uint32_t BitsHeld(const FastInput& input) {
  return input.left & 63;
}

[[gnu::always_inline]] inline void Refill(FastInput& input) {
  input.bits |= LoadLittleEndian64(input.in) << BitsHeld(input);
  input.in += 7 - ((input.left >> 3) & 7);
  input.left |= 56;
}

[[gnu::always_inline]] inline void Drop(FastInput& input, PackedEntry entry) {
  input.bits >>= PackedDropBits(entry);
  input.left -= entry;
}

// The low bits of `bits`, as many as the low byte of `count` says: below 64, or below 32 where
// `Word` is std::uint32_t (a 32-bit result, without a widening before its use). With BMI2 one
// bit extraction, which needs no copy of the bits first as a mask does and no count of its own
// (written out: the compiler makes a mask of a count it knows to be below 64).
template <bool kBmi2, class Word>
inline Word LowBits(std::uint64_t bits, Word count) {
#ifdef VT2_BZHI
  if constexpr (kBmi2) {
    Word low;
    if constexpr (sizeof(Word) == 4) {
      asm("bzhi %k2, %k1, %k0" : "=r"(low) : "r"(bits), "r"(count));
    } else {
      asm("bzhi %2, %1, %0" : "=r"(low) : "r"(bits), "r"(count));
    }
    return low;
  }
#endif
  return static_cast<Word>(bits & ((std::uint64_t{1} << static_cast<std::uint8_t>(count)) - 1));
}

// The value of a length entry, with its extra bits where they still had to be read, taken from
// the bits as they were before its drop; in 64 bits, as the copy adds it to addresses. Its bit
// count is the whole low byte (the literal flag in it is clear), and the code's bits are shifted
// out by entry bits 8..13 unmasked: bit 12 and the end flag above its four bits of code length
// are clear in a length entry, and a 64-bit shift reads no more bits.
inline std::uint64_t LengthWithExtra(std::uint64_t before, PackedEntry entry) {
  std::uint64_t value = std::uint64_t{entry} >> 16;
  if ((entry & kPackedExtraFollows) != 0) {
    const std::uint32_t dropBits = static_cast<std::uint8_t>(entry);
    const std::uint64_t codeAndExtra = before & ((std::uint64_t{1} << dropBits) - 1);
    value += static_cast<std::uint32_t>(codeAndExtra >> ((entry >> 8) & 63u));
  }
  return value;
}

// The value of a distance entry, built with CodeBitsField::Always: the same without a test.
template <bool kBmi2>
inline std::uint32_t DistanceWithExtra(std::uint64_t before, PackedEntry entry) {
  const std::uint32_t codeAndExtra = LowBits<kBmi2>(before, entry);
  return PackedValue(entry) + (codeAndExtra >> static_cast<std::uint8_t>(entry >> 8));
}

// From a link through the tables below it to a code's entry.
inline PackedEntry Below(const PackedEntry* root, PackedEntry entry, FastInput& input) {
  do {
    Drop(input, entry);
    const std::uint32_t index =
        static_cast<std::uint32_t>(input.bits) & ((1u << PackedLinkWidth(entry)) - 1);
    entry = root[PackedValue(entry) + index];
  } while (PackedIsLink(entry));
  return entry;
}

inline void PutLiteral(std::uint8_t*& out, PackedEntry entry) {
  *out++ = static_cast<std::uint8_t>(entry >> 8);
}

// The step of a match's copy where its source lies far enough from the destination: one piece
// of 16 bytes covers most matches of text.
constexpr std::size_t kCopyStep = 16;

// Copies `length` bytes from a source that starts at least kStep bytes before the destination,
// or anywhere after it, kStep bytes a step: each step reads only bytes that are final or not yet
// overwritten. The last step may store up to kStep - 1 bytes past the copy, into history that
// later distances may still read: those bytes are put back.
template <std::size_t kStep>
inline void CopyInSteps(std::uint8_t* out, const std::uint8_t* from, std::size_t length) {
  std::uint8_t after[kStep];
  std::memcpy(after, out + length, kStep);
  CopyPiece<kStep>(out, from);
  if (length > kStep) {
    for (std::uint32_t i = kStep; i < length; i += kStep) CopyPiece<kStep>(out + i, from + i);
  }
  std::memcpy(out + length, after, kStep);
}

// Copies a back-reference of up to 258 bytes whose destination ends at least kCopyStep bytes
// before the window's end, with the result of a front-to-back byte copy.
template <std::uint32_t kWindowSize>
inline void CopyMatch(std::uint8_t* window, std::uint8_t* out, std::size_t length,
                      std::uint32_t distance) {
  // As addresses, so that a source before the window is compared, never formed.
  const std::uintptr_t source = reinterpret_cast<std::uintptr_t>(out) - distance;
  if (source >= reinterpret_cast<std::uintptr_t>(window)) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(source);
    if (distance >= kCopyStep) {
      CopyInSteps<kCopyStep>(out, from, length);
    } else if (distance >= 8) {
      CopyInSteps<8>(out, from, length);
    } else if (distance == 1) {
      std::uint8_t after[8];
      Copy8(after, out + length);
      std::uint8_t run[8];
      std::memset(run, from[0], sizeof run);
      std::uint32_t i = 0;
      do {
        Copy8(out + i, run);
        i += 8;
      } while (i < length);
      Copy8(out + length, after);
    } else {
      // A pattern shorter than a word repeats byte by byte.
      for (std::uint32_t i = 0; i < length; ++i) out[i] = from[i];
    }
    return;
  }
  // The source lies in the window's previous round (or its initial zeros), ahead of the
  // destination; one that reaches the window's end goes in chunks, as the careful loop copies.
  // As addresses: that is where the source lies, a window's size on from `source`.
  if (source + length + kCopyStep <= reinterpret_cast<std::uintptr_t>(window)) {
    CopyInSteps<kCopyStep>(out, reinterpret_cast<const std::uint8_t*>(source + kWindowSize),
                           length);
  } else {
    const auto at = static_cast<std::uint32_t>(out - window);
    std::uint32_t start = at - distance;
    CopyToWindowEnd<kWindowSize>(window, at, start, static_cast<std::uint32_t>(length));
  }
}

// A step of the symbol loops that leaves the block unfinished.
constexpr std::int32_t kGoOn = 1;
// A step of the fast loop that decoded a length and distance whose copy it leaves to the careful
// loop (see FastLoop): `PendingMatch` holds them.
constexpr std::int32_t kMatchPending = 2;
// A step of the fast loop that took Deflate64's code 285 and leaves its extra bits, distance and
// copy to the careful loop: `PendingMatch::length` holds its base length.
constexpr std::int32_t kLongLengthPending = 3;

struct PendingMatch {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
};

// What one pass of the fast loop may read and write (see FastLoop): two refills of 8 bytes
// each, the second starting at most 7 bytes after the first; five literals and a match of 258
// bytes, with up to a copy step's bytes stored and put back after the match. Near the input's or
// the window's end: one refill, six literals, and a match only where it ends that many bytes
// before the window's end.
constexpr std::size_t kPassInput = 7 + 8;
constexpr std::size_t kPassInputAdvance = 7 + 7;
constexpr std::size_t kPassOutput = 5 + 258;
constexpr std::size_t kPassOutputBeyond = kCopyStep;
constexpr std::size_t kLastPassLiterals = 6;
constexpr std::size_t kLastPassInput = 8;

// How many passes certainly fit between `in` and the end of the input buffer's bytes, and
// between `out` and the window's end; at most 0 when not one does.
inline std::ptrdiff_t PassesThatFit(const std::uint8_t* in, const std::uint8_t* inEnd,
                                    const std::uint8_t* out, const std::uint8_t* outEnd) {
  constexpr auto kInput = static_cast<std::ptrdiff_t>(kPassInput);
  constexpr auto kBeyond = static_cast<std::ptrdiff_t>(kPassOutputBeyond);
  // Quotients by a power of two and by a multiplication, each at most the exact one, rounded
  // down: below 0 where a room falls short of a pass's.
  static_assert(kPassInputAdvance <= 16 && 65536 / 249 >= kPassOutput);
  const std::ptrdiff_t byInput = ((inEnd - in - kInput) >> 4) + 1;
  const std::ptrdiff_t byOutput = ((outEnd - out - kBeyond) * 249) >> 16;
  return byInput < byOutput ? byInput : byOutput;
}

// Whether a pass near the input's or the window's end fits (see FastLoop).
inline bool LastPassFits(const std::uint8_t* in, const std::uint8_t* inEnd, const std::uint8_t* out,
                         const std::uint8_t* outEnd) {
  return static_cast<std::size_t>(inEnd - in) >= kLastPassInput &&
         static_cast<std::size_t>(outEnd - out) >= kLastPassLiterals + kPassOutputBeyond;
}

// The most bits a distance's extra bits take: 13, in Deflate64 14 (codes 30 and 31).
template <InflateFormat kFormat>
constexpr std::uint32_t kMostDistanceExtra = kFormat == InflateFormat::Deflate64 ? 14 : 13;
// The most bits a length and a distance take with their extra bits: 15 + 5 and 15 + 13 (14).
// Deflate64's code 285, with its 16 extra bits, is left to the careful loop.
template <InflateFormat kFormat>
constexpr std::uint32_t kMatchBits = 15 + 5 + 15 + kMostDistanceExtra<kFormat>;
// A refill leaves at least 56 bits. After two root literals, the bits left still hold a length
// whose code and extra bits lie within the root, with a distance.
static_assert(56 - 2 * kFastLiteralBits >=
              kFastLiteralBits + 15 + kMostDistanceExtra<InflateFormat::Deflate64>);

// Whether the bits held hold any length and distance.
template <InflateFormat kFormat>
inline bool HoldsMatch(const FastInput& in) {
  return BitsHeld(in) >= kMatchBits<kFormat>;
}

// The tables and the window of a run of the fast loop, with the literal/length root's width.
struct FastCodes {
  const PackedEntry* literals;
  const PackedEntry* distances;
  std::uint8_t* window;
  std::uint64_t literalBits;
};

// One pass of the fast loop (see FastLoop). Returns kGoOn, zrOk after the end code, zrBadData,
// kLongLengthPending after Deflate64's code 285, or, near the end, kMatchPending for a match
// that does not fit.
template <bool kNearEnd, bool kBmi2, InflateFormat kFormat>
[[gnu::always_inline]] inline std::int32_t DecodePass(const FastCodes& codes, FastInput& in,
                                                      std::uint8_t*& out, PendingMatch& pending) {
  const PackedEntry* const literals = codes.literals;
  Refill(in);
  PackedEntry entry = literals[LowBits<kBmi2>(in.bits, codes.literalBits)];
  if ((entry & kPackedLiteral) != 0) {
    // Nested rather than looped, so that a literal costs no count.
    Drop(in, entry);
    PutLiteral(out, entry);
    entry = literals[LowBits<kBmi2>(in.bits, codes.literalBits)];
    if ((entry & kPackedLiteral) != 0) {
      Drop(in, entry);
      PutLiteral(out, entry);
      entry = literals[LowBits<kBmi2>(in.bits, codes.literalBits)];
      if ((entry & kPackedLiteral) != 0) {
        Drop(in, entry);
        PutLiteral(out, entry);
        entry = literals[LowBits<kBmi2>(in.bits, codes.literalBits)];
        if ((entry & kPackedLiteral) != 0) {
          Drop(in, entry);
          PutLiteral(out, entry);
          entry = literals[LowBits<kBmi2>(in.bits, codes.literalBits)];
          if ((entry & kPackedLiteral) != 0) {
            Drop(in, entry);
            PutLiteral(out, entry);
            entry = literals[LowBits<kBmi2>(in.bits, codes.literalBits)];
            if ((entry & kPackedLiteral) != 0) {
              Drop(in, entry);
              PutLiteral(out, entry);
              return kGoOn;
            }
          }
        }
        // After two literals or fewer the bits left hold a length from the root and a distance;
        // after three or more they seldom hold kMatchBits, and a refill costs less than the test.
        if constexpr (kNearEnd) {
          if (!HoldsMatch<kFormat>(in)) return kGoOn;
        } else {
          Refill(in);
        }
      }
    }
  }
  if ((entry & (kPackedExceptional | kPackedExtraFollows)) != 0) {
    // Not a length within the root: a code below it, or extra bits still to be read.
    if constexpr (kNearEnd) {
      if (!HoldsMatch<kFormat>(in)) return kGoOn;
    } else {
      if (!HoldsMatch<kFormat>(in)) Refill(in);
    }
    if ((entry & kPackedLink) != 0) entry = Below(literals, entry, in);
    if ((entry & kPackedLiteral) != 0) {
      Drop(in, entry);
      PutLiteral(out, entry);
      return kGoOn;
    }
    if ((entry & kPackedEndOfBlock) != 0) {
      Drop(in, entry);
      if constexpr (FormatTables<kFormat>::kLongLengths) {
        if (PackedValue(entry) != kEndCodeValue) {
          pending.length = PackedValue(entry);
          return kLongLengthPending;
        }
      }
      return zrOk;
    }
    if ((entry & kPackedInvalid) != 0) return zrBadData;
  }
  std::uint64_t before = in.bits;
  Drop(in, entry);
  const std::uint64_t length = LengthWithExtra(before, entry);

  entry = codes.distances[LowBits<false>(in.bits, kFastDistanceBits)];
  if ((entry & kPackedExceptional) != 0) {
    if ((entry & kPackedLink) != 0) entry = Below(codes.distances, entry, in);
    if ((entry & kPackedInvalid) != 0) return zrBadData;
  }
  before = in.bits;
  Drop(in, entry);
  const std::uint32_t distance = DistanceWithExtra<kBmi2>(before, entry);
  if constexpr (kNearEnd) {
    const auto room =
        static_cast<std::size_t>(codes.window + FormatTables<kFormat>::kWindowSize - out);
    if (length + kPassOutputBeyond > room) {
      pending = {static_cast<std::uint32_t>(length), distance};
      return kMatchPending;
    }
  }
  CopyMatch<FormatTables<kFormat>::kWindowSize>(codes.window, out, length, distance);
  out += length;
  return kGoOn;
}

// After the passes: codes whose bits the input buffer still holds, its last bytes loaded one by
// one and each code's bits counted before it is taken. Literals and lengths found in the root
// with their distances, while they fit the window as a pass's would; whatever else comes, and
// a code that reaches past the bytes loaded, is left to the careful loop.
template <std::uint32_t kWindowSize>
void DecodeTail(const BlockCodes& codes, std::uint8_t* window, FastInput& in,
                const std::uint8_t* inEnd, std::uint8_t*& out) {
  const std::uint8_t* const outEnd = window + kWindowSize;
  // As many whole bytes as the bit buffer takes above its bits. The buffer's bits above its
  // count are the stream's next bits or zeros, so that ORing the stream's bits over them holds.
  std::uint32_t held = BitsHeld(in);
  std::size_t bytes = (63 - held) / 8;
  if (bytes > static_cast<std::size_t>(inEnd - in.in))
    bytes = static_cast<std::size_t>(inEnd - in.in);
  for (std::size_t i = 0; i < bytes; ++i, held += 8) in.bits |= std::uint64_t{in.in[i]} << held;
  in.in += bytes;
  in.left = held;
  // A code found with bits past those held would be another code: a code that the held bits
  // begin is found by them alone.
  for (;;) {
    const PackedEntry entry = codes.fastLiterals.root[LowBits<false>(in.bits, kFastLiteralBits)];
    if ((entry & kPackedLiteral) != 0) {
      // The window's last byte is the careful loop's, which writes the window out when it fills.
      if (PackedDropBits(entry) > BitsHeld(in) || outEnd - out < 2) return;
      Drop(in, entry);
      PutLiteral(out, entry);
      continue;
    }
    if ((entry & (kPackedExceptional | kPackedExtraFollows)) != 0) return;
    const std::uint32_t lengthBits = PackedDropBits(entry);
    const PackedEntry distance =
        codes.fastDistances.root[LowBits<false>(in.bits >> lengthBits, kFastDistanceBits)];
    if ((distance & kPackedExceptional) != 0 ||
        lengthBits + PackedDropBits(distance) > BitsHeld(in)) {
      return;
    }
    const std::size_t length = PackedValue(entry);
    if (length + kPassOutputBeyond > static_cast<std::size_t>(outEnd - out)) return;
    Drop(in, entry);
    const std::uint64_t before = in.bits;
    Drop(in, distance);
    CopyMatch<kWindowSize>(window, out, length, DistanceWithExtra<false>(before, distance));
    out += length;
  }
}

// The fast loop: codes decoded while a pass can neither run out of input nor reach the window's
// end, with the bit buffer in locals. Returns kGoOn when the room ran out, zrOk after the end
// code, zrBadData, or kMatchPending after a length and distance that `pending` holds, whose copy
// would reach the window's end; `input` and `out` are left after the last code decoded.
//
// A pass decodes up to six literals from the root (at most 9 bits each), or up to five and then
// a literal below the root, the end code, or a length and distance. Passes are counted out in
// batches that certainly fit; when the input's or the window's room no longer holds a whole
// pass, passes go on one at a time while one refill and six literals fit: such a pass ends
// before a code that would need a second refill, which the next pass starts with, and a match
// that would not fit in the window ends the loop. Bounds:
// - Bits: a refill leaves at least 56 bits; six root literals take at most 54, and a root
//   lookup after five of them still has 11. A length with its extra bits takes at most 15 + 5
//   bits and a distance with its extra bits at most 15 + 13 (Deflate64: 15 + 14), 48 (49) bits
//   together (kMatchBits; Deflate64's code 285 leaves the fast loop right after its code):
//   after three literals or more the bits are refilled, and before a code below the root or
//   extra bits still to be read fewer than 48 bits left are. After one or two literals (at most
//   18 bits) the 38 left hold a length within the root (at most 9 bits) and a distance.
// - Input: a pass refills at most twice, each time loading the 8 bytes from `in` and moving `in`
//   on by at most 7 (kPassInput, kPassInputAdvance), near the end once (kLastPassInput); it
//   never reads past the buffer's bytes.
// - Window: a pass writes at most five literals and a match of 258 bytes, and may store up to 15
//   bytes past the match, after reading the 16 bytes there to put them back (kPassOutput,
//   kPassOutputBeyond); near the window's end, at most six literals, or five and a match that
//   ends at least kPassOutputBeyond bytes before the window's end. It never reaches the window's
//   end, so the window is not written out.
// - Neither a refill of the input buffer nor a write of the window happens here, so no message
//   is pumped, nothing is reported and the flags cannot change: their test before the loop
//   stands for the test before each code.
template <bool kBmi2, InflateFormat kFormat>
[[gnu::always_inline]] inline std::int32_t FastLoop(const BlockCodes& codes, FastInput& input,
                                                    const std::uint8_t* inEnd, std::uint8_t* window,
                                                    std::uint8_t*& outAt, PendingMatch& pending) {
  FastInput in = input;
  std::uint8_t* out = outAt;
  std::uint8_t* const outEnd = window + FormatTables<kFormat>::kWindowSize;
  assert(codes.fastLiterals.bits == kFastLiteralBits &&
         codes.fastDistances.bits == kFastDistanceBits);
  FastCodes fast = {codes.fastLiterals.root, codes.fastDistances.root, window, kFastLiteralBits};
  // Held in a register for the bit extractions rather than set before each of them (the
  // distance root's width is left to the compiler: it has no register to spare for it).
#ifdef VT2_BZHI
  if constexpr (kBmi2) asm("" : "+r"(fast.literalBits));
#endif

  std::int32_t status = kGoOn;
  for (std::ptrdiff_t passes; (passes = PassesThatFit(in.in, inEnd, out, outEnd)) > 0;) {
    do {
      status = DecodePass<false, kBmi2, kFormat>(fast, in, out, pending);
      if (status != kGoOn) goto done;
    } while (--passes != 0);
  }
  while (LastPassFits(in.in, inEnd, out, outEnd)) {
    status = DecodePass<true, kBmi2, kFormat>(fast, in, out, pending);
    if (status != kGoOn) break;
  }

done:
  input = in;
  outAt = out;
  return status;
}

// The fast loop compiled twice: for any processor, and with the BMI2 shifts and bit
// extraction (x86), chosen when the program runs. Each is a function of its own, so that its
// registers are its own.
using FastLoopFunction = std::int32_t (*)(const BlockCodes&, FastInput&, const std::uint8_t*,
                                          std::uint8_t*, std::uint8_t*&, PendingMatch&);

template <InflateFormat kFormat>
[[gnu::noinline]] std::int32_t PortableFastLoop(const BlockCodes& codes, FastInput& input,
                                                const std::uint8_t* inEnd, std::uint8_t* window,
                                                std::uint8_t*& out, PendingMatch& pending) {
  return FastLoop<false, kFormat>(codes, input, inEnd, window, out, pending);
}

#ifdef VT2_BMI2_FAST_LOOP
template <InflateFormat kFormat>
[[gnu::noinline, gnu::target("bmi2")]] std::int32_t Bmi2FastLoop(
    const BlockCodes& codes, FastInput& input, const std::uint8_t* inEnd, std::uint8_t* window,
    std::uint8_t*& out, PendingMatch& pending) {
  return FastLoop<true, kFormat>(codes, input, inEnd, window, out, pending);
}

bool HasBmi2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_BMI2) != 0;
}

template <InflateFormat kFormat>
FastLoopFunction BestFastLoop() {
  static const bool bmi2 = HasBmi2();
  return bmi2 ? Bmi2FastLoop<kFormat> : PortableFastLoop<kFormat>;
}
#else
template <InflateFormat kFormat>
FastLoopFunction BestFastLoop() {
  return PortableFastLoop<kFormat>;
}
#endif

template <InflateFormat kFormat>
FastLoopFunction ChosenFastLoop(FastSymbolLoop loop) {
  switch (loop) {
    case FastSymbolLoop::Off:
      return nullptr;
    case FastSymbolLoop::Portable:
      return PortableFastLoop<kFormat>;
    default:
      return BestFastLoop<kFormat>();
  }
}

template <InflateFormat kFormat>
class SymbolDecoder {
  static constexpr std::uint32_t kWindowSize = FormatTables<kFormat>::kWindowSize;

 public:
  SymbolDecoder(EngineState& engine, const BlockCodes& codes)
      : engine_(engine),
        codes_(codes),
        fastLoop_(codes.fast ? ChosenFastLoop<kFormat>(fastLoop) : nullptr),
        window_(engine.Output.OutputWindow),
        pos_(engine.Output.WindowPos),
        in_{engine} {}

  std::int32_t Run() {
    std::int32_t status = kGoOn;
    while (status == kGoOn) {
      if (engine_.Progress.AbortRequested || engine_.Input.InputExhausted) {
        status = engine_.Progress.AbortRequested ? zrAborted : zrReadError;
      } else if (fastLoop_ != nullptr && LastPassFits(InputAt(in_.pos), InputAt(in_.last + 1),
                                                      window_ + pos_, window_ + kWindowSize)) {
        status = DecodeFast();
      } else {
        status = DecodeCarefully();
      }
    }
    in_.Store();
    engine_.Output.WindowPos = pos_;
    return status;
  }

 private:
  // One literal/length code and, for a length, its distance and copy.
  std::int32_t DecodeCarefully() {
    const PackedEntry code = WalkCarefully(codes_.literals, in_);
    if ((code & kPackedLiteral) != 0) {
      window_[pos_++] = static_cast<std::uint8_t>(PackedValue(code));
      return pos_ == kWindowSize ? FlushWindow() : kGoOn;
    }
    if ((code & kPackedInvalid) != 0) return zrBadData;
    if ((code & kPackedEndOfBlock) != 0) {
      if constexpr (FormatTables<kFormat>::kLongLengths) {
        if (PackedValue(code) != kEndCodeValue) return DecodeLongMatch(PackedValue(code));
      }
      return zrOk;
    }
    const std::uint32_t length = PackedValue(code) + in_.Take(PackedExtraBits(code));
    return DecodeDistanceAndCopy(length);
  }

  // Deflate64's code 285, whose bits were taken: its 16 extra bits, a distance and the copy.
  std::int32_t DecodeLongMatch(std::uint32_t base) {
    return DecodeDistanceAndCopy(base + in_.Take(kLongLengthExtraBits));
  }

  std::int32_t DecodeDistanceAndCopy(std::uint32_t length) {
    const PackedEntry distance = WalkCarefully(codes_.distances, in_);
    if ((distance & kPackedInvalid) != 0) return zrBadData;
    return CopyMatchCarefully(length, PackedValue(distance) + in_.Take(PackedExtraBits(distance)));
  }

  // Copies a back-reference into the window, writing the window out whenever it is full.
  std::int32_t CopyMatchCarefully(std::uint32_t length, std::uint32_t distance) {
    // A distance reaching before the member's first byte finds the window's initial zeros.
    std::uint32_t source = pos_ - distance;
    while (length > 0) {
      const std::uint32_t copied = CopyToWindowEnd<kWindowSize>(window_, pos_, source, length);
      pos_ += copied;
      length -= copied;
      if (pos_ == kWindowSize && FlushWindow() != kGoOn) return zrWriteError;
    }
    return kGoOn;
  }

  // The fast loop (FastLoop below) on this block's codes, then the codes the input buffer still
  // holds (DecodeTail), with the bit input handed over and back as the careful walks would have
  // left it.
  std::int32_t DecodeFast() {
    ++fastLoopRuns;
    const std::uint8_t* const base = engine_.Input.InputBuffer;
    FastInput input{in_.buffer, in_.count, base + in_.pos};
    std::uint8_t* out = window_ + pos_;
    PendingMatch pending;
    const std::int32_t status =
        fastLoop_(codes_, input, InputAt(in_.last + 1), window_, out, pending);
    if (status == kGoOn) {
      DecodeTail<kWindowSize>(codes_, window_, input, InputAt(in_.last + 1), out);
    }
    // The bytes the careful walks would have loaded: after the end code, those its walk loads
    // (endCodeLookahead); elsewhere the fewest whole bytes, which is the same for all that
    // follows, since the next walk's root lookup reads at least as far as any walk before it
    // (BlockCodes::fast) and loads the same bytes either way.
    const auto consumed = static_cast<std::uint32_t>(input.in - base) * 8 - BitsHeld(input);
    std::uint32_t loaded = consumed;
    if (status == zrOk) loaded += codes_.endCodeLookahead;
    loaded = (loaded + 7) & ~7u;
    in_.count = loaded - consumed;
    in_.buffer = input.bits & ((std::uint64_t{1} << in_.count) - 1);
    in_.pos = static_cast<std::int32_t>(loaded / 8);
    pos_ = static_cast<std::uint32_t>(out - window_);
    // The copy the fast loop left: after its distance code as after any other code; and the
    // rest of a Deflate64 long length, after its code as after any other code.
    if (status == kMatchPending) return CopyMatchCarefully(pending.length, pending.distance);
    if (status == kLongLengthPending) return DecodeLongMatch(pending.length);
    return status;
  }

  const std::uint8_t* InputAt(std::int32_t pos) const { return engine_.Input.InputBuffer + pos; }

  std::int32_t FlushWindow() {
    engine_.Output.WindowPos = pos_;
    if (!WriteWindow(engine_, kWindowSize)) return zrWriteError;
    pos_ = 0;
    return kGoOn;
  }

  EngineState& engine_;
  const BlockCodes& codes_;
  const FastLoopFunction fastLoop_;
  std::uint8_t* const window_;
  std::uint32_t pos_;
  BitInput in_;
};

}  // namespace

template <InflateFormat kFormat>
std::int32_t DecodeSymbols(EngineState& engine, const BlockCodes& codes) {
  return SymbolDecoder<kFormat>(engine, codes).Run();
}
template std::int32_t DecodeSymbols<InflateFormat::Deflate>(EngineState&, const BlockCodes&);
template std::int32_t DecodeSymbols<InflateFormat::Deflate64>(EngineState&, const BlockCodes&);

std::uint64_t FastSymbolLoopRuns() {
  return fastLoopRuns;
}

FastSymbolLoop SetFastSymbolLoop(FastSymbolLoop loop) {
  const FastSymbolLoop previous = fastLoop;
  fastLoop = loop;
  return previous;
}

}  // namespace unzip

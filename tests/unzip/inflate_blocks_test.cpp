// Hand-made deflate streams: the block kinds, the window's edges and the malformed headers and
// codes, each with the result and the bytes that must come out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/engine/DecoderHarness.h"
#include "tests/unzip/inflate_stream_writer.h"
#include "unzip/Decoders.h"

namespace {

using inflate_testing::LengthSymbol;
using inflate_testing::StreamWriter;
using testing_support::ReferenceCrc32;
using testing_support::RunDecoder;

// The same size and seed always give the same bytes, each taken from bits 16 to 23 of a linear
// congruential state, so separate cases get different data by seed.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed;
  for (auto& byte : bytes) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

// A small complete literal/length code: 'a', 'b', the end code and length code 257 (length 3),
// two bits each; HLIT gives 258 lengths.
std::vector<int> SmallLiteralLengths() {
  // Four codes of 2 bits use 4 × 1/4 of the code space, so the code is complete; the other 254
  // values get no code.
  std::vector<int> lengths(258, 0);
  lengths['a'] = lengths['b'] = lengths[256] = lengths[257] = 2;
  return lengths;
}

// 224 codes of 8 bits and 64 of 9 fill the code space of all 288 literal/length values.
std::vector<int> AllLiteralLengths() {
  std::vector<int> lengths(288, 8);
  // 224 × 1/256 = 0.875 and 64 × 1/512 = 0.125 add up to exactly one.
  for (int i = 224; i < 288; ++i) lengths[i] = 9;
  return lengths;
}

// One row of the table: name becomes the test's name, build makes a fresh writer, result is the
// decoder's expected return.
struct Case {
  const char* name;
  std::function<StreamWriter()> build;
  std::int32_t result;  // for 0 the output must be the writer's expected bytes
};

class HandMadeStreams : public testing::TestWithParam<Case> {};

TEST_P(HandMadeStreams, GiveTheResultAndTheBytes) {
  // Built once, so both runs below decode the same bytes.
  const StreamWriter stream = GetParam().build();
  // Alone in the archive, and followed by other bytes as members are, which the input buffer
  // then holds: the fast symbol loop decodes up to the stream's end.
  for (std::size_t following : {0, 64}) {
    SCOPED_TRACE(following == 0 ? "alone" : "followed by other bytes");
    testing_support::DecoderSetup setup;
    // Filler after the stream; neither the result nor the output may change with it.
    setup.after.assign(following, 0x5A);
    const auto run = RunDecoder(unzip::Inflate, stream.Data(), setup);
    EXPECT_EQ(run.result, GetParam().result);
    // Output and CRC are compared only on success; an error case checks the code alone.
    if (GetParam().result == 0) {
      EXPECT_EQ(run.output.size(), stream.Expected().size());
      // The size check shows a length difference; comparing whole vectors in EXPECT_TRUE then
      // reports a mismatch without printing every byte.
      EXPECT_TRUE(run.output == stream.Expected());
      EXPECT_EQ(run.crc, ReferenceCrc32(stream.Expected()));
    }
  }
}

// Ends a small-code dynamic block: the header's lengths end in the given run symbol, then the
// block sends 'a', 'b' and two back-references through distance codes 0 and 1.
StreamWriter SmallBlockEndingInRun(const std::vector<int>& distanceLengths,
                                   std::size_t coveredByRun, LengthSymbol run) {
  // Of the 258 literal lengths plus the distance lengths, the last coveredByRun are left to the
  // run: with eight 3-bit distances and 6 covered, 260 of 266 are encoded and {16, 3} repeats
  // length 3 three plus three times, ending at 266.
  std::vector<int> all = SmallLiteralLengths();
  all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
  all.resize(all.size() - coveredByRun);
  std::vector<LengthSymbol> sequence = StreamWriter::EncodeLengths(all);
  sequence.push_back(run);
  StreamWriter s;
  s.DynamicBlockRaw(true, 258, static_cast<int>(distanceLengths.size()),
                    StreamWriter::CompleteCodeLengthCode(), sequence, SmallLiteralLengths(),
                    distanceLengths);
  // Distances 1 and 2 use distance codes 0 and 1, which every distance list passed in here gives a
  // nonzero length.
  s.Literals({'a', 'b'}).Match(3, 1).Match(3, 2).EndOfBlock();
  return s;
}

// Eight 3-bit codes fill the distance code space, 8 × 1/8.
const std::vector<int> kEightThreeBitDistances(8, 3);
// Two 1-bit codes make a complete code; {17, 1} writes the four trailing zeros, 3 + 1.
const std::vector<int> kTwoDistancesThenFourZeros = {1, 1, 0, 0, 0, 0};
// Eleven trailing zeros, what {18, 0} writes: 11 + 0.
const std::vector<int> kTwoDistancesThenElevenZeros = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const Case kCases[] = {
    {"EmptyMember", [] { return StreamWriter().FixedBlock(true).EndOfBlock(); }, 0},
    {"EmptyStoredBlock", [] { return StreamWriter().StoredBlock(true, {}); }, 0},
    {"StoredThenFixedThenDynamic",
     [] {
       StreamWriter s;
       s.StoredBlock(false, Pattern(1000, 1)).StoredBlock(false, {});
       // After 1003 bytes, distance 1003 reads from the first stored byte; distance 1 with length
       // 30 copies the last byte over itself.
       s.FixedBlock(false).Literals({'x', 'y', 0xFF}).Match(258, 1003).Match(30, 1).EndOfBlock();
       // 30 codes of 5 bits fill 30 of 32 slots: an incomplete distance code, accepted.
       s.DynamicBlock(true, AllLiteralLengths(), std::vector<int>(30, 5));
       // 1294 bytes are out here, so distance 1200 reads from position 94, inside the stored data.
       return s.Literals({1, 2, 3}).Match(200, 1200).Match(4, 3).EndOfBlock();
     },
     0},
    {"Exactly32768Bytes",
     [] {
       StreamWriter s;
       // 30000 + 10 × 258 + 188 = 32768 bytes, one full window; the first match reads from byte 0.
       s.StoredBlock(false, Pattern(30000, 2)).FixedBlock(true);
       for (int i = 0; i < 10; ++i) s.Match(258, 30000);
       return s.Match(188, 7).EndOfBlock();
     },
     0},
    {"BackReferenceAcrossTheWindowsEnd",
     [] {
       StreamWriter s;
       s.StoredBlock(false, Pattern(32700, 3)).FixedBlock(true);
       // 32700 + 258 = 32958 crosses 32768 mid-copy; distance 32768 then starts at byte 190 and
       // crosses it again.
       return s.Match(258, 1000).Match(258, 32768).Match(100, 3).EndOfBlock();
     },
     0},
    {"OverlappingCopyAcrossTheWindowsEnd",
     [] {
       StreamWriter s;
       s.StoredBlock(false, Pattern(32760, 4)).FixedBlock(true);
       // Starting at 32760, distance 1 copies bytes it has just written, through position 32768.
       return s.Match(258, 1).Match(258, 5).Literal(9).EndOfBlock();
     },
     0},
    {"SourceAheadOverlappingTheDestination",
     [] {
       // After the window has wrapped, distances just under 32768 read the bytes that lie
       // a little ahead of the write position, from the window's previous round.
       StreamWriter s;
       // 32778 stored bytes wrap the window by 10.
       s.StoredBlock(false, Pattern(32778, 6)).FixedBlock(true);
       return s.Match(100, 32766).Match(20, 32767).Match(258, 32760).EndOfBlock();
     },
     0},
    {"Distance32768",
     [] {
       StreamWriter s;
       s.StoredBlock(false, Pattern(40000, 5)).FixedBlock(true);
       // The largest distance with the longest, the shortest and a middle length.
       return s.Match(258, 32768).Match(3, 32768).Match(77, 32768).EndOfBlock();
     },
     0},
    {"DistanceBeforeTheStartReadsZeros",
     [] {
       // After one byte, distance 5 reaches before the start; the expected 0 means the reference
       // is decoded, not refused.
       return StreamWriter()
           .FixedBlock(true)
           .Literal('a')
           .Match(10, 5)
           .Literal('b')
           .Match(258, 32768)
           .EndOfBlock();
     },
     0},
    {"AllLiteralAndDistanceCodesDeclared",
     [] {
       StreamWriter s;
       // 32 lengths of 5 fill the distance code exactly; with 288 literal lengths, both header
       // counts are at their largest.
       s.DynamicBlock(true, AllLiteralLengths(), std::vector<int>(32, 5));
       return s.Literals({0, 143, 144, 255}).Match(258, 2).Match(3, 4).EndOfBlock();
     },
     0},
    {"LengthCode286InTheData",
     [] {
       StreamWriter s;
       s.DynamicBlock(true, AllLiteralLengths(), std::vector<int>(32, 5));
       // 286 has a code in this block but is no length code in deflate, so using it fails.
       return s.Literal('a').Symbol(286).EndOfBlock();
     },
     -4},
    {"FixedLengthCodes286And287",
     [] { return StreamWriter().FixedBlock(true).Literal('a').Symbol(287).EndOfBlock(); }, -4},
    {"DistanceCode30",
     [] {
       StreamWriter s;
       s.DynamicBlock(true, AllLiteralLengths(), std::vector<int>(32, 5));
       // Codes 30 and 31 can be given lengths but name no distance.
       return s.Literal('a').Symbol(257).DistanceSymbol(30).EndOfBlock();
     },
     -4},
    {"DistanceCode31",
     [] {
       StreamWriter s;
       s.DynamicBlock(true, AllLiteralLengths(), std::vector<int>(32, 5));
       return s.Literal('a').Symbol(257).DistanceSymbol(31).EndOfBlock();
     },
     -4},
    {"FixedDistanceCode30",
     [] { return StreamWriter().FixedBlock(true).Literal('a').Symbol(257).DistanceSymbol(30); },
     -4},
    {"StoredBlockWithABadComplement",
     [] {
       // Length 3 needs the complement 0xFFFC; 0xFFFD differs in one bit.
       return StreamWriter().StoredBlockFields(true, 3, 0xFFFD, {1, 2, 3});
     },
     -4},
    {"BlockType3",
     [] {
       StreamWriter s;
       // Final bit 1, block type 3, which deflate reserves, then 16 zero bits.
       s.Bits().Bits(1, 1).Bits(3, 2).Bits(0, 16);
       return s;
     },
     -4},
    {"RepeatCode16AtTheStartRepeatsZero",
     [] {
       // Values 0..2 get length 0 from a repeat with nothing before it.
       std::vector<int> all = SmallLiteralLengths();
       all.push_back(1);
       // Three repeats with no length before them; the rest of the list follows from index 3.
       std::vector<LengthSymbol> sequence = {{16, 0}};
       for (const LengthSymbol& s : StreamWriter::EncodeLengths(all, 3)) sequence.push_back(s);
       StreamWriter s;
       s.DynamicBlockRaw(true, 258, 1, StreamWriter::CompleteCodeLengthCode(), sequence,
                         SmallLiteralLengths(), {1});
       return s.Literals({'b', 'a'}).Match(3, 1).EndOfBlock();
     },
     0},
    {"Repeat16FillsTheLastLengths",
     [] {
       return SmallBlockEndingInRun(kEightThreeBitDistances, 6, {16, 3});
     },
     0},
    {"Repeat16OnePastTheLastLength",
     [] {
       // Six repeats into the last five slots: the expected result is 1, not an error.
       return SmallBlockEndingInRun(kEightThreeBitDistances, 5, {16, 3});
     },
     1},
    {"ZeroRun17FillsTheLastLengths",
     [] {
       return SmallBlockEndingInRun(kTwoDistancesThenFourZeros, 4, {17, 1});
     },
     0},
    {"ZeroRun17OnePastTheLastLength",
     [] {
       // {17, 2} writes 3 + 2 = 5 zeros into 4 slots, again expecting 1.
       return SmallBlockEndingInRun(kTwoDistancesThenFourZeros, 4, {17, 2});
     },
     1},
    {"ZeroRun18FillsTheLastLengths",
     [] {
       return SmallBlockEndingInRun(kTwoDistancesThenElevenZeros, 11, {18, 0});
     },
     0},
    {"ZeroRun18OnePastTheLastLength",
     [] {
       // {18, 1} writes 12 zeros into 11 slots; unlike the 16 and 17 cases this one fails with -4.
       return SmallBlockEndingInRun(kTwoDistancesThenElevenZeros, 11, {18, 1});
     },
     -4},
    {"ZeroRunFromLiteralIntoDistanceLengths",
     [] {
       std::vector<int> literals = SmallLiteralLengths();
       // HLIT 270 adds 12 zero lengths after code 257, and distance codes 0..9 are zero too, so
       // one zero run can cross from literal into distance lengths.
       literals.resize(270, 0);
       std::vector<int> distances(12, 0);
       distances[10] = distances[11] = 1;  // distances 33..48 and 49..64
       StreamWriter s;
       s.DynamicBlock(true, literals, distances);
       return s.Literals({'a', 'b'}).Match(3, 40).Match(3, 60).EndOfBlock();
     },
     0},
    {"SingleOneBitDistanceCodeIsAccepted",
     [] {
       StreamWriter s;
       s.DynamicBlock(true, SmallLiteralLengths(), {0, 0, 0, 1});  // distance 4 only
       return s.Literals({'a', 'b', 'a', 'a'}).Match(3, 4).EndOfBlock();
     },
     0},
    {"IncompleteDistanceCodeIsAccepted",
     [] {
       StreamWriter s;
       s.DynamicBlock(true, SmallLiteralLengths(), {1, 2});  // codes 0 and 10; 11 is unused
       return s.Literals({'a', 'b'}).Match(3, 1).Match(3, 2).EndOfBlock();
     },
     0},
    {"UnusedCodeOfAnIncompleteDistanceCode",
     [] {
       StreamWriter s;
       s.DynamicBlock(true, SmallLiteralLengths(), {1, 2});
       s.Literals({'a', 'b'}).Symbol(257);
       // After length code 257, the bits 11 pick the code that lengths {1, 2} leave unused.
       s.Bits().Code(3, 2);
       return s.EndOfBlock();
     },
     -4},
    {"IncompleteLiteralCode",
     [] {
       std::vector<int> literals = SmallLiteralLengths();
       // Three 2-bit codes fill 3/4 of the space; an incomplete literal code fails, unlike the
       // incomplete distance codes.
       literals['b'] = 0;
       StreamWriter s;
       s.DynamicBlock(true, literals, {1});
       return s.Literal('a').EndOfBlock();
     },
     -4},
    {"OversubscribedLiteralCode",
     [] {
       std::vector<int> literals = SmallLiteralLengths();
       // A fifth 2-bit code makes 5/4: oversubscribed.
       literals['c'] = 2;
       StreamWriter s;
       s.DynamicBlock(true, literals, {1});
       s.Bits().Bits(0, 32);
       return s;
     },
     -4},
    {"IncompleteCodeLengthCode",
     [] {
       std::vector<int> codeLengths = StreamWriter::CompleteCodeLengthCode();
       // Dropping one code leaves the code-length code incomplete.
       codeLengths[5] = 0;
       StreamWriter s;
       s.DynamicBlockRaw(true, 258, 1, codeLengths, {}, SmallLiteralLengths(), {1});
       return s;
     },
     -4},
    {"EmptyCodeLengthCode",
     [] {
       StreamWriter s;
       s.DynamicBlockRaw(true, 258, 1, std::vector<int>(19, 0), {}, SmallLiteralLengths(), {1});
       s.Bits().Bits(0, 32);
       return s;
     },
     -4},
    {"EmptyLiteralCode",
     [] {
       StreamWriter s;
       // 259 zero lengths, 258 literal and 1 distance, leave no end-of-block code.
       s.DynamicBlockRaw(true, 258, 1, StreamWriter::CompleteCodeLengthCode(),
                         StreamWriter::EncodeLengths(std::vector<int>(259, 0)),
                         SmallLiteralLengths(), {1});
       s.Bits().Bits(0, 32);
       return s;
     },
     -4},
    {"EmptyDistanceCodeWithoutMatches",
     [] {
       StreamWriter s;
       // An empty distance code passes while no match needs it.
       s.DynamicBlock(true, SmallLiteralLengths(), {0});
       return s.Literals({'a', 'b', 'b'}).EndOfBlock();
     },
     0},
    {"EmptyDistanceCodeThenALengthCode",
     [] {
       StreamWriter s;
       s.DynamicBlock(true, SmallLiteralLengths(), {0, 0});
       // Length code 257 needs a distance, and the empty code has none.
       s.Literals({'a', 'b'}).Symbol(257);
       s.Bits().Bits(0, 32);
       return s;
     },
     -4},
};

// Each case's name is its test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Inflate, HandMadeStreams, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

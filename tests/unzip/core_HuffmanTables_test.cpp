// Decoding tables built from code lengths: results, widths, and what a walk decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "unzip/HuffmanTables.h"
#include "unzip/HuffmanTablesBuilder.h"
#include "unzip/HuffmanTablesPacked.h"

namespace {

using namespace unzip;

// Counts the table blocks a build asks for; the block numbered failAt (1-based) is refused.
struct BlockCounter {
  static inline int asked = 0;
  static inline int failAt = 0;
  static bool Gate(std::size_t) { return ++asked != failAt; }
};

class HuffmanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BlockCounter::asked = 0;
    BlockCounter::failAt = 0;
    previousGate = SetTableBlockGate(&BlockCounter::Gate);
  }
  void TearDown() override { SetTableBlockGate(previousGate); }

  TableBlockGate previousGate = nullptr;
};

// A build's outcome with its chain, freed when the test is done with it.
struct Built {
  TableBuild result = TableBuild::OutOfMemory;
  OwnedDecodeTable table;
  std::int32_t lookupBits = 0;
};

void Build(Built& out, const std::vector<std::uint16_t>& lengths, std::int32_t request,
           std::uint16_t simpleCount, const std::uint16_t* base = nullptr,
           const std::uint16_t* extra = nullptr) {
  out.lookupBits = request;
  out.result = BuildDecodeTable(lengths.data(), static_cast<std::uint16_t>(lengths.size()),
                                simpleCount, base, extra, out.table, out.lookupBits);
}

std::uint16_t EntryCount(const DecodeEntry* table) {
  return (table - 1)->Value;
}

std::vector<std::uint16_t> FixedLiteralLengths() {
  // RFC 1951, section 3.2.6.
  std::vector<std::uint16_t> lengths(288, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  return lengths;
}

// Canonical codes of RFC 1951, section 3.2.2, each bit-reversed so that its first bit is the
// lowest, as the walk reads them.
std::vector<std::uint32_t> ReversedCodes(const std::vector<std::uint16_t>& lengths) {
  std::uint32_t lengthCount[17] = {};
  for (auto l : lengths) ++lengthCount[l];
  lengthCount[0] = 0;
  std::uint32_t nextCode[17] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + lengthCount[bits - 1]) << 1;
    nextCode[bits] = code;
  }
  std::vector<std::uint32_t> reversed(lengths.size());
  for (std::size_t v = 0; v < lengths.size(); ++v) {
    if (lengths[v] == 0) continue;
    const std::uint32_t c = nextCode[lengths[v]]++;
    std::uint32_t r = 0;
    for (int i = 0; i < lengths[v]; ++i) r |= ((c >> i) & 1u) << (lengths[v] - 1 - i);
    reversed[v] = r;
  }
  return reversed;
}

struct WalkResult {
  const DecodeEntry* entry = nullptr;  // nullptr: stopped at an invalid link
  int consumed = 0;                    // bits dropped, the final entry's included
};

// The walk every decoder makes, on a bit string held in an integer. Checks on the way that no
// table that starts before the end code's length reaches past it.
WalkResult Walk(const DecodeEntry* root, int lookupBits, std::uint32_t bits, int endLength) {
  WalkResult walk;
  const DecodeEntry* e = &root[bits & BitMasks[lookupBits]];
  int width = lookupBits;
  while (e->Op > 16 && e->Op != OpInvalid) {
    EXPECT_EQ(e->Bits, width);
    bits >>= e->Bits;
    walk.consumed += e->Bits;
    width = e->Op - 16;
    if (walk.consumed < endLength) {
      EXPECT_LE(walk.consumed + width, endLength);
    }
    e = &e->SubTable[bits & BitMasks[width]];
  }
  walk.entry = e;
  walk.consumed += e->Bits;
  return walk;
}

// Decodes every bit string of the longest length and checks it against the canonical codes:
// each value is reached by exactly its own code, every other string decodes as invalid.
void ExpectDecodesCanonically(const Built& built, const std::vector<std::uint16_t>& lengths,
                              std::uint16_t simpleCount, const std::uint16_t* base,
                              const std::uint16_t* extra) {
  const int longest = *std::max_element(lengths.begin(), lengths.end());
  const int endLength = lengths.size() > 256 ? lengths[256] : 16;
  const auto codes = ReversedCodes(lengths);
  std::vector<std::uint32_t> hits(lengths.size());
  std::uint32_t invalid = 0;
  for (std::uint32_t bits = 0; bits < (1u << longest); ++bits) {
    const WalkResult w = Walk(built.table.Root(), built.lookupBits, bits, endLength);
    if (w.entry->Op == OpInvalid) {
      ++invalid;
      continue;
    }
    ASSERT_LE(w.consumed, longest);
    // Which value owns this prefix?
    std::size_t owner = lengths.size();
    for (std::size_t v = 0; v < lengths.size(); ++v) {
      if (lengths[v] == w.consumed && codes[v] == (bits & BitMasks[w.consumed])) owner = v;
    }
    ASSERT_LT(owner, lengths.size()) << "bits " << bits << " decode to no value's code";
    ++hits[owner];
    if (owner < simpleCount) {
      EXPECT_EQ(w.entry->Op, owner < 256 ? OpLiteral : OpEndOfBlock);
      EXPECT_EQ(w.entry->Value, owner);
    } else {
      EXPECT_EQ(w.entry->Op, extra[owner - simpleCount] & 0xFF);
      EXPECT_EQ(w.entry->Value, base[owner - simpleCount]);
    }
  }
  std::uint32_t used = 0;
  for (std::size_t v = 0; v < lengths.size(); ++v) {
    if (lengths[v] == 0) continue;
    EXPECT_EQ(hits[v], 1u << (longest - lengths[v])) << "value " << v;
    used += hits[v];
  }
  EXPECT_EQ(used + invalid, 1u << longest);
}

TEST_F(HuffmanTest, FixedLiteralCodeDecodesEveryValueWithNonSimpleValuesFromTheTables) {
  const auto lengths = FixedLiteralLengths();
  std::vector<std::uint16_t> base(31), extra(31);
  for (int i = 0; i < 31; ++i) {
    base[i] = static_cast<std::uint16_t>(1000 + i);
    extra[i] = static_cast<std::uint16_t>(0x300 | (i % 6));  // only the low 8 bits count
  }
  // One block per table: a 7-bit root with 76 tables of 2 and 28 of 4 entries, or one root.
  for (auto [request, lookupBits, blocks] :
       {std::tuple{7, 7, 105}, std::tuple{9, 9, 1}, std::tuple{5, 7, 105}, std::tuple{12, 9, 1}}) {
    BlockCounter::asked = 0;
    Built built;
    Build(built, lengths, request, 257, base.data(), extra.data());
    ASSERT_EQ(built.result, TableBuild::Complete) << request;
    EXPECT_EQ(built.lookupBits, lookupBits);
    EXPECT_EQ(BlockCounter::asked, blocks);
    EXPECT_EQ(EntryCount(built.table.Root()), 1u << lookupBits);
    ExpectDecodesCanonically(built, lengths, 257, base.data(), extra.data());
  }
}

// Complete codes grown by splitting random leaves, spread over values with gaps; then the same
// codes with one value taken out, which leaves them incomplete.
std::vector<std::uint16_t> RandomLengths(std::mt19937& random, int count, int maxLength) {
  std::vector<std::uint16_t> leaves = {1, 1};
  const int wanted = 2 + static_cast<int>(random() % static_cast<unsigned>(count - 2));
  while (static_cast<int>(leaves.size()) < wanted) {
    const std::size_t i = random() % leaves.size();
    if (leaves[i] >= maxLength) {
      if (std::none_of(leaves.begin(), leaves.end(), [&](auto l) { return l < maxLength; })) break;
      continue;
    }
    ++leaves[i];
    leaves.push_back(leaves[i]);
  }
  std::vector<std::uint16_t> lengths(static_cast<std::size_t>(count), 0);
  std::vector<std::size_t> slots(lengths.size());
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
  std::shuffle(slots.begin(), slots.end(), random);
  for (std::size_t i = 0; i < leaves.size(); ++i) lengths[slots[i]] = leaves[i];
  return lengths;
}

TEST_F(HuffmanTest, RandomCompleteAndIncompleteCodesDecodeCanonically) {
  std::mt19937 random(1951);
  std::vector<std::uint16_t> base(288), extra(288);
  for (std::size_t i = 0; i < base.size(); ++i) {
    base[i] = static_cast<std::uint16_t>(3 * i + 1);
    extra[i] = static_cast<std::uint16_t>(i % 15);
  }
  for (int round = 0; round < 60; ++round) {
    const int count = round % 3 == 0 ? 288 : 3 + static_cast<int>(random() % 60);
    const int maxLength = 2 + static_cast<int>(random() % 14);
    auto lengths = RandomLengths(random, count, maxLength);
    const int request = 1 + static_cast<int>(random() % 12);
    const auto simpleCount = static_cast<std::uint16_t>(random() % (count + 1));
    {
      Built built;
      Build(built, lengths, request, simpleCount, base.data(), extra.data());
      ASSERT_EQ(built.result, TableBuild::Complete) << "round " << round;
      ExpectDecodesCanonically(built, lengths, simpleCount, base.data(), extra.data());
    }
    // Take out one value that is not alone at the longest length, so that the longest length
    // and with it the filler count stay meaningful.
    auto it = std::find_if(lengths.begin(), lengths.end(), [](auto l) { return l > 1; });
    if (it == lengths.end()) continue;
    *it = 0;
    Built built;
    Build(built, lengths, request, simpleCount, base.data(), extra.data());
    ASSERT_EQ(built.result, TableBuild::Incomplete) << "round " << round;
    ExpectDecodesCanonically(built, lengths, simpleCount, base.data(), extra.data());
  }
}

struct ResultCase {
  const char* what;
  std::vector<std::uint16_t> lengths;
  std::int32_t request;
  TableBuild result;
  std::int32_t lookupBits;  // after the call
  int rootEntries;          // 0: no table (results 0 and a too-long length) or none to use
};

class BuildResultTest : public HuffmanTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(BuildResultTest, GivesTheResultAndWidth) {
  const ResultCase& c = GetParam();
  Built built;
  Build(built, c.lengths, c.request, 288);
  EXPECT_EQ(built.result, c.result);
  EXPECT_EQ(built.lookupBits, c.lookupBits);
  if (c.rootEntries == 0) {
    // Either no table was made, or the result forbids looking at it.
    if (c.result == TableBuild::Complete || c.lookupBits == 0) {
      EXPECT_EQ(built.table.Root(), nullptr);
    }
  } else {
    ASSERT_NE(built.table.Root(), nullptr);
    EXPECT_EQ(EntryCount(built.table.Root()), c.rootEntries);
  }
}

std::vector<std::uint16_t> Repeat(int n, std::uint16_t length) {
  return std::vector<std::uint16_t>(static_cast<std::size_t>(n), length);
}

std::vector<std::uint16_t> Concat(std::vector<std::uint16_t> a,
                                  const std::vector<std::uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildResultTest,
    ::testing::Values(
        ResultCase{"all lengths 0", Repeat(19, 0), 7, TableBuild::Complete, 0, 0},
        ResultCase{"a length above 16 after good ones", Concat(Repeat(4, 2), {17}), 7,
                   TableBuild::BadLengths, 0, 0},
        ResultCase{"a length of 32 after good ones", Concat(Repeat(4, 2), {32}), 7,
                   TableBuild::BadLengths, 0, 0},
        ResultCase{"the largest length", Concat(Repeat(4, 2), {0xFFFF}), 7, TableBuild::BadLengths,
                   0, 0},
        ResultCase{"over-subscribed", {1, 1, 1}, 7, TableBuild::BadLengths, 1, 0},
        ResultCase{"fixed distance code", Repeat(30, 5), 5, TableBuild::Incomplete, 5, 32},
        ResultCase{"single code of length 1", Concat({1}, Repeat(18, 0)), 7, TableBuild::Complete,
                   1, 2},
        ResultCase{"request above the longest", Repeat(128, 7), 9, TableBuild::Complete, 7, 128},
        ResultCase{"request below the shortest", Repeat(128, 7), 5, TableBuild::Complete, 7, 128},
        ResultCase{"every non-zero length 16", Concat(Repeat(5, 0), Repeat(3, 16)), 9,
                   TableBuild::BadLengths, 16, 0},
        ResultCase{"one 16-bit code", {16}, 9, TableBuild::BadLengths, 16, 0},
        ResultCase{"mixed lengths up to 16",
                   Concat({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {16, 16}), 9,
                   TableBuild::Complete, 9, 512}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

// Below a 7-bit root, the end code (9 bits) shares its table with 11-bit codes, which alone
// would make that table 4 bits wide; it is cut to 2 bits so that the end code is found in it.
TEST_F(HuffmanTest, ATableBelowTheRootEndsAtTheEndCodesLength) {
  std::vector<std::uint16_t> lengths(288, 0);
  std::fill(lengths.begin(), lengths.begin() + 126, 7);
  std::fill(lengths.begin() + 126, lengths.begin() + 154, 11);
  lengths[256] = 9;
  Built built;
  Build(built, lengths, 7, 257);
  ASSERT_EQ(built.result, TableBuild::Complete);
  EXPECT_EQ(built.lookupBits, 7);
  ExpectDecodesCanonically(built, lengths, 257, nullptr, nullptr);
}

TEST_F(HuffmanTest, RootFillersOfTheFixedDistanceCodeAreInvalid) {
  Built built;
  Build(built, Repeat(30, 5), 5, 0, Repeat(30, 1).data(), Repeat(30, 0).data());
  ASSERT_EQ(built.result, TableBuild::Incomplete);
  // The last two 5-bit codes, 11110 and 11111, read first bit lowest.
  EXPECT_EQ(built.table.Root()[0b01111].Op, OpInvalid);
  EXPECT_EQ(built.table.Root()[0b11111].Op, OpInvalid);
  EXPECT_EQ(built.table.Root()[0b00000].Op, 0);
}

TEST_F(HuffmanTest, SecondCodeOfALoneOneBitCodeIsInvalidWithTheFirstsValue) {
  Built built;
  Build(built, {0, 0, 1, 0}, 7, 4);
  ASSERT_EQ(built.result, TableBuild::Complete);
  EXPECT_EQ(built.table.Root()[0].Op, OpLiteral);
  EXPECT_EQ(built.table.Root()[0].Value, 2);
  EXPECT_EQ(built.table.Root()[1].Op, OpInvalid);
  EXPECT_EQ(built.table.Root()[1].Value, 2);
}

TEST_F(HuffmanTest, NonSimpleValueWithoutBaseTableIsRefusedWithNothingLeft) {
  // The refusal comes after tables were made; the leak checker sees whether they were released.
  Built built;
  Build(built, FixedLiteralLengths(), 7, 257);
  EXPECT_EQ(built.result, TableBuild::BadLengths);
  EXPECT_GT(BlockCounter::asked, 0);
}

TEST_F(HuffmanTest, RefusedBlockGivesOutOfMemoryWithEverythingReleased) {
  const auto lengths = FixedLiteralLengths();
  std::vector<std::uint16_t> base(31, 3), extra(31, 0);
  for (int failAt : {1, 2, 60, 105}) {
    BlockCounter::asked = 0;
    BlockCounter::failAt = failAt;
    Built built;
    Build(built, lengths, 7, 257, base.data(), extra.data());
    EXPECT_EQ(built.result, TableBuild::OutOfMemory) << failAt;
    EXPECT_EQ(BlockCounter::asked, failAt);
  }
}

// A handle that already holds a chain gives it up to the next build, also to one that fails;
// the leak checker sees whether the chain was freed.
TEST_F(HuffmanTest, ABuildIntoAHandleInUseFreesWhatItHeld) {
  Built built;
  Build(built, Repeat(30, 5), 5, 0, Repeat(30, 1).data(), Repeat(30, 0).data());
  ASSERT_EQ(built.result, TableBuild::Incomplete);
  ASSERT_NE(built.table.Root(), nullptr);
  Build(built, {1, 1, 1}, 7, 3);
  EXPECT_EQ(built.result, TableBuild::BadLengths);
  EXPECT_EQ(built.table.Root(), nullptr);
}

TEST_F(HuffmanTest, FreeingNoTableDoesNothing) {
  FreeDecodeTable(nullptr);
  EXPECT_EQ(BlockCounter::asked, 0);
}

// The builder's working list holds 288 values: a longer set of lengths is refused before
// anything is counted or made, where one more value would overrun that list.
TEST_F(HuffmanTest, MoreThan288LengthsAreRefusedBeforeAnyTableIsMade) {
  std::vector<std::uint16_t> lengths = FixedLiteralLengths();
  std::vector<std::uint16_t> base(40, 3), extra(40, 0);
  Built built;
  Build(built, lengths, 9, 257, base.data(), extra.data());
  ASSERT_EQ(built.result, TableBuild::Complete);
  BlockCounter::asked = 0;
  lengths[0] = 9;
  lengths.push_back(9);  // still a complete code, over 289 values
  Build(built, lengths, 9, 257, base.data(), extra.data());
  EXPECT_EQ(built.result, TableBuild::BadLengths);
  EXPECT_EQ(built.lookupBits, 0);
  EXPECT_EQ(built.table.Root(), nullptr);
  EXPECT_EQ(BlockCounter::asked, 0);
}

// The packed tables that Inflate decodes with hold the chain's tables: the same outcome and
// root width, the same number of entries, and for every bit string the same walk (the bits each
// table drops and the width below) to the same code: its kind, and its value with its extra
// bits read, after the same number of bits.
struct WalkStep {
  int dropped;
  int width;  // of the next table
  bool operator==(const WalkStep&) const = default;
};
struct CodeWalk {
  std::vector<WalkStep> links;
  int kind = 0;  // 0 a non-simple code, else OpLiteral, OpEndOfBlock or OpInvalid
  int value = 0;
  int bits = 0;  // all the bits the walk and the extra bits took
  bool operator==(const CodeWalk&) const = default;
};

CodeWalk WalkChain(const DecodeEntry* root, int lookupBits, std::uint32_t bits) {
  CodeWalk walk;
  const DecodeEntry* e = &root[bits & BitMasks[lookupBits]];
  while (e->Op > 16 && e->Op != OpInvalid) {
    walk.links.push_back({e->Bits, e->Op - 16});
    walk.bits += e->Bits;
    e = &e->SubTable[(bits >> walk.bits) & BitMasks[e->Op - 16]];
  }
  walk.bits += e->Bits;
  walk.kind = e->Op >= OpEndOfBlock ? e->Op : 0;
  walk.value = e->Value;
  if (walk.kind == 0) {
    walk.value += static_cast<int>((bits >> walk.bits) & BitMasks[e->Op]);
    walk.bits += e->Op;
  }
  return walk;
}

CodeWalk WalkPacked(const PackedEntry* root, int lookupBits, std::uint32_t bits) {
  CodeWalk walk;
  PackedEntry e = root[bits & BitMasks[lookupBits]];
  while (PackedIsLink(e)) {
    walk.links.push_back(
        {static_cast<int>(PackedDropBits(e)), static_cast<int>(PackedLinkWidth(e))});
    walk.bits += static_cast<int>(PackedDropBits(e));
    e = root[PackedValue(e) + ((bits >> walk.bits) & BitMasks[PackedLinkWidth(e)])];
  }
  walk.bits += static_cast<int>(PackedCodeBits(e));
  walk.kind = (e & kPackedLiteral)      ? OpLiteral
              : (e & kPackedEndOfBlock) ? OpEndOfBlock
              : (e & kPackedInvalid)    ? OpInvalid
                                        : 0;
  walk.value = static_cast<int>(PackedValue(e));
  if (walk.kind == 0) {
    walk.value += static_cast<int>((bits >> walk.bits) & BitMasks[PackedExtraBits(e)]);
    walk.bits += static_cast<int>(PackedExtraBits(e));
  }
  return walk;
}

std::size_t ChainEntries(const DecodeEntry* table) {
  std::size_t entries = 0;
  for (; table != nullptr; table = (table - 1)->SubTable) entries += EntryCount(table);
  return entries;
}

// The value of a non-simple code as the fast loop takes it from tables built with
// CodeBitsField::Always: the bits dropped for its entry shifted right by entry bits 8..11.
int ValueByShift(const PackedEntry* root, int lookupBits, std::uint32_t bits) {
  std::uint32_t at = 0;
  PackedEntry e = root[bits & BitMasks[lookupBits]];
  while (PackedIsLink(e)) {
    at += PackedDropBits(e);
    e = root[PackedValue(e) + ((bits >> at) & BitMasks[PackedLinkWidth(e)])];
  }
  const std::uint32_t dropped = (bits >> at) & ((1u << PackedDropBits(e)) - 1);
  return static_cast<int>(PackedValue(e) + (dropped >> ((e >> 8) & 0xFu)));
}

void ExpectPackedHoldsTheChain(const std::vector<std::uint16_t>& lengths, std::int32_t request,
                               std::uint16_t simpleCount, const std::uint16_t* base,
                               const std::uint16_t* extra, CodeBitsField field) {
  Built chain;
  Build(chain, lengths, request, simpleCount, base, extra);
  PackedTableStore store;
  store.Grow(3);  // a build starts from wherever the store ends
  PackedSink sink(store, field);
  std::int32_t packedBits = request;
  const TableBuild packed = BuildTables(lengths.data(), static_cast<std::uint16_t>(lengths.size()),
                                        simpleCount, base, extra, sink, packedBits);
  ASSERT_EQ(packed, chain.result);
  ASSERT_EQ(packedBits, chain.lookupBits);
  if (!HasTables(packed) || chain.table.Root() == nullptr) {
    EXPECT_EQ(store.Size(), 3u);
    return;
  }
  ASSERT_EQ(store.Size() - sink.Root(), ChainEntries(chain.table.Root()));
  // Every code, followed by 14 bits that vary from code to code, for the extra bits.
  const int longest = *std::max_element(lengths.begin(), lengths.end());
  for (std::uint32_t code = 0; code < (1u << longest); ++code) {
    const std::uint32_t bits = code | ((code * 2654435761u) & 0x3FFFu) << longest;
    const CodeWalk walk = WalkPacked(store.Data() + sink.Root(), packedBits, bits);
    ASSERT_EQ(walk, WalkChain(chain.table.Root(), chain.lookupBits, bits)) << "bits " << bits;
    if (field == CodeBitsField::Always && walk.kind == 0) {
      ASSERT_EQ(ValueByShift(store.Data() + sink.Root(), packedBits, bits), walk.value)
          << "bits " << bits;
    }
  }
}

void ExpectPackedHoldsTheChain(const std::vector<std::uint16_t>& lengths, std::int32_t request,
                               std::uint16_t simpleCount, const std::uint16_t* base,
                               const std::uint16_t* extra) {
  for (const CodeBitsField field : {CodeBitsField::WhenExtraFollows, CodeBitsField::Always}) {
    SCOPED_TRACE(field == CodeBitsField::Always ? "code bits always" : "code bits when extra");
    ExpectPackedHoldsTheChain(lengths, request, simpleCount, base, extra, field);
  }
}

TEST_F(HuffmanTest, PackedTablesHoldTheChainsTables) {
  std::vector<std::uint16_t> base(288), extra(288);
  for (std::size_t i = 0; i < base.size(); ++i) {
    base[i] = static_cast<std::uint16_t>(3 * i + 1);
    extra[i] = static_cast<std::uint16_t>(i % 29 == 0 ? 99 : i % 14);
  }
  for (std::int32_t request : {5, 7, 9, 12})
    ExpectPackedHoldsTheChain(FixedLiteralLengths(), request, 257, base.data(), extra.data());
  ExpectPackedHoldsTheChain(Repeat(30, 5), 5, 0, base.data(), extra.data());
  ExpectPackedHoldsTheChain({0, 0, 1, 0}, 7, 4, nullptr, nullptr);
  ExpectPackedHoldsTheChain(Repeat(19, 0), 7, 19, nullptr, nullptr);
  ExpectPackedHoldsTheChain({1, 1, 1}, 7, 3, nullptr, nullptr);
  // Distance codes as a dynamic block may give them: long codes below a narrow root.
  ExpectPackedHoldsTheChain(Concat({1}, Repeat(2, 15)), 6, 0, base.data(), extra.data());
  std::mt19937 random(1996);
  for (int round = 0; round < 80; ++round) {
    const int count = round % 2 == 0 ? 288 : 3 + static_cast<int>(random() % 30);
    auto lengths = RandomLengths(random, count, 2 + static_cast<int>(random() % 14));
    const auto simpleCount = static_cast<std::uint16_t>(random() % (count + 1));
    const std::int32_t request = 1 + static_cast<int>(random() % 10);
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectPackedHoldsTheChain(lengths, request, simpleCount, base.data(), extra.data());
    // Incomplete, as an unused distance code leaves it.
    const auto it = std::find_if(lengths.begin(), lengths.end(), [](auto l) { return l > 1; });
    if (it != lengths.end()) *it = 0;
    ExpectPackedHoldsTheChain(lengths, request, simpleCount, base.data(), extra.data());
  }
}

TEST(BitMasks, EntryNIsTwoToTheNMinusOne) {
  for (int n = 0; n <= 16; ++n) EXPECT_EQ(BitMasks[n], (1u << n) - 1) << n;
}

}  // namespace

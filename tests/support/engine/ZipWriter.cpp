#include "tests/support/engine/ZipWriter.h"

#include "tests/support/engine/DecoderHarness.h"

namespace testing_support {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

template <typename Bytes>
void PutBytes(std::vector<std::uint8_t>& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::uint32_t Length(const std::vector<std::uint8_t>& out) {
  return static_cast<std::uint32_t>(out.size());
}

}  // namespace

std::vector<std::uint8_t> WriteZip(const ZipArchivePlan& plan, ZipLayout* layout) {
  ZipLayout where;
  std::vector<std::uint8_t> out = plan.prefix;
  std::vector<std::uint32_t> crcs;
  for (const ZipMember& member : plan.members) {
    const std::uint32_t crc = member.crc.value_or(ReferenceCrc32(member.data));
    crcs.push_back(crc);
    where.localHeaderOffsets.push_back(Length(out));
    const std::uint32_t packed = static_cast<std::uint32_t>(member.data.size());
    const std::uint32_t size = member.size.value_or(packed);
    const bool descriptor = member.descriptor != ZipMember::Descriptor::None;
    Put32(out, 0x04034B50);
    Put16(out, 20);  // version needed to extract: 2.0
    Put16(out, member.flags | (descriptor ? 0x0008 : 0));
    Put16(out, member.method);
    Put16(out, member.time);
    Put16(out, member.date);
    Put32(out, descriptor ? 0 : crc);
    Put32(out, descriptor ? 0 : packed);
    Put32(out, descriptor ? 0 : size);
    Put16(out, static_cast<std::uint32_t>(member.name.size()));
    Put16(out, static_cast<std::uint32_t>(member.extra.size()));
    PutBytes(out, member.name);
    PutBytes(out, member.extra);
    PutBytes(out, member.data);
    if (member.descriptor == ZipMember::Descriptor::Signed) Put32(out, 0x08074B50);
    if (descriptor) {
      Put32(out, crc);
      Put32(out, packed);
      Put32(out, size);
    }
  }

  where.directoryOffset = Length(out);
  for (std::size_t i = 0; i < plan.members.size(); ++i) {
    const ZipMember& member = plan.members[i];
    Put32(out, 0x02014B50);
    out.push_back(20);                 // version made by: 2.0 ...
    out.push_back(member.hostSystem);  // ... on this host system
    Put16(out, 20);
    Put16(out, member.flags | (member.descriptor != ZipMember::Descriptor::None ? 0x0008 : 0));
    Put16(out, member.method);
    Put16(out, member.time);
    Put16(out, member.date);
    Put32(out, crcs[i]);
    Put32(out, static_cast<std::uint32_t>(member.data.size()));
    Put32(out, member.size.value_or(static_cast<std::uint32_t>(member.data.size())));
    Put16(out, static_cast<std::uint32_t>(member.name.size()));
    Put16(out, static_cast<std::uint32_t>(member.extra.size()));
    Put16(out, static_cast<std::uint32_t>(member.comment.size()));
    Put16(out, 0);  // disk number start
    Put16(out, 0);  // internal attributes
    Put32(out, member.externalAttributes);
    Put32(out, where.localHeaderOffsets[i]);
    PutBytes(out, member.name);
    PutBytes(out, member.extra);
    PutBytes(out, member.comment);
  }

  where.endRecordOffset = Length(out);
  const auto count = static_cast<std::uint32_t>(plan.members.size());
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count);
  Put16(out, count);
  Put32(out, where.endRecordOffset - where.directoryOffset);
  Put32(out, plan.directoryOffset.value_or(where.directoryOffset));
  Put16(out, static_cast<std::uint32_t>(plan.comment.size()));
  PutBytes(out, plan.comment);

  if (layout != nullptr) *layout = where;
  return out;
}

ZipMember StoredMember(std::string name, std::string_view content) {
  ZipMember member;
  member.name = std::move(name);
  member.data.assign(content.begin(), content.end());
  return member;
}

}  // namespace testing_support

#include "tests/support/engine/ZipWriter.h"

#include "tests/support/engine/DecoderHarness.h"
#include "zipwriter/ZipWriter.h"

namespace testing_support {

namespace {

std::string_view Text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::vector<std::uint8_t> WriteZip(const ZipArchivePlan& plan, ZipLayout* layout) {
  zipwriter::MemoryOutput out;
  out.bytes = plan.prefix;
  zipwriter::ZipWriter writer(out, plan.offsetsAfterPrefix ? plan.prefix.size() : 0);
  for (const ZipMember& member : plan.members) {
    zipwriter::MemberFields fields;
    fields.name = member.name;
    fields.hostSystem = member.hostSystem;
    fields.flags = member.flags;
    fields.method = member.method;
    fields.time = member.time;
    fields.date = member.date;
    fields.externalAttributes = member.externalAttributes;
    fields.extra.assign(member.extra.begin(), member.extra.end());
    fields.comment = member.comment;
    fields.descriptor = member.descriptor;
    fields.zip64Local = member.zip64;
    fields.zip64Central = member.zip64;
    writer.BeginMember(fields);
    writer.Data(Text(member.data));
    const std::uint64_t packed = member.data.size();
    const std::uint64_t size = member.size.value_or(packed);
    writer.EndMember(member.crc.value_or(ReferenceCrc32(member.data)), packed,
                     member.zip64 ? size : static_cast<std::uint32_t>(size));
  }
  writer.Finish(plan.comment, plan.directoryOffset, plan.zip64);

  if (layout != nullptr) {
    const zipwriter::ZipLayout& where = writer.Layout();
    layout->localHeaderOffsets.assign(where.localHeaderOffsets.begin(),
                                      where.localHeaderOffsets.end());
    layout->centralHeaderOffsets.assign(where.centralHeaderOffsets.begin(),
                                        where.centralHeaderOffsets.end());
    layout->directoryOffset = static_cast<std::uint32_t>(where.directoryOffset);
    layout->zip64EndRecordOffset = static_cast<std::uint32_t>(where.zip64EndRecordOffset);
    layout->endRecordOffset = static_cast<std::uint32_t>(where.endRecordOffset);
  }
  return std::move(out.bytes);
}

ZipMember StoredMember(std::string name, std::string_view content) {
  ZipMember member;
  member.name = std::move(name);
  member.data.assign(content.begin(), content.end());
  return member;
}

}  // namespace testing_support

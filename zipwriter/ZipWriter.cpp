#include "zipwriter/ZipWriter.h"

#include <cassert>
#include <cstring>

namespace zipwriter {
namespace {

using namespace records;

// Little-endian fields, appended to a record.
void Put16(std::string& record, std::uint16_t value) {
  record += static_cast<char>(value & 0xFF);
  record += static_cast<char>(value >> 8);
}
void Put32(std::string& record, std::uint32_t value) {
  Put16(record, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(record, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t Flags(const MemberFields& fields) {
  const bool descriptor = fields.descriptor != MemberFields::Descriptor::None;
  return static_cast<std::uint16_t>(fields.flags | (descriptor ? kFlagDescriptor : 0));
}

std::uint16_t Length(std::string_view text) {
  assert(text.size() <= 0xFFFF);
  return static_cast<std::uint16_t>(text.size());
}

}  // namespace

void MemoryOutput::Write(std::string_view bytes) {
  this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
}

void MemoryOutput::Overwrite(std::uint64_t offset, std::string_view bytes) {
  assert(offset + bytes.size() <= this->bytes.size());
  std::memcpy(this->bytes.data() + offset, bytes.data(), bytes.size());
}

void ZipWriter::BeginMember(const MemberFields& fields) {
  layout_.localHeaderOffsets.push_back(out_.Position());
  members_.push_back({fields});
  // The CRC and the sizes are known once the data is written; EndMember fills them in.
  std::string header;
  Put32(header, kLocalHeaderSignature);
  Put16(header, fields.versionNeeded);
  Put16(header, Flags(fields));
  Put16(header, fields.method);
  Put16(header, fields.time);
  Put16(header, fields.date);
  Put32(header, 0);  // CRC-32
  Put32(header, 0);  // compressed size
  Put32(header, 0);  // uncompressed size
  Put16(header, Length(fields.name));
  Put16(header, Length(fields.extra));
  header += fields.name;
  header += fields.extra;
  out_.Write(header);
}

void ZipWriter::EndMember(std::uint32_t crc, std::uint32_t packedSize, std::uint32_t size) {
  assert(!members_.empty());
  Member& member = members_.back();
  member.crc = crc;
  member.packedSize = packedSize;
  member.size = size;
  std::string fields;
  Put32(fields, crc);
  Put32(fields, packedSize);
  Put32(fields, size);
  switch (member.fields.descriptor) {
    case MemberFields::Descriptor::None:
      out_.Overwrite(layout_.localHeaderOffsets.back() + kLocalCrcOffset, fields);
      break;
    case MemberFields::Descriptor::Signed: {
      std::string signature;
      Put32(signature, kDescriptorSignature);
      out_.Write(signature);
      out_.Write(fields);
      break;
    }
    case MemberFields::Descriptor::Plain:
      out_.Write(fields);
      break;
  }
}

void ZipWriter::Finish(std::string_view comment,
                       std::optional<std::uint32_t> statedDirectoryOffset) {
  layout_.directoryOffset = out_.Position();
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& member = members_[i];
    const MemberFields& fields = member.fields;
    std::string record;
    Put32(record, kCentralHeaderSignature);
    record += static_cast<char>(fields.versionMadeBy);
    record += static_cast<char>(fields.hostSystem);
    Put16(record, fields.versionNeeded);
    Put16(record, Flags(fields));
    Put16(record, fields.method);
    Put16(record, fields.time);
    Put16(record, fields.date);
    Put32(record, member.crc);
    Put32(record, member.packedSize);
    Put32(record, member.size);
    Put16(record, Length(fields.name));
    Put16(record, Length(fields.extra));
    Put16(record, Length(fields.comment));
    Put16(record, 0);  // disk number start
    Put16(record, 0);  // internal attributes
    Put32(record, fields.externalAttributes);
    Put32(record, static_cast<std::uint32_t>(layout_.localHeaderOffsets[i]));
    record += fields.name;
    record += fields.extra;
    record += fields.comment;
    out_.Write(record);
  }
  layout_.endRecordOffset = out_.Position();
  assert(members_.size() <= 0xFFFF);
  const auto count = static_cast<std::uint16_t>(members_.size());
  std::string end;
  Put32(end, kEndRecordSignature);
  Put16(end, 0);  // this disk
  Put16(end, 0);  // the directory's disk
  Put16(end, count);
  Put16(end, count);
  Put32(end, static_cast<std::uint32_t>(layout_.endRecordOffset - layout_.directoryOffset));
  Put32(end, statedDirectoryOffset.value_or(static_cast<std::uint32_t>(layout_.directoryOffset)));
  Put16(end, Length(comment));
  end += comment;
  out_.Write(end);
}

}  // namespace zipwriter

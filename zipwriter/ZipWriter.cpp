/*
 * Writes the records of a ZIP archive around member data that the caller writes through the same
 * output. BeginMember lays down a local header with zero CRC and sizes. EndMember then either
 * patches the CRC and sizes into that header through Overwrite or appends a data descriptor.
 * Finish writes one central directory header per member, a ZIP64 end record and locator where
 * needed, and the end record. The calls must run as BeginMember, the data and EndMember for each
 * member, then Finish once; layout_ keeps each record's position as it is written.
 */
#include "zipwriter/ZipWriter.h"

#include <cassert>
#include <cstring>
#include <initializer_list>

namespace zipwriter {
namespace {

using namespace records;

// Little-endian fields, appended to a record.
void Put16(std::string& record, std::uint16_t value) {
  // Low byte first: 0x1234 appends 0x34, then 0x12.
  record += static_cast<char>(value & 0xFF);
  record += static_cast<char>(value >> 8);
}
void Put32(std::string& record, std::uint32_t value) {
  Put16(record, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(record, static_cast<std::uint16_t>(value >> 16));
}
void Put64(std::string& record, std::uint64_t value) {
  Put32(record, static_cast<std::uint32_t>(value));
  Put32(record, static_cast<std::uint32_t>(value >> 32));
}

// Strictly below all ones: a value of exactly 0xFFFFFFFF would read as saturated, so it too must
// go to a ZIP64 field.
bool Fits32(std::uint64_t value) {
  return value < kSaturated32;
}

// A ZIP64 extra field (4.5.3) holding the values given, in their order.
std::string Zip64Extra(std::initializer_list<std::uint64_t> values) {
  std::string extra;
  Put16(extra, kExtraZip64);
  // The data size is 8 bytes per value: {0, 0} gives 16, so the block takes 20 bytes in all.
  Put16(extra, static_cast<std::uint16_t>(values.size() * 8));
  for (const std::uint64_t value : values) Put64(extra, value);
  return extra;
}

std::uint16_t VersionNeeded(const MemberFields& fields, bool zip64) {
  // The caller's version is raised to 45 only when ZIP64 is used and it is lower; a higher version
  // stays.
  return zip64 && fields.versionNeeded < kVersion45 ? kVersion45 : fields.versionNeeded;
}

std::uint16_t Flags(const MemberFields& fields) {
  const bool descriptor = fields.descriptor != MemberFields::Descriptor::None;
  // Bit 3 is added for either kind of descriptor; the caller's other flags are kept.
  return static_cast<std::uint16_t>(fields.flags | (descriptor ? kFlagDescriptor : 0));
}

std::uint16_t Length(std::string_view text) {
  // Name, extra field and comment lengths are 2-byte fields, so any text must stay within 65535
  // bytes.
  assert(text.size() <= 0xFFFF);
  return static_cast<std::uint16_t>(text.size());
}

}  // namespace

void MemoryOutput::Write(std::string_view bytes) {
  this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
}

void MemoryOutput::Overwrite(std::uint64_t offset, std::string_view bytes) {
  // Only bytes already written can be patched; the output never grows here.
  assert(offset + bytes.size() <= this->bytes.size());
  std::memcpy(this->bytes.data() + offset, bytes.data(), bytes.size());
}

void ZipWriter::BeginMember(const MemberFields& fields) {
  // The position is taken before the header is written, so it is the header's own offset, which
  // EndMember patches and Finish stores in the directory.
  layout_.localHeaderOffsets.push_back(out_.Position());
  members_.push_back({fields});
  // The CRC and the sizes are known once the data is written; EndMember fills them in.
  const std::string extra = (fields.zip64Local ? Zip64Extra({0, 0}) : std::string()) + fields.extra;
  std::string header;
  Put32(header, kLocalHeaderSignature);
  Put16(header, VersionNeeded(fields, fields.zip64Local));
  Put16(header, Flags(fields));
  Put16(header, fields.method);
  Put16(header, fields.time);
  Put16(header, fields.date);
  Put32(header, 0);                                     // CRC-32
  Put32(header, fields.zip64Local ? kSaturated32 : 0);  // compressed size
  Put32(header, fields.zip64Local ? kSaturated32 : 0);  // uncompressed size
  Put16(header, Length(fields.name));
  Put16(header, Length(extra));
  header += fields.name;
  header += extra;
  out_.Write(header);
}

bool ZipWriter::EndMember(std::uint32_t crc, std::uint64_t packedSize, std::uint64_t size) {
  assert(!members_.empty());
  Member& member = members_.back();
  const bool zip64 = member.fields.zip64Local;
  // Nothing is changed or written on this refusal, and the member's CRC and sizes stay unset; a
  // size of 0xFFFFFFFF without zip64Local returns false.
  if (!zip64 && (!Fits32(packedSize) || !Fits32(size))) return false;
  member.crc = crc;
  member.packedSize = packedSize;
  member.size = size;
  // The CRC, then the compressed and uncompressed sizes, 12 bytes or 20 with ZIP64, in the order
  // shared by the header's fields from offset 14 and by a descriptor.
  std::string fields;
  Put32(fields, crc);
  if (zip64) {
    Put64(fields, packedSize);
    Put64(fields, size);
  } else {
    Put32(fields, static_cast<std::uint32_t>(packedSize));
    Put32(fields, static_cast<std::uint32_t>(size));
  }
  const std::uint64_t header = layout_.localHeaderOffsets.back();
  switch (member.fields.descriptor) {
    case MemberFields::Descriptor::None:
      if (zip64) {
        // The CRC into the header, the sizes into its ZIP64 extra field after the name: the
        // uncompressed size first (4.5.3).
        std::string sizes;
        Put64(sizes, size);
        Put64(sizes, packedSize);
        out_.Overwrite(header + kLocalCrcOffset, fields.substr(0, 4));
        // The +4 skips the block's header ID and data size to its first value; for the name
        // "a.txt" the sizes land at header + 39.
        out_.Overwrite(header + kLocalHeaderSize + member.fields.name.size() + 4, sizes);
      } else {
        // The 12 bytes cover the CRC and both 32-bit sizes, offsets 14 to 25 of the header.
        out_.Overwrite(header + kLocalCrcOffset, fields);
      }
      break;
    // A descriptor goes right after the data, so EndMember must come once all of the member's data
    // has been written.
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
  return true;
}

void ZipWriter::Finish(std::string_view comment, std::optional<std::uint32_t> statedDirectoryOffset,
                       bool zip64End) {
  layout_.directoryOffset = out_.Position();
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& member = members_[i];
    const MemberFields& fields = member.fields;
    layout_.centralHeaderOffsets.push_back(out_.Position());
    const std::uint64_t offset = Offset(layout_.localHeaderOffsets[i]);
    // The fields that the ZIP64 extra field holds, in its order.
    const bool all = fields.zip64Central;
    // zip64Central puts all three values into the extra field even when they fit.
    const bool sizeIn64 = all || !Fits32(member.size);
    const bool packedIn64 = all || !Fits32(member.packedSize);
    const bool offsetIn64 = all || !Fits32(offset);
    std::string zip64;
    // When all three fit, the ZIP64 block is left out entirely.
    if (sizeIn64 || packedIn64 || offsetIn64) {
      std::string values;
      if (sizeIn64) Put64(values, member.size);
      if (packedIn64) Put64(values, member.packedSize);
      if (offsetIn64) Put64(values, offset);
      Put16(zip64, kExtraZip64);
      Put16(zip64, static_cast<std::uint16_t>(values.size()));
      zip64 += values;
    }
    const std::string extra = zip64 + fields.extra;
    // Version 45 is needed when either of the member's headers used ZIP64.
    const std::uint16_t version = VersionNeeded(fields, !zip64.empty() || fields.zip64Local);
    std::string record;
    Put32(record, kCentralHeaderSignature);
    // The lower byte of version made by is never below version needed: needed 45 and made by 20
    // writes 45.
    record += static_cast<char>(version > fields.versionMadeBy ? version : fields.versionMadeBy);
    record += static_cast<char>(fields.hostSystem);
    Put16(record, version);
    Put16(record, Flags(fields));
    Put16(record, fields.method);
    Put16(record, fields.time);
    Put16(record, fields.date);
    Put32(record, member.crc);
    Put32(record, packedIn64 ? kSaturated32 : static_cast<std::uint32_t>(member.packedSize));
    Put32(record, sizeIn64 ? kSaturated32 : static_cast<std::uint32_t>(member.size));
    Put16(record, Length(fields.name));
    Put16(record, Length(extra));
    Put16(record, Length(fields.comment));
    Put16(record, 0);  // disk number start
    Put16(record, 0);  // internal attributes
    Put32(record, fields.externalAttributes);
    Put32(record, offsetIn64 ? kSaturated32 : static_cast<std::uint32_t>(offset));
    record += fields.name;
    record += extra;
    record += fields.comment;
    out_.Write(record);
  }

  const std::uint64_t count = members_.size();
  const std::uint64_t directoryLength = out_.Position() - layout_.directoryOffset;
  // A stated offset replaces the real one in the end records only; layout_.directoryOffset keeps
  // where the directory really is.
  const std::uint64_t directoryOffset =
      statedDirectoryOffset.value_or(Offset(layout_.directoryOffset));
  // 4.4.1.4: fields too small for their values are saturated, and the ZIP64 record holds them.
  const bool countIn64 = zip64End || count >= kSaturated16;
  const bool lengthIn64 = zip64End || !Fits32(directoryLength);
  const bool offsetIn64 = zip64End || !Fits32(directoryOffset);
  if (countIn64 || lengthIn64 || offsetIn64) {
    layout_.zip64EndRecordOffset = out_.Position();
    std::string record;
    Put32(record, kZip64EndRecordSignature);
    Put64(record, kZip64EndRecordLength);
    Put16(record, kVersion45);  // version made by
    Put16(record, kVersion45);  // version needed to extract
    Put32(record, 0);           // this disk
    Put32(record, 0);           // the directory's disk
    Put64(record, count);       // entries on this disk
    Put64(record, count);       // entries in all
    Put64(record, directoryLength);
    Put64(record, directoryOffset);
    // The locator is appended to the same buffer, so it starts right after the 56-byte ZIP64
    // record.
    layout_.zip64LocatorOffset = layout_.zip64EndRecordOffset + record.size();
    Put32(record, kZip64LocatorSignature);
    Put32(record, 0);  // the ZIP64 end record's disk
    Put64(record, Offset(layout_.zip64EndRecordOffset));
    Put32(record, 1);  // disks in all
    out_.Write(record);
  }
  layout_.endRecordOffset = out_.Position();
  // Both count fields, this disk's and the total, carry the same value, saturated when the ZIP64
  // record holds it.
  const auto count16 = countIn64 ? kSaturated16 : static_cast<std::uint16_t>(count);
  std::string end;
  Put32(end, kEndRecordSignature);
  Put16(end, 0);  // this disk
  Put16(end, 0);  // the directory's disk
  Put16(end, count16);
  Put16(end, count16);
  Put32(end, lengthIn64 ? kSaturated32 : static_cast<std::uint32_t>(directoryLength));
  Put32(end, offsetIn64 ? kSaturated32 : static_cast<std::uint32_t>(directoryOffset));
  Put16(end, Length(comment));
  end += comment;
  out_.Write(end);
}

}  // namespace zipwriter

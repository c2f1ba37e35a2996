#include "kit/ArchiveWriter.h"

#include <zlib.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "kit/Kit.h"
#include "kit/ZipRecords.h"

namespace kit {
namespace {

namespace fs = std::filesystem;
using namespace ziprecords;

constexpr std::size_t kChunk = 1 << 16;

// Little-endian fields, appended to a record.
void Put16(std::string& record, std::uint16_t value) {
  record += static_cast<char>(value & 0xFF);
  record += static_cast<char>(value >> 8);
}
void Put32(std::string& record, std::uint32_t value) {
  Put16(record, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(record, static_cast<std::uint16_t>(value >> 16));
}

// The file's last-write time in local time, as MS-DOS keeps it (APPNOTE 4.4.6): the date as
// years since 1980, month, day; the time as hours, minutes, seconds halved. Times before 1980
// become 1980-01-01 00:00.
void DosDateTime(const fs::path& file, std::uint16_t& date, std::uint16_t& time) {
  const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(file));
  const std::time_t seconds = std::chrono::system_clock::to_time_t(written);
  std::tm local{};
  localtime_r(&seconds, &local);
  if (local.tm_year < 80) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                    local.tm_mday);
  time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

struct DeflateStream {
  z_stream stream{};
  DeflateStream() {
    // Raw deflate (RFC 1951), no zlib wrapper: windowBits -15.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw KitError("zlib's deflate cannot be started");
  }
  ~DeflateStream() { deflateEnd(&stream); }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
};

}  // namespace

ArchiveWriter::ArchiveWriter(const fs::path& archive)
    : path_(archive), out_(archive, std::ios::binary | std::ios::trunc) {
  Check("created");
}

void ArchiveWriter::Check(const char* what) {
  if (!out_) throw KitError(path_.string() + " cannot be " + what);
}

std::uint32_t ArchiveWriter::Position() {
  const auto position = static_cast<std::uint64_t>(out_.tellp());
  if (position > kLargestSize)
    throw KitError(path_.string() + " would outgrow the 2 GiB the installer can read");
  return static_cast<std::uint32_t>(position);
}

void ArchiveWriter::Add(const std::string& name, const fs::path& file) {
  if (entries_.size() >= kMostMembers)
    throw KitError("more than " + std::to_string(kMostMembers) + " files do not fit an archive");
  if (fs::file_size(file) > kLargestSize)
    throw KitError(file.string() + " is larger than the 2 GiB the installer can extract");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw KitError(file.string() + " cannot be read");

  Entry entry;
  entry.name = name;
  entry.offset = Position();
  DosDateTime(file, entry.date, entry.time);

  // The CRC and the sizes are known once the data is written; they are filled in then.
  std::string header;
  Put32(header, kLocalHeaderSignature);
  Put16(header, kVersion);
  Put16(header, 0);  // flags: none
  Put16(header, kMethodDeflated);
  Put16(header, entry.time);
  Put16(header, entry.date);
  Put32(header, 0);  // CRC-32
  Put32(header, 0);  // compressed size
  Put32(header, 0);  // uncompressed size
  Put16(header, static_cast<std::uint16_t>(name.size()));
  Put16(header, 0);  // extra field length
  header += name;
  out_.write(header.data(), static_cast<std::streamsize>(header.size()));

  DeflateStream packer;
  const auto input = std::make_unique<char[]>(kChunk);
  const auto output = std::make_unique<unsigned char[]>(kChunk);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t size = 0, packed = 0;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    in.read(input.get(), kChunk);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) throw KitError(file.string() + " cannot be read");
    flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(input.get()), static_cast<uInt>(got));
    size += got;
    packer.stream.next_in = reinterpret_cast<Bytef*>(input.get());
    packer.stream.avail_in = static_cast<uInt>(got);
    do {
      packer.stream.next_out = output.get();
      packer.stream.avail_out = kChunk;
      deflate(&packer.stream, flush);
      const std::size_t have = kChunk - packer.stream.avail_out;
      out_.write(reinterpret_cast<const char*>(output.get()), static_cast<std::streamsize>(have));
      packed += have;
    } while (packer.stream.avail_out == 0);
  }
  Check("written");
  if (size > kLargestSize || packed > kLargestSize)
    throw KitError(file.string() + " is larger than the 2 GiB the installer can extract");
  entry.crc = static_cast<std::uint32_t>(crc);
  entry.size = static_cast<std::uint32_t>(size);
  entry.packedSize = static_cast<std::uint32_t>(packed);

  const std::uint32_t end = Position();
  std::string fields;
  Put32(fields, entry.crc);
  Put32(fields, entry.packedSize);
  Put32(fields, entry.size);
  out_.seekp(entry.offset + kLocalCrcOffset);
  out_.write(fields.data(), static_cast<std::streamsize>(fields.size()));
  out_.seekp(end);
  Check("written");
  entries_.push_back(std::move(entry));
}

void ArchiveWriter::Finish() {
  const std::uint32_t directory = Position();
  for (const Entry& entry : entries_) {
    std::string record;
    Put32(record, kCentralHeaderSignature);
    Put16(record, kVersion);  // made by: version 2.0 on MS-DOS
    Put16(record, kVersion);  // needed to extract
    Put16(record, 0);         // flags
    Put16(record, kMethodDeflated);
    Put16(record, entry.time);
    Put16(record, entry.date);
    Put32(record, entry.crc);
    Put32(record, entry.packedSize);
    Put32(record, entry.size);
    Put16(record, static_cast<std::uint16_t>(entry.name.size()));
    Put16(record, 0);  // extra field length
    Put16(record, 0);  // comment length
    Put16(record, 0);  // disk number
    Put16(record, 0);  // internal attributes
    Put32(record, kExternalAttributes);
    Put32(record, entry.offset);
    record += entry.name;
    out_.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  const std::uint32_t directoryEnd = Position();
  std::string end;
  Put32(end, kEndRecordSignature);
  Put16(end, 0);  // this disk
  Put16(end, 0);  // the directory's disk
  Put16(end, static_cast<std::uint16_t>(entries_.size()));
  Put16(end, static_cast<std::uint16_t>(entries_.size()));
  Put32(end, directoryEnd - directory);
  Put32(end, directory);
  Put16(end, 0);  // comment length
  out_.write(end.data(), static_cast<std::streamsize>(end.size()));
  out_.close();
  Check("written");
}

}  // namespace kit

#include "kit/ArchiveWriter.h"

#include <zlib.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "kit/Kit.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 1 << 16;

// A file this large may deflate to 4 GiB or more (deflate adds at most a few bytes for every
// 16 KiB it cannot compress, zlib's deflateBound): its local header carries its sizes in a ZIP64
// extra field, which the writer fills in once they are known. Smaller files need no ZIP64
// record of their own; the writer adds the central ones that offsets and counts need.
constexpr std::uint64_t kMayNeedZip64 = 0xFFFFFFFFu - (0xFFFFFFFFu >> 10);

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

ArchiveWriter::FileOutput::FileOutput(const fs::path& archive)
    : path_(archive), out_(archive, std::ios::binary | std::ios::trunc) {
  Check("created");
}

void ArchiveWriter::FileOutput::Check(const char* what) {
  if (!out_) throw KitError(path_.string() + " cannot be " + what);
}

void ArchiveWriter::FileOutput::Write(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check("written");
}

std::uint64_t ArchiveWriter::FileOutput::Position() {
  return static_cast<std::uint64_t>(out_.tellp());
}

void ArchiveWriter::FileOutput::Overwrite(std::uint64_t offset, std::string_view bytes) {
  const auto end = out_.tellp();
  out_.seekp(static_cast<std::streamoff>(offset));
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out_.seekp(end);
  Check("written");
}

void ArchiveWriter::FileOutput::Close() {
  out_.close();
  Check("written");
}

ArchiveWriter::ArchiveWriter(const fs::path& archive)
    : path_(archive), out_(archive), writer_(out_) {}

void ArchiveWriter::Add(const std::string& name, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw KitError(file.string() + " cannot be read");

  zipwriter::MemberFields fields;
  fields.name = name;
  fields.method = zipwriter::records::kMethodDeflated;
  // An add-on file must not arrive read-only, or its uninstallation could neither delete it nor
  // restore the original over it: the archive attribute alone, on an MS-DOS host.
  fields.externalAttributes = zipwriter::records::kAttributeArchive;
  DosDateTime(file, fields.date, fields.time);
  fields.zip64Local = fs::file_size(file) >= kMayNeedZip64;
  writer_.BeginMember(fields);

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
      writer_.Data({reinterpret_cast<const char*>(output.get()), have});
      packed += have;
    } while (packer.stream.avail_out == 0);
  }
  // A file that grew past 4 GiB while it was read.
  if (!writer_.EndMember(static_cast<std::uint32_t>(crc), packed, size))
    throw KitError(file.string() + " changed while it was packed");
}

void ArchiveWriter::Finish() {
  writer_.Finish();
  out_.Close();
}

}  // namespace kit

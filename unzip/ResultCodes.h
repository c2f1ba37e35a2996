// The engine's result codes and report channel types, shared by every layer of the engine and
// by its callers.
#pragma once

#include <cstdint>

namespace unzip {

// Every engine operation returns one of these; 0 is success, failures are negative.
// Inflate's table building may also give the positive outcomes 1 and 3, passed on unchanged.
enum ResultCode : std::int32_t {
  zrOk = 0,
  zrCrcMismatch = -1,
  zrWriteError = -2,
  zrReadError = -3,
  zrBadData = -4,
  zrAborted = -5,
  zrUnsupportedMethod = -6,
  zrEncrypted = -7,
  zrBusy = -8,
  zrNoDirectory = -9,
  zrEndOfDirectory = -10,
  zrBadArchive = -11,
  zrNotZip = -12,
  zrCannotOpenArchive = -14,
  zrBadArguments = -500,
};

// Report events: the first argument of a ReportCallback call, and ReportRecord::Status.
enum ReportEvent : std::int32_t {
  rpFatal = -100,
  rpMemberStart = -1000,
  rpBytesWritten = -1001,
  rpMemberDone = -1002,
  rpMemberFailed = -1003,
  rpArchiveInfo = -1004,
  rpArchiveDone = -1005,
};

// The record passed by address to the report callback and the overwrite query.
struct TReportRecord {
  char Name[260];           // archive path, or the member's output path; zero-terminated
  std::int32_t DateTime;    // MS-DOS date-time, time low, date high; -1 in the final event
  std::int32_t Size;        // uncompressed size, or a total; held at INT32_MAX (see Size64)
  std::int32_t PackedSize;  // compressed size, or a total; held at INT32_MAX (see PackedSize64)
  std::int32_t Attributes;  // MS-DOS attribute bits; -1 in the final event
  std::uint16_t Method;     // 9 for a member skipped by the overwrite query
  std::int8_t Ratio;        // CompressionRatio(PackedSize, Size)
  std::int32_t Status;      // the last event, or a result code after a fatal failure
  bool IsFolder;            // the output path ends in '/' or '\'
  // Size and PackedSize whole, for members and archives of 2 GiB and more.
  std::int64_t Size64;
  std::int64_t PackedSize64;
};

using TReportCallback = void (*)(std::int32_t code, TReportRecord* record);
using TOverwriteQuery = bool (*)(TReportRecord* record);

}  // namespace unzip

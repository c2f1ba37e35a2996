// Extraction of every member whose name matches a pattern, with the engine's settings, the
// report events and the overwrite query.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/Os.h"
#include "unzip/DirectoryReader.h"
#include "unzip/EngineState.h"
#include "unzip/Unzip.h"
#include "unzip/ziptypes.h"

namespace unzip {

TOverwriteQuery OverwriteQuery = nullptr;
bool FlattenPaths = false;

namespace {

// Calls under way; more than one when a call was made from a message handler, a report
// callback or the overwrite query of a running call.
int RunningCalls = 0;

// A nested call shares the engine-wide report channel with the running call, which goes on
// using it after the nested call returns: the nested call gives back the running call's
// callbacks and record on every way out.
class RunningCallGuard {
 public:
  RunningCallGuard()
      : nested_(RunningCalls > 0 || EngineBusy),
        callback_(ReportCallback),
        query_(OverwriteQuery),
        record_(nested_ ? ReportRecord : TReportRecord{}) {
    ++RunningCalls;
  }
  ~RunningCallGuard() {
    --RunningCalls;
    if (!nested_) return;
    ReportCallback = callback_;
    OverwriteQuery = query_;
    ReportRecord = record_;
  }
  RunningCallGuard(const RunningCallGuard&) = delete;
  RunningCallGuard& operator=(const RunningCallGuard&) = delete;

 private:
  bool nested_;
  TReportCallback callback_;
  TOverwriteQuery query_;
  TReportRecord record_;
};

// Once the directory is open, every way out of the call closes it and leaves the callbacks at
// none.
class OpenCall {
 public:
  explicit OpenCall(DirectoryScan& scan) : scan_(scan) {}
  ~OpenCall() {
    CloseDirectory(scan_);
    ReportCallback = nullptr;
    OverwriteQuery = nullptr;
  }
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;

 private:
  DirectoryScan& scan_;
};

bool CopyWithinLimit(char (&target)[kMaxPathLength + 1], const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > static_cast<std::size_t>(kMaxPathLength)) return false;
  std::memcpy(target, text, length + 1);
  return true;
}

void SetRecordName(const char* text) {
  std::snprintf(ReportRecord.Name, sizeof ReportRecord.Name, "%s", text);
}

void Report(std::int32_t code) {
  ReportCallback(code, &ReportRecord);
}

// Failures after which the walk ends and the call returns the count so far; other failures
// (besides these and the fatal ones) also end the walk, without a report.
bool IsMemberFailure(std::int32_t result) {
  return result == zrCrcMismatch || result == zrWriteError || result == zrUnsupportedMethod ||
         result == zrEncrypted;
}

// Failures that end the call with their code.
bool IsFatalFailure(std::int32_t result) {
  return result == zrReadError || result == zrBadData || result == zrAborted || result == zrBusy ||
         result == zrNoDirectory || result == zrBadArchive || result == zrCannotOpenArchive;
}

}  // namespace

void IgnoreReport(std::int32_t, TReportRecord*) {}

TReportCallback SetReportCallback(TReportCallback callback) {
  const TReportCallback previous = ReportCallback;
  ReportCallback = callback;
  return previous;
}

TOverwriteQuery SetOverwriteQuery(TOverwriteQuery query) {
  const TOverwriteQuery previous = OverwriteQuery;
  OverwriteQuery = query;
  return previous;
}

bool SetFlattenPaths(bool flatten) {
  const bool previous = FlattenPaths;
  FlattenPaths = flatten;
  return previous;
}

std::int32_t ExtractByName(const char* archivePath, const char* destination, const char* pattern) {
  return ExtractWithCallbacks(archivePath, destination, pattern, ReportCallback, OverwriteQuery);
}

std::int32_t ExtractWithCallbacks(const char* archivePath, const char* destination,
                                  const char* pattern, TReportCallback reportCallback,
                                  TOverwriteQuery overwriteQuery) {
  if (archivePath == nullptr || destination == nullptr || pattern == nullptr ||
      archivePath[0] == '\0' || destination[0] == '\0') {
    return zrBadArguments;
  }
  char archive[kMaxPathLength + 1];
  char folder[kMaxPathLength + 1];
  if (!CopyWithinLimit(archive, archivePath) || !CopyWithinLimit(folder, destination)) {
    return zrBadArguments;
  }
  ConvertSlashes(folder);
  std::size_t folderLength = std::strlen(folder);
  if (folder[folderLength - 1] != '\\') {
    if (folderLength == static_cast<std::size_t>(kMaxPathLength)) return zrBadArguments;
    folder[folderLength++] = '\\';
    folder[folderLength] = '\0';
  }
  if (!IsZipArchive(archive)) return zrNotZip;

  const RunningCallGuard runningCall;
  ReportRecord = TReportRecord{};
  DirectoryScan scan;
  if (OpenDirectory(archive, scan) != zrOk) return zrNoDirectory;
  const OpenCall openCall(scan);

  if (reportCallback != nullptr) {
    ReportRecord.IsFolder = false;
    SetRecordName(archive);
    ReportRecord.Size = ArchiveTotals(archive, ReportRecord.PackedSize);
    ReportRecord.Ratio = CompressionRatio(ReportRecord.PackedSize, ReportRecord.Size);
    ReportRecord.Status = rpArchiveInfo;
    reportCallback(rpArchiveInfo, &ReportRecord);
  }
  ReportCallback = reportCallback != nullptr ? reportCallback : IgnoreReport;

  std::int32_t count = 0;
  // Totals wrap as the record's 32-bit fields do, without signed overflow.
  std::uint32_t sizeTotal = 0;
  std::uint32_t packedTotal = 0;
  std::int32_t result = zrOk;
  do {
    if (!MatchWildcard(pattern, scan.Name)) {
      result = NextDirectoryEntry(scan);
      continue;
    }
    sizeTotal += static_cast<std::uint32_t>(scan.Size);
    packedTotal += static_cast<std::uint32_t>(scan.PackedSize);

    const char* const relative = FlattenPaths ? FileNamePart(scan.Name) : scan.Name;
    const std::size_t relativeLength = std::strlen(relative);
    const bool fits = folderLength + relativeLength <= static_cast<std::size_t>(kMaxPathLength);
    const std::string wholePath = std::string(folder) + relative;
    char outputPath[kMaxPathLength + 1] = {};
    if (fits) std::memcpy(outputPath, wholePath.c_str(), wholePath.size() + 1);
    const bool isFolder = relativeLength == 0 || relative[relativeLength - 1] == '\\' ||
                          relative[relativeLength - 1] == '/';

    ReportRecord.IsFolder = isFolder;
    ReportRecord.DateTime = static_cast<std::int32_t>(scan.DateTime);
    ReportRecord.Size = scan.Size;
    ReportRecord.PackedSize = scan.PackedSize;
    ReportRecord.Method = scan.Method;
    ReportRecord.Attributes = scan.Attributes;
    SetRecordName(wholePath.c_str());
    ReportRecord.Ratio = CompressionRatio(scan.PackedSize, scan.Size);
    ReportRecord.Status = rpMemberStart;
    const bool quiet = isFolder && FlattenPaths;
    if (!quiet) Report(rpMemberStart);

    // A name that would leave the destination, or a path too long to be used whole, is never
    // written.
    if (!fits || !plat::StaysInside(relative)) {
      result = zrWriteError;
    } else if (const bool exists = plat::Exists(outputPath);
               overwriteQuery != nullptr && exists && !overwriteQuery(&ReportRecord)) {
      result = zrOk;
      ReportRecord.Status = rpBytesWritten;
      ReportRecord.Method = 9;
      Report(ReportRecord.Size);
    } else if (EngineBusy) {
      result = zrBusy;  // nested in a running extraction: its output stays untouched
    } else {
      if (exists) plat::SetAttributes(outputPath, 0);
      result = ExtractMember(archive, outputPath, scan.HeaderOffset, 0, kAbortKey);
      if (result == zrOk) {
        plat::SetAttributes(outputPath, static_cast<std::uint32_t>(ReportRecord.Attributes));
      }
    }

    if (result == zrOk) {
      ++count;
      ReportRecord.Status = rpMemberDone;
      if (!quiet) Report(rpMemberDone);
      result = NextDirectoryEntry(scan);
      continue;
    }
    ReportRecord.Status = rpMemberFailed;
    if (IsMemberFailure(result)) {
      Report(result);
    } else if (IsFatalFailure(result)) {
      ReportRecord.Status = result;
      Report(rpFatal);
      return result;
    }
  } while (result == zrOk);

  CloseDirectory(scan);
  ReportRecord.DateTime = -1;
  ReportRecord.Attributes = -1;
  ReportRecord.Method = 0;
  ReportRecord.Size = static_cast<std::int32_t>(sizeTotal);
  ReportRecord.PackedSize = static_cast<std::int32_t>(packedTotal);
  SetRecordName(archive);
  ReportRecord.Ratio = CompressionRatio(ReportRecord.PackedSize, ReportRecord.Size);
  ReportRecord.Status = rpArchiveDone;
  Report(rpArchiveDone);
  return count;
}

}  // namespace unzip

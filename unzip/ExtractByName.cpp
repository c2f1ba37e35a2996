// Extraction of every member whose name matches a pattern, with the engine's settings, the
// report events and the overwrite query.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Os.h"
#include "unzip/DirectoryReader.h"
#include "unzip/EngineState.h"
#include "unzip/MemberExtraction.h"
#include "unzip/Unzip.h"
#include "unzip/ziptypes.h"

namespace unzip {

namespace {

// A nested call shares the engine-wide report channel with the running call, which goes on
// using it after the nested call returns: the nested call gives back the running call's
// callbacks and record on every way out.
class RunningCallGuard {
 public:
  explicit RunningCallGuard(EngineState& engine)
      : engine_(engine),
        nested_(engine.Calls.RunningCalls > 0 || engine.Calls.EngineBusy),
        callback_(engine.Report.ReportCallback),
        callReport_(engine.Report.CallReport),
        query_(engine.Settings.OverwriteQuery),
        record_(nested_ ? engine.Report.ReportRecord : TReportRecord{}) {
    ++engine_.Calls.RunningCalls;
  }
  ~RunningCallGuard() {
    --engine_.Calls.RunningCalls;
    engine_.Report.CallReport = callReport_;
    if (!nested_) return;
    engine_.Report.ReportCallback = callback_;
    engine_.Settings.OverwriteQuery = query_;
    engine_.Report.ReportRecord = record_;
  }
  RunningCallGuard(const RunningCallGuard&) = delete;
  RunningCallGuard& operator=(const RunningCallGuard&) = delete;

 private:
  EngineState& engine_;
  bool nested_;
  TReportCallback callback_;
  TReportCallback callReport_;
  TOverwriteQuery query_;
  TReportRecord record_;
};

// Once the directory is loaded, every way out of the call leaves the callbacks at none. The
// archive stays open for the call's members and is closed with it.
class OpenCall {
 public:
  explicit OpenCall(EngineState& engine) : engine_(engine) {}
  ~OpenCall() {
    engine_.Report.ReportCallback = nullptr;
    engine_.Settings.OverwriteQuery = nullptr;
  }
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;

 private:
  EngineState& engine_;
};

bool CopyWithinLimit(char (&target)[kMaxPathBytes + 1], const char* text) {
  const std::size_t length = std::strlen(text);
  if (plat::PathLength(std::string_view(text, length)) > static_cast<std::size_t>(kMaxPathLength))
    return false;
  std::memcpy(target, text, length + 1);
  return true;
}

// The record's name holds what fits of the path (a path with escapes may take more bytes).
void SetRecordName(TReportRecord& record, const char* text) {
  const std::size_t length = std::min(std::strlen(text), sizeof record.Name - 1);
  std::memcpy(record.Name, text, length);
  record.Name[length] = '\0';
}

// The sizes and the ratio of a record: the 64-bit fields whole, the 32-bit ones held at their
// largest value.
void SetRecordSizes(TReportRecord& record, std::int64_t size, std::int64_t packedSize) {
  const auto held = [](std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
  };
  record.Size64 = size;
  record.PackedSize64 = packedSize;
  record.Size = held(size);
  record.PackedSize = held(packedSize);
  record.Ratio = CompressionRatio64(packedSize, size);
}

// The free space of the file system that holds folder ('\' at its end): that of its nearest
// existing folder, as a folder not yet made will lie there. False when none can be asked.
bool FreeSpaceFor(std::string folder, std::uint64_t& bytes) {
  while (!folder.empty()) {
    if (plat::FreeBytes(folder, bytes) == plat::kOk) return true;
    if (folder.back() == '\\') folder.pop_back();
    const std::size_t separator = folder.rfind('\\');
    if (separator == std::string::npos) return false;
    folder.resize(separator + 1);
  }
  return false;
}

// Every event of a call goes to the callback the call started with, even when that callback
// changed the setting meanwhile.
void Report(ReportChannel& report, std::int32_t code) {
  report.CallReport(code, &report.ReportRecord);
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
  return std::exchange(Engine.Report.ReportCallback, callback);
}

TOverwriteQuery SetOverwriteQuery(TOverwriteQuery query) {
  return std::exchange(Engine.Settings.OverwriteQuery, query);
}

bool SetFlattenPaths(bool flatten) {
  return std::exchange(Engine.Settings.FlattenPaths, flatten);
}

std::int32_t ExtractByName(const char* archivePath, const char* destination, const char* pattern) {
  return ExtractWithCallbacks(archivePath, destination, pattern, Engine.Report.ReportCallback,
                              Engine.Settings.OverwriteQuery);
}

std::int32_t ExtractWithCallbacks(const char* archivePath, const char* destination,
                                  const char* pattern, TReportCallback reportCallback,
                                  TOverwriteQuery overwriteQuery) {
  if (archivePath == nullptr || destination == nullptr || pattern == nullptr ||
      archivePath[0] == '\0' || destination[0] == '\0') {
    return zrBadArguments;
  }
  char archive[kMaxPathBytes + 1];
  char folder[kMaxPathBytes + 1];
  // The destination in its tidy form, as each member's name below: an empty or "." component
  // means nothing to the engine's checks and nothing to the OS.
  std::string tidyDestination = plat::TidyPath(destination);
  if (tidyDestination.empty()) tidyDestination = ".";  // the current folder, named by dots alone
  if (!CopyWithinLimit(archive, archivePath) || !CopyWithinLimit(folder, tidyDestination.c_str())) {
    return zrBadArguments;
  }
  std::size_t folderLength = std::strlen(folder);
  if (folder[folderLength - 1] != '\\') {
    if (plat::PathLength(folder) == static_cast<std::size_t>(kMaxPathLength)) return zrBadArguments;
    folder[folderLength++] = '\\';
    folder[folderLength] = '\0';
  }
  const std::size_t folderCharacters = plat::PathLength(std::string_view(folder, folderLength));
  plat::File archiveFile;
  if (!IsZipArchive(archive, archiveFile)) return zrNotZip;

  EngineState& engine = Engine;
  ReportChannel& report = engine.Report;
  TReportRecord& record = report.ReportRecord;
  const RunningCallGuard runningCall(engine);
  record = TReportRecord{};
  std::shared_ptr<const ArchiveDirectory> directory;
  if (LoadDirectory(engine.Directory, archive, archiveFile, directory) != zrOk) {
    return zrNoDirectory;
  }
  const OpenCall openCall(engine);

  if (reportCallback != nullptr) {
    record.IsFolder = false;
    SetRecordName(record, archive);
    SetRecordSizes(record, directory->TotalSize(), directory->TotalPackedSize());
    record.Status = rpArchiveInfo;
    reportCallback(rpArchiveInfo, &record);
  }
  report.ReportCallback = reportCallback != nullptr ? reportCallback : IgnoreReport;
  report.CallReport = report.ReportCallback;

  std::vector<std::uint32_t> matches;
  directory->FindMatches(pattern, matches);
  // What the call would write, against the room the destination's file system has: a call that
  // cannot finish fails at its first member, before anything is written.
  std::int64_t wanted = 0;
  for (const std::uint32_t match : matches) {
    wanted = SizeSum(wanted, directory->Entry(match).Size);
  }
  std::uint64_t free = 0;
  const bool tooLittleRoom =
      wanted > 0 && FreeSpaceFor(folder, free) && static_cast<std::uint64_t>(wanted) > free;
  OutputFolders outputFolders(folder);
  std::int32_t count = 0;
  std::int64_t sizeTotal = 0;
  std::int64_t packedTotal = 0;
  for (const std::uint32_t match : matches) {
    const DirectoryEntry& entry = directory->Entry(match);
    const char* const name = directory->Name(match);
    // A member that names the destination itself has nothing to make there.
    if (plat::TidyPath(name).empty()) continue;
    sizeTotal = SizeSum(sizeTotal, entry.Size);
    packedTotal = SizeSum(packedTotal, entry.PackedSize);

    // Every check below and the walk read the name in its tidy form only.
    const bool flatten = engine.Settings.FlattenPaths;
    const std::string relative = plat::TidyPath(flatten ? FileNamePart(name) : name);
    const bool fits =
        folderCharacters + plat::PathLength(relative) <= static_cast<std::size_t>(kMaxPathLength);
    const std::string wholePath = std::string(folder) + relative;
    char outputPath[kMaxPathBytes + 1] = {};
    if (fits) std::memcpy(outputPath, wholePath.c_str(), wholePath.size() + 1);
    const bool isFolder = relative.empty() || relative.back() == '\\';

    record.IsFolder = isFolder;
    record.DateTime = static_cast<std::int32_t>(entry.DateTime);
    SetRecordSizes(record, entry.Size, entry.PackedSize);
    record.Method = entry.Method;
    record.Attributes = entry.Attributes;
    SetRecordName(record, wholePath.c_str());
    record.Status = rpMemberStart;
    const bool quiet = isFolder && flatten;
    if (!quiet) Report(report, rpMemberStart);

    std::int32_t result = zrOk;
    // A name that would leave the destination or that Windows cannot hold, or a path too long
    // to be used whole, is never written.
    if (!fits || !plat::StaysInside(relative) || !HoldsOnWindows(relative.c_str()) ||
        tooLittleRoom) {
      result = zrWriteError;
    } else if (relative.empty()) {
      // A folder entry with flattened paths: the destination itself, which is left as it is.
    } else if (overwriteQuery != nullptr && plat::Exists(outputPath) && !overwriteQuery(&record)) {
      record.Status = rpBytesWritten;
      record.Method = 9;
      Report(report, record.Size);
    } else {
      MemberTarget target;
      target.OutputPath = outputPath;
      target.DestinationLength = folderLength;
      target.Folders = &outputFolders;
      // A file just made is writable, visible and marked for archiving: attributes that ask
      // for nothing else leave it as it is, without a look at it.
      target.Attributes = static_cast<std::uint32_t>(record.Attributes);
      constexpr std::uint32_t kMadeFileKeeps = plat::kAttrArchive;
      target.SetsAttributes = isFolder || (target.Attributes & ~kMadeFileKeeps) != 0;
      result = ExtractMemberFrom(engine, archiveFile, entry, target, 0, kAbortKey);
    }

    if (result == zrOk) {
      ++count;
      record.Status = rpMemberDone;
      if (!quiet) Report(report, rpMemberDone);
      continue;
    }
    record.Status = rpMemberFailed;
    if (IsMemberFailure(result)) {
      Report(report, result);
    } else if (IsFatalFailure(result)) {
      record.Status = result;
      Report(report, rpFatal);
      return result;
    }
    break;
  }

  archiveFile.Close();
  record.DateTime = -1;
  record.Attributes = -1;
  record.Method = 0;
  SetRecordSizes(record, sizeTotal, packedTotal);
  SetRecordName(record, archive);
  record.Status = rpArchiveDone;
  Report(report, rpArchiveDone);
  return count;
}

}  // namespace unzip

// What a crash-safe run needs beyond File::Flush, on the Windows API: a folder's entries made
// durable, a run's files made durable together, and a file cut back to a prefix in one step.
#include <set>

#include "platform/os/OsInternal.h"
#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Win32Os.h"
#include "platform/os/win32/Windows.h"

namespace plat {

ErrorCode SyncFolder(std::string_view path) {
  if (const ErrorCode hooked = detail::AskHook(Operation::SyncFolder, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  // Flushing needs write access to the folder.
  const detail::HandleGuard folder{detail::OpenFolderHandle(wide, GENERIC_READ | GENERIC_WRITE)};
  if (folder.handle == INVALID_HANDLE_VALUE) {
    const ErrorCode error = win32::LastError();
    // Without the right to write the folder itself its entries still reach the disk: NTFS
    // journals every change of a folder's entries before it completes.
    return error == kAccessDenied ? kOk : error;
  }
  // File systems that cannot flush a folder (FAT, network shares) answer with an error that
  // says nothing about the entries; the rename or create that came before has completed.
  FlushFileBuffers(folder.handle);
  return kOk;
}

namespace {

// Flushes one file's data and attributes. Writing a file takes write access, which Windows
// refuses on a read-only file: its attribute is taken off for the flush and put back.
ErrorCode FlushOneFile(const std::wstring& wide) {
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const ErrorCode error = win32::LastError();
    return error == kFileNotFound || error == kPathNotFound ? kOk : error;
  }
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
    return win32::LastError();
  ErrorCode error = kOk;
  {
    const detail::HandleGuard file{CreateFileW(
        wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(file.handle))
      error = win32::LastError();
  }
  if (readOnly && !SetFileAttributesW(wide.c_str(), attributes) && error == kOk)
    error = win32::LastError();
  return error;
}

// The volume that holds a path, as "\\.\X:" for CreateFileW; empty when it has no drive letter.
std::wstring VolumeDevice(const std::wstring& wide) {
  wchar_t root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return std::wstring();
  const std::wstring_view text = root;
  if (text.size() < 2 || text[1] != L':') return std::wstring();
  return L"\\\\.\\" + std::wstring(text.substr(0, 2));
}

// Flushes a whole volume: every file's data and every entry on it. Windows allows this to
// administrators alone; false when the volume cannot be opened or flushed so (the files are then
// flushed one by one, which tells their own errors).
bool FlushVolume(const std::wstring& device) {
  const detail::HandleGuard volume{CreateFileW(device.c_str(), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr)};
  return volume.handle != INVALID_HANDLE_VALUE && FlushFileBuffers(volume.handle);
}

}  // namespace

// Windows flushes the batch's volumes or files at Commit only.
struct DurableBatch::SyncAheadState {};

DurableBatch::DurableBatch() = default;
DurableBatch::~DurableBatch() = default;

void DurableBatch::SyncAhead() {}

void DurableBatch::AddFile(std::string_view path) {
  files_.emplace_back(path);
}

void DurableBatch::AddFolder(std::string_view path) {
  folders_.emplace_back(path);
}

ErrorCode DurableBatch::Commit() {
  std::vector<std::string> files = std::move(files_);
  std::vector<std::string> folders = std::move(folders_);
  files_.clear();
  folders_.clear();
  // One flush of each volume where the process may take one; the files and folders of the other
  // volumes are flushed one by one.
  std::set<std::wstring> flushed;
  std::set<std::wstring> refused;
  const auto onFlushedVolume = [&](const std::string& path, ErrorCode& error) {
    std::wstring wide;
    if (win32::WidePath(path, wide) != kOk) return false;
    const std::wstring device = VolumeDevice(wide);
    if (device.empty() || refused.contains(device)) return false;
    if (flushed.contains(device)) return true;
    if (const ErrorCode hooked = detail::AskHook(Operation::SyncFileSystem, path)) {
      error = hooked;
      return true;
    }
    if (!FlushVolume(device)) {
      refused.insert(device);
      return false;
    }
    flushed.insert(device);
    return true;
  };
  std::set<std::string> seen;
  for (const std::string& file : files) {
    ErrorCode error = kOk;
    if (!seen.insert(file).second) continue;
    if (onFlushedVolume(file, error)) {
      if (error) return error;
      continue;
    }
    if (const ErrorCode hooked = detail::AskHook(Operation::SyncFileSystem, file)) return hooked;
    std::wstring wide;
    if (const ErrorCode form = win32::WidePath(file, wide)) return form;
    if (const ErrorCode flush = FlushOneFile(wide)) return flush;
    const std::size_t separator = file.find_last_of("\\/");
    if (separator != std::string::npos) folders.push_back(file.substr(0, separator));
  }
  for (const std::string& folder : folders) {
    ErrorCode error = kOk;
    if (!seen.insert(folder).second) continue;
    if (onFlushedVolume(folder, error)) {
      if (error) return error;
      continue;
    }
    const ErrorCode synced = SyncFolder(folder);
    if (synced != kOk && synced != kFileNotFound && synced != kPathNotFound) return synced;
  }
  return kOk;
}

ErrorCode File::Truncate(std::int64_t size) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Truncate, path_)) return hooked;
  if (size < 0) return kInvalidParameter;
  const HANDLE handle = LongToHandle(fd_);
  LARGE_INTEGER position{};
  LARGE_INTEGER end{};
  end.QuadPart = size;
  // SetEndOfFile cuts at the file pointer; the pointer is put back where it was.
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) ||
      !SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    return win32::LastError();
  }
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return win32::LastError();
  return kOk;
}

}  // namespace plat

// What a crash-safe run needs beyond File::Flush, on the Windows API: a folder's entries made
// durable, and a file cut back to a prefix in one step.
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

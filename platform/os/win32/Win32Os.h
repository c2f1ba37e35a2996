// Helpers shared by the Win32 half's files; not for use outside platform/os.
#pragma once

#include <string>

#include "platform/os/Os.h"
#include "platform/os/win32/Windows.h"

namespace plat::detail {

// kAccessDenied for an existing file (not a folder) with the read-only attribute, which Windows
// neither writes nor deletes. Windows refuses such a call itself; Wine running as root (as CI
// does) does not, since the kernel lets root write any file, so the layer asks first.
ErrorCode RefuseReadOnly(const std::wstring& path);

// A kernel handle, closed when the guard ends.
struct HandleGuard {
  explicit HandleGuard(HANDLE opened) : handle(opened) {}
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  ~HandleGuard() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  const HANDLE handle;
};

// A folder itself opened (Windows opens one only with backup semantics) with the access asked,
// shared with every other user of it; INVALID_HANDLE_VALUE when it cannot be opened.
inline HANDLE OpenFolderHandle(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace plat::detail

// Folder locks for one run at a time, on the Windows API: a named kernel object per folder,
// named by the folder's volume and file index so that every name of one folder gives one lock.
// The object lives while a handle to it is open, and Windows closes a process's handles however
// it ends, so a killed process never leaves a lock behind and nothing is written to the disk.
#include <cstdio>
#include <string>

#include "platform/os/OsInternal.h"
#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Win32Os.h"
#include "platform/os/win32/Windows.h"

namespace plat {

struct FolderLock::Held {
  HANDLE object;
  std::wstring name;
};

FolderLock::FolderLock() = default;

FolderLock::~FolderLock() {
  Release();
}

void FolderLock::Release() {
  for (const Held& held : held_) CloseHandle(held.object);
  held_.clear();
}

ErrorCode FolderLock::Add(std::string_view folder) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Lock, folder)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(folder, wide)) return error;
  BY_HANDLE_FILE_INFORMATION info{};
  {
    const detail::HandleGuard folderHandle{detail::OpenFolderHandle(wide, 0)};
    if (folderHandle.handle == INVALID_HANDLE_VALUE) return win32::LastError();
    if (!GetFileInformationByHandle(folderHandle.handle, &info)) return win32::LastError();
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return kPathNotFound;

  wchar_t name[64];
  std::swprintf(name, sizeof name / sizeof name[0], L"Local\\vt2qor-%08lx-%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  for (const Held& held : held_) {
    if (held.name == name) return kOk;
  }
  const HANDLE object = CreateMutexW(nullptr, FALSE, name);
  if (object == nullptr) return win32::LastError();
  // The name existed: another lock, in this process or another, holds the folder.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(object);
    return kSharingViolation;
  }
  held_.push_back(Held{object, name});
  return kOk;
}

}  // namespace plat

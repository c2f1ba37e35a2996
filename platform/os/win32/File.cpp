// An open file on the Windows API: the open modes with Windows' own sharing, read-only and
// folder rules; errors as the layer's codes.
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/os/OsInternal.h"
#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Win32Os.h"
#include "platform/os/win32/Windows.h"

namespace plat {
namespace {

// The class keeps its handle in the int it keeps a POSIX descriptor in: Windows' kernel handles
// hold 32 significant bits on every Windows (HandleToLong, LongToHandle), and a valid one is
// never negative.
HANDLE Handle(int value) {
  return LongToHandle(value);
}

// A FILETIME (100 ns steps since 1601) as nanoseconds since 1970.
std::int64_t Nanoseconds(std::int64_t fileTime) {
  constexpr std::int64_t k1601To1970 = 116444736000000000;
  return (fileTime - k1601To1970) * 100;
}

std::int64_t FileTimeValue(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// FAT keeps even seconds, and Windows updates a file's times lazily: a write within this long
// after another may leave its times as they were.
constexpr std::int64_t kTimestampGrainNs = 3'000'000'000;

}  // namespace

File::~File() {
  if (fd_ >= 0) CloseHandle(Handle(fd_));
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      ahead_(std::exchange(other.ahead_, {})) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) CloseHandle(Handle(fd_));
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    ahead_ = std::exchange(other.ahead_, {});
  }
  return *this;
}

ErrorCode File::Open(std::string_view path, Access access) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Open, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  // A trailing separator names a folder, which is never opened as a file.
  if (detail::IsSeparator(path.back())) return kPathNotFound;

  DWORD desired = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (access) {
    case Access::Read:
    case Access::ReadAhead:
      desired = GENERIC_READ;
      break;
    case Access::ReadWrite:
      break;
    case Access::Create:
      disposition = CREATE_ALWAYS;
      break;
    case Access::CreateNew:
      disposition = CREATE_NEW;
      break;
  }
  if (access == Access::ReadWrite || access == Access::Create) {
    if (const ErrorCode refused = detail::RefuseReadOnly(wide)) return refused;
  }
  // Others may read the file while it is open, but not write it.
  const HANDLE handle = CreateFileW(wide.c_str(), desired, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return win32::LastError();
  if (fd_ >= 0) CloseHandle(Handle(fd_));
  fd_ = HandleToLong(handle);
  path_ = std::string(path);
  ahead_ = ReadAheadState{};
  ahead_.on = access == Access::ReadAhead;
  return kOk;
}

ErrorCode File::Read(void* buffer, std::uint32_t size, std::uint32_t& got) {
  got = 0;
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Read, path_)) return hooked;
  if (ahead_.on) return ReadAhead(buffer, size, got);
  DWORD read = 0;
  if (!ReadFile(Handle(fd_), buffer, size, &read, nullptr)) return win32::LastError();
  got = read;
  return kOk;
}

ErrorCode File::ReadAt(std::int64_t offset, void* buffer, std::uint32_t size, std::uint32_t& got) {
  got = 0;
  auto* const bytes = static_cast<unsigned char*>(buffer);
  while (got < size) {
    // On a handle opened for synchronous use, the offset in OVERLAPPED says where to read.
    OVERLAPPED at{};
    const auto from = static_cast<std::uint64_t>(offset + got);
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD read = 0;
    if (!ReadFile(Handle(fd_), bytes + got, size - got, &read, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return win32::LastError();
    }
    if (read == 0) break;
    got += read;
  }
  return kOk;
}

ErrorCode File::Write(const void* buffer, std::uint32_t size, std::uint32_t& put) {
  put = 0;
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Write, path_)) return hooked;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (put < size) {
    DWORD written = 0;
    if (!WriteFile(Handle(fd_), bytes + put, size - put, &written, nullptr)) {
      return win32::LastError();
    }
    if (written == 0) return kDiskFull;
    put += written;
  }
  return kOk;
}

ErrorCode File::Seek(std::int64_t offset) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Seek, path_)) return hooked;
  if (ahead_.on) {
    if (offset < 0) return ERROR_NEGATIVE_SEEK;  // as SetFilePointerEx
    ahead_.position = offset;
    return kOk;
  }
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  if (!SetFilePointerEx(Handle(fd_), distance, nullptr, FILE_BEGIN)) return win32::LastError();
  return kOk;
}

ErrorCode File::Tell(std::int64_t& offset) {
  offset = 0;
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Seek, path_)) return hooked;
  if (ahead_.on) {
    offset = ahead_.position;
    return kOk;
  }
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(Handle(fd_), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    return win32::LastError();
  }
  offset = position.QuadPart;
  return kOk;
}

ErrorCode File::Size(std::int64_t& size) {
  size = 0;
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Size, path_)) return hooked;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(Handle(fd_), &length)) return win32::LastError();
  size = length.QuadPart;
  return kOk;
}

ErrorCode File::Stamp(FileStamp& stamp) {
  stamp = FileStamp{};
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Size, path_)) return hooked;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(Handle(fd_), &info) ||
      !GetFileInformationByHandleEx(Handle(fd_), FileBasicInfo, &basic, sizeof basic)) {
    return win32::LastError();
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  stamp.writeTime = Nanoseconds(FileTimeValue(info.ftLastWriteTime));
  stamp.changeTime = Nanoseconds(basic.ChangeTime.QuadPart);
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // FAT keeps no change time (it reads as 0): there no stamp tells a rewrite that put the
  // write time back.
  const std::int64_t grainAgo = Nanoseconds(FileTimeValue(now)) - kTimestampGrainNs;
  stamp.settled =
      basic.ChangeTime.QuadPart != 0 && stamp.writeTime < grainAgo && stamp.changeTime < grainAgo;
  return kOk;
}

ErrorCode File::SetLocalWriteTime(int year, int month, int day, int hour, int minute, int second) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::SetTime, path_)) return hooked;
  const auto field = [](int value) {
    return value < 0 || value > std::numeric_limits<WORD>::max() ? WORD{0xFFFF}
                                                                 : static_cast<WORD>(value);
  };
  SYSTEMTIME calendar{};
  calendar.wYear = field(year);
  calendar.wMonth = field(month);
  calendar.wDay = field(day);
  calendar.wHour = field(hour);
  calendar.wMinute = field(minute);
  calendar.wSecond = field(second);
  // A calendar time that does not exist is refused (87), not rolled over: it does not come back
  // unchanged from its file time (Wine's SystemTimeToFileTime takes 29 February of any year).
  // The local time then becomes UTC with the bias in force now, as Windows converts a local
  // file time.
  FILETIME local{};
  FILETIME utc{};
  SYSTEMTIME back{};
  if (!SystemTimeToFileTime(&calendar, &local) || !FileTimeToSystemTime(&local, &back) ||
      back.wYear != calendar.wYear || back.wMonth != calendar.wMonth ||
      back.wDay != calendar.wDay || back.wHour != calendar.wHour ||
      back.wMinute != calendar.wMinute || back.wSecond != calendar.wSecond) {
    return kInvalidParameter;
  }
  if (!LocalFileTimeToFileTime(&local, &utc)) return win32::LastError();
  if (!SetFileTime(Handle(fd_), nullptr, nullptr, &utc)) return win32::LastError();
  return kOk;
}

ErrorCode File::Flush() {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Flush, path_)) return hooked;
  if (!FlushFileBuffers(Handle(fd_))) return win32::LastError();
  return kOk;
}

ErrorCode File::SetAttributes(std::uint32_t attributes) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::SetAttributes, path_)) return hooked;
  FILE_BASIC_INFO basic{};  // times 0: left as they are
  // As SetFileAttributes: only the attributes a file may be given, and never 0, which would mean
  // "no change".
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD settable = attributes & kSettable;
  basic.FileAttributes = settable != 0 ? settable : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(Handle(fd_), FileBasicInfo, &basic, sizeof basic)) {
    return win32::LastError();
  }
  return kOk;
}

ErrorCode File::Close() {
  if (fd_ < 0) return kOk;
  if (const ErrorCode hooked = detail::AskHook(Operation::Close, path_)) return hooked;
  // The handle is gone after CloseHandle whatever it returns; report the error only.
  const BOOL closed = CloseHandle(Handle(std::exchange(fd_, -1)));
  path_.clear();
  ahead_ = ReadAheadState{};
  return closed ? kOk : win32::LastError();
}

}  // namespace plat

// An open file: Windows open modes, the read-only attribute enforced, errors as Windows codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/OsInternal.h"

namespace plat {
namespace {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Windows refuses a calendar time that does not exist rather than rolling it over; so do we.
bool IsCalendarTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1601 || year > 30827 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

int OpenRetrying(const std::string& native, int flags) {
  int fd = -1;
  do {
    fd = ::open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// mktime looks at the time zone's file again at every call (a file system call); files made
// at one moment, as a kit's mostly are, share one conversion. The TZ setting is part of the key.
std::time_t LocalToUtc(int year, int month, int day, int hour, int minute, int second) {
  struct Conversion {
    int fields[6] = {};
    std::string zone;
    std::time_t utc = -1;
  };
  thread_local Conversion last;
  const char* const zoneSetting = std::getenv("TZ");
  const std::string_view zone = zoneSetting != nullptr ? zoneSetting : "\n";  // "\n": unset
  const int fields[6] = {year, month, day, hour, minute, second};
  if (last.utc != -1 && std::equal(fields, fields + 6, last.fields) && last.zone == zone) {
    return last.utc;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // let the time zone rules decide, as a local time stamp needs
  last.utc = std::mktime(&local);
  std::copy(fields, fields + 6, last.fields);
  last.zone = zone;
  return last.utc;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// A file's times move in steps of the file system's grain (FAT keeps even seconds) and are read
// from a clock that moves once per kernel tick (at most 10 ms): a change made within this long
// after another may leave its times as they were.
constexpr std::int64_t kTimestampGrainNs = 3'000'000'000;

}  // namespace

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      ahead_(std::exchange(other.ahead_, {})) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    ahead_ = std::exchange(other.ahead_, {});
  }
  return *this;
}

ErrorCode File::Open(std::string_view path, Access access) {
  if (const ErrorCode hooked = detail::AskHook(Operation::Open, path)) return hooked;

  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Read:
    case Access::ReadAhead:
      flags |= O_RDONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
    case Access::Create:
      // Truncated only after the read-only test below, so a refused open changes nothing.
      flags |= O_RDWR | O_CREAT;
      break;
    case Access::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  std::string native;
  int fd = -1;
  int err = 0;
  bool created = false;
  const bool reading = access == Access::Read || access == Access::ReadAhead;
  if (reading || access == Access::ReadWrite) {
    if (const ErrorCode error =
            detail::OnExistingPath(path, native, err, [&](const std::string& p) {
              fd = OpenRetrying(p, flags);
              return fd < 0 ? errno : 0;
            })) {
      return error;
    }
  } else {
    detail::LastComponent last;
    if (const ErrorCode error = detail::Resolve(path, native, last)) return error;
    // A name known to be new is created exclusively: the file is then this call's own, empty,
    // with nothing to truncate. Should another process make it first, it is opened as usual.
    if (access == Access::Create && last == detail::LastComponent::Absent) {
      fd = OpenRetrying(native, flags | O_EXCL);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = OpenRetrying(native, flags);
    } else {
      fd = OpenRetrying(native, flags);
    }
    err = fd < 0 ? errno : 0;
  }
  if (fd < 0) {
    if (err == EEXIST) return kFileExists;
    return detail::ErrorFor(err, native);
  }
  // A file this call created is a new, empty, regular file: nothing to look at or truncate.
  if (access != Access::CreateNew && !created) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      const int fstatErr = errno;
      ::close(fd);
      return FromErrno(fstatErr);
    }
    // Windows opens no folder as a file, and no read-only file for writing.
    const bool refused = S_ISDIR(st.st_mode) || (!reading && detail::IsReadOnly(st));
    if (refused || (access == Access::Create && ftruncate(fd, 0) != 0)) {
      const int truncateErr = errno;
      ::close(fd);
      return refused ? kAccessDenied : FromErrno(truncateErr);
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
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
  ssize_t n = 0;
  do {
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FromErrno(errno);
  got = static_cast<std::uint32_t>(n);
  return kOk;
}

ErrorCode File::Write(const void* buffer, std::uint32_t size, std::uint32_t& put) {
  put = 0;
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Write, path_)) return hooked;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (put < size) {
    const ssize_t n = ::write(fd_, bytes + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) return kDiskFull;
    put += static_cast<std::uint32_t>(n);
  }
  return kOk;
}

ErrorCode File::Seek(std::int64_t offset) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Seek, path_)) return hooked;
  if (ahead_.on) {
    if (offset < 0) return FromErrno(EINVAL);  // as lseek
    ahead_.position = offset;
    return kOk;
  }
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return FromErrno(errno);
  return kOk;
}

ErrorCode File::ReadAt(std::int64_t offset, void* buffer, std::uint32_t size, std::uint32_t& got) {
  got = 0;
  auto* const bytes = static_cast<unsigned char*>(buffer);
  while (got < size) {
    const ssize_t n = ::pread(fd_, bytes + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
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
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) return FromErrno(errno);
  offset = position;
  return kOk;
}

ErrorCode File::Size(std::int64_t& size) {
  size = 0;
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Size, path_)) return hooked;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return FromErrno(errno);
  size = st.st_size;
  return kOk;
}

ErrorCode File::Stamp(FileStamp& stamp) {
  stamp = FileStamp{};
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Size, path_)) return hooked;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return FromErrno(errno);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  stamp.size = st.st_size;
  stamp.writeTime = Nanoseconds(st.st_mtim);
  stamp.changeTime = Nanoseconds(st.st_ctim);
  stamp.volume = st.st_dev;
  stamp.index = st.st_ino;
  const std::int64_t grainAgo = Nanoseconds(now) - kTimestampGrainNs;
  stamp.settled = stamp.writeTime < grainAgo && stamp.changeTime < grainAgo;
  return kOk;
}

ErrorCode File::SetLocalWriteTime(int year, int month, int day, int hour, int minute, int second) {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::SetTime, path_)) return hooked;
  if (!IsCalendarTime(year, month, day, hour, minute, second)) return kInvalidParameter;
  const std::time_t when = LocalToUtc(year, month, day, hour, minute, second);
  const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  if (futimens(fd_, times) != 0) return FromErrno(errno);
  return kOk;
}

ErrorCode File::Flush() {
  if (fd_ < 0) return kInvalidHandle;
  if (const ErrorCode hooked = detail::AskHook(Operation::Flush, path_)) return hooked;
  if (fsync(fd_) != 0) return FromErrno(errno);
  return kOk;
}

ErrorCode File::Close() {
  if (fd_ < 0) return kOk;
  if (const ErrorCode hooked = detail::AskHook(Operation::Close, path_)) return hooked;
  // The descriptor is gone after close() whatever it returns; report the error only.
  const int result = ::close(std::exchange(fd_, -1));
  path_.clear();
  ahead_ = ReadAheadState{};
  return result != 0 ? FromErrno(errno) : kOk;
}

}  // namespace plat

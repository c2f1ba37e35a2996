// Free space, launching through the shell, the program file's own path, its arguments and
// console, and the tick count.
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/OsInternal.h"
#include "platform/os/win32/WideText.h"
#include "platform/os/win32/Windows.h"

#include <shellapi.h>

namespace plat {

// Reports the volume in blocks of one cluster. The byte totals come from GetDiskFreeSpaceExW and
// are divided by the cluster size of the volume's root. figures is reset first, so any failure,
// including a hook's answer for Operation::FreeSpace, leaves it zeroed.
ErrorCode SpaceOf(std::string_view path, SpaceFigures& figures) {
  figures = SpaceFigures{};
  if (const ErrorCode hooked = detail::AskHook(Operation::FreeSpace, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, &total, nullptr)) return win32::LastError();
  // The cluster size is asked of the volume's root, which GetDiskFreeSpaceW wants.
  wchar_t root[MAX_PATH + 1] = {};
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD totalClusters = 0;
  if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH + 1) ||
      !GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &totalClusters)) {
    return win32::LastError();
  }
  // Example: 8 sectors per cluster at 512 bytes gives 4096-byte blocks, so 10,000,000 available
  // bytes become 2441 blocks and the remainder is dropped.
  figures.blockSize = std::uint64_t{sectorsPerCluster} * bytesPerSector;
  // A zero cluster size becomes 1, so the divisions below cannot divide by zero and the figures
  // then count bytes.
  if (figures.blockSize == 0) figures.blockSize = 1;
  figures.availBlocks = available.QuadPart / figures.blockSize;
  figures.totalBlocks = total.QuadPart / figures.blockSize;
  return kOk;
}

// Only the bytes available to the caller, without the cluster lookup; bytes stays 0 on any
// failure.
ErrorCode FreeBytes(std::string_view path, std::uint64_t& bytes) {
  bytes = 0;
  if (const ErrorCode hooked = detail::AskHook(Operation::FreeSpace, path)) return hooked;
  std::wstring wide;
  if (const ErrorCode error = win32::WidePath(path, wide)) return error;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return win32::LastError();
  bytes = available.QuadPart;
  return kOk;
}

void Launch(std::string_view file, std::string_view parameters, std::string_view folder) {
  // Any hook answer other than kOk cancels the launch quietly, because nothing is returned to the
  // caller.
  if (detail::AskHook(Operation::Launch, file) != kOk) return;
  // A relative file is looked for in the working folder it is started in.
  const bool relative =
      !file.empty() && !detail::IsSeparator(file.front()) && !detail::HasDrivePrefix(file);
  std::string windowsFile(file);
  // Example: "tools\run.exe" with folder "C:\work" becomes "C:\work\tools\run.exe"; a file
  // starting with a separator or a drive letter is passed unchanged.
  if (relative && !folder.empty()) windowsFile = std::string(folder) + "\\" + windowsFile;
  const std::wstring wideFile = win32::Wide(windowsFile);
  const std::wstring wideParameters = win32::Wide(parameters);
  // Empty parameters or an empty folder go to the shell as null.
  const std::wstring wideFolder = win32::Wide(folder);
  // No verb: the default action of the file's type; shown as SW_SHOW. The outcome is not
  // examined.
  ShellExecuteW(nullptr, nullptr, wideFile.c_str(),
                wideParameters.empty() ? nullptr : wideParameters.c_str(),
                wideFolder.empty() ? nullptr : wideFolder.c_str(), SW_SHOW);
}

// GetModuleFileNameW truncates and returns the buffer's size when the path does not fit, so the
// loop retries with doubled room (261, 522, 1044 units). A return of 0 means failure and yields an
// empty string.
std::string ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> CommandArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  // The wide command line is parsed again, so every argument after entry 0 (the program) comes
  // back as UTF-8.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    // With -1 the measured length includes the terminating zero, which the resize below removes. A
    // failed measurement gets a one-byte buffer, so the argument ends empty.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 1u, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), length, nullptr, nullptr);
    text.resize(text.size() - 1);  // the terminating zero
    arguments.push_back(std::move(text));
  }
  // The whole array from CommandLineToArgvW is released with this single LocalFree.
  LocalFree(wide);
  return arguments;
}

void UseParentConsole() {
  // Output already going to a file, a pipe or a console stays there.
  const bool redirected = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
  // Attaching fails when the parent has no console, and stdio then stays as it was. On success
  // both streams are reopened onto that console.
  if (!redirected && AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
}

// stdio's buffer is flushed first, so earlier output comes out before this text. A stream without
// a console handle gets the UTF-8 bytes unchanged.
void WriteText(std::FILE* stream, std::string_view utf8) {
  std::fflush(stream);
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
    return;
  }
  // A console shows UTF-16 whatever its code page; a line break there is CR LF.
  std::wstring wide;
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  wide.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  // Example: "a\nb" becomes L"a\r\nb", four units.
  std::wstring lines;
  for (const wchar_t c : wide) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  // Writes in chunks of at most 8192 units and advances by what each call reports. A failed or
  // empty write stops the loop, so it cannot spin.
  for (std::size_t done = 0; done < lines.size();) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(lines.size() - done, 8192));
    if (!WriteConsoleW(handle, lines.data() + done, chunk, &written, nullptr) || written == 0)
      return;
    done += written;
  }
}

// The count of milliseconds is held in 32 bits and wraps after about 49.7 days. A difference taken
// by unsigned subtraction stays correct across the wrap.
std::uint32_t TickCount() {
  return GetTickCount();
}

}  // namespace plat

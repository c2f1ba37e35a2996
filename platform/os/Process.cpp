// The program file's own path, its arguments, its console and the millisecond tick count.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/OsInternal.h"

namespace plat {

// readlink writes no terminating zero and truncates silently, so a result that fills the whole
// buffer may be cut short; the buffer is then doubled and the read tried again. An empty string
// means the link could not be read.
std::string ProgramPath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return detail::ToWindowsForm(std::string_view(buffer.data(), length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> CommandArguments(int argc, char** argv) {
  // argv[0] is left out, so the list holds only the arguments after the program name.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void UseParentConsole() {}

void WriteText(std::FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  // Each piece of text is flushed at once rather than left in the stream's buffer.
  std::fflush(stream);
}

std::uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The sum is taken in 64 bits so that it cannot overflow before the cast down to 32 bits.
  const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(milliseconds);  // wraps after 49.7 days, as on Windows
}

}  // namespace plat

// The static C++ runtime's std::random_device calls arc4random, which glibc has from 2.36 on.
// The self-contained programs also run on glibc 2.35 (Ubuntu 22.04), so they are linked with
// --wrap=arc4random (cmake/Vt2.cmake), which sends those calls here: the same kernel source of
// random bytes through getrandom (glibc 2.25).
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" std::uint32_t __wrap_arc4random() {
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t read = getrandom(bytes + got, sizeof value - got, 0);
    if (read > 0) {
      got += static_cast<std::size_t>(read);
    } else if (errno != EINTR) {
      // Without random bytes std::random_device has no way to fail but an exception, and
      // arc4random itself ends the process in that case.
      std::abort();
    }
  }
  return value;
}

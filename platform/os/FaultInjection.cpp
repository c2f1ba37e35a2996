// The fault hook that every operation of the layer consults first, and the ready-made FailNth.
#include <unistd.h>

#include <mutex>

#include "platform/os/OsInternal.h"

namespace plat {
namespace {
FaultHook* installedHook = nullptr;
// A hook is asked by one thread at a time (and may use the layer itself): the extraction engine
// reads a large member's archive on one thread while it writes the member on another.
std::recursive_mutex hookMutex;
}  // namespace

FaultHook* SetFaultHook(FaultHook* hook) {
  FaultHook* previous = installedHook;
  installedHook = hook;
  return previous;
}

FailNth::FailNth(Operation operation, int n, ErrorCode code, bool exitInstead, int exitCode)
    : operation_(operation), n_(n), code_(code), exitInstead_(exitInstead), exitCode_(exitCode) {}

ErrorCode FailNth::Before(Operation operation, std::string_view /*path*/) {
  if (operation != operation_) return kOk;
  ++seen_;
  if (seen_ != n_) return kOk;
  // Ends the process as a crash or a kill would: no buffers flushed, no destructors run.
  if (exitInstead_) _exit(exitCode_);
  return code_;
}

namespace detail {
ErrorCode AskHook(Operation operation, std::string_view path) {
  if (installedHook == nullptr) return kOk;
  const std::lock_guard lock(hookMutex);
  return installedHook->Before(operation, path);
}
}  // namespace detail

}  // namespace plat

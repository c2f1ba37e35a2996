// The exception that a failed file or folder operation raises where the caller has no result
// code to return: one type for the whole program, so that every layer catches the same error.
#pragma once

#include <stdexcept>

#include "platform/os/Os.h"

namespace plat {

// what() is the German text of the code ("Datei nicht gefunden", "I/O-Fehler 28", ...), in
// code page 1252.
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(ErrorCode code) : std::runtime_error(ErrorText(code)), code_(code) {}
  ErrorCode Code() const { return code_; }

 private:
  ErrorCode code_;
};

}  // namespace plat

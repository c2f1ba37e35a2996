// The exceptions the file services and the front end raise besides plat::EInOutError (a file or
// folder operation that failed with a system error code). Each one's what() is the code page
// 1252 text that the standard error box shows.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/os/InOutError.h"
#include "platform/os/Os.h"

namespace fileservices {

// A text that should have been a number.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& text);
};

// The stream error that the copy and move services' own exceptions derive from.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The source of a copy cannot be opened; carries the source name as the caller passed it.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& fileName);
};

// The destination of a copy cannot be created; carries the destination's full path.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& fileName);
};

// A read-only source could not be renamed; carries the source name as the caller passed it.
class EFCantMove : public EStreamError {
 public:
  explicit EFCantMove(const std::string& fileName);
};

}  // namespace fileservices

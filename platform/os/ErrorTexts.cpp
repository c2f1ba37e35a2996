// German texts for system error codes, and the mapping from errno to those codes.
#include <cerrno>
#include <string>

#include "platform/os/Os.h"

namespace plat {

std::string ErrorText(ErrorCode code) {
  switch (code) {
    case kFileNotFound:
      return "Datei nicht gefunden";
    case kPathNotFound:
      return "Ung\xFCltiger Dateiname";
    case kTooManyOpenFiles:
      return "Zu viele Dateien ge\xF6"
             "ffnet";
    case kAccessDenied:
      return "Dateizugriff verweigert";
    case kReadPastEnd:
      return "Lesen nach Dateiende (EOF)";
    case kDiskFull:
      return "Kapazit\xE4t der Diskette/Festplatte ersch\xF6pft";
    case kInvalidNumber:
      return "Ung\xFCltige numerische Eingabe";
    default:
      return "I/O-Fehler " + std::to_string(code);
  }
}

ErrorCode FromErrno(int err) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EISDIR:
      return kAccessDenied;
    case ENOSPC:
#ifdef EDQUOT  // not among the C runtime's codes on Windows
    case EDQUOT:
#endif
      return kDiskFull;
    default:
      return static_cast<ErrorCode>(err);
  }
}

}  // namespace plat

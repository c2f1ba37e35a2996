#include "fileservices/Errors.h"

namespace fileservices {

EConvertError::EConvertError(const std::string& text)
    : std::runtime_error("'" + text +
                         "' ist kein g\xFCltiger Flie\xDF"
                         "kommawert") {}

EFOpenError::EFOpenError(const std::string& fileName)
    : EStreamError("Datei " + fileName +
                   " kann nicht ge\xF6"
                   "ffnet werden") {}

EFCreateError::EFCreateError(const std::string& fileName)
    : EStreamError("Datei " + fileName + " kann nicht erstellt werden") {}

EFCantMove::EFCantMove(const std::string& fileName)
    : EStreamError("Cannot move file " + fileName) {}

}  // namespace fileservices

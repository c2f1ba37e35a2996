// Helpers shared by the Win32 half's files; not for use outside platform/os.
#pragma once

#include <string>

#include "platform/os/Os.h"

namespace plat::detail {

// kAccessDenied for an existing file (not a folder) with the read-only attribute, which Windows
// neither writes nor deletes. Windows refuses such a call itself; Wine running as root (as CI
// does) does not, since the kernel lets root write any file, so the layer asks first.
ErrorCode RefuseReadOnly(const std::wstring& path);

}  // namespace plat::detail

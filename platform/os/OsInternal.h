// Helpers shared by the OS layer's files; not for use outside platform/os.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/os/Os.h"

namespace plat::detail {

// Asks the installed fault hook, if any, whether the operation may run.
ErrorCode AskHook(Operation operation, std::string_view path);

// A native folder path (empty: the current folder) and a name in it, joined.
std::string JoinNative(const std::string& folder, std::string_view name);

// JoinNative in place: the name appended to the folder path held in native.
void AppendNative(std::string& native, std::string_view name);

// AppendNative for a code page 1252 name, converted to UTF-8 on the way.
void AppendConverted(std::string& native, std::string_view name);

// What resolving a path found out about its last component.
enum class LastComponent {
  Present,      // it exists (with the case given, or in another)
  Absent,       // neither it nor any other-case form of it exists
  NotLookedUp,  // the root, or a last component "." or ".."
};

// ResolvePath, also telling what became of the last component, so that an operation that
// creates it knows whether it is new and one that tests for it need not ask again.
ErrorCode Resolve(std::string_view path, std::string& native, LastComponent& last);

// ResolvePath for two paths that differ in their last component alone (a file and a name beside
// it), with one look at their folder, so that both answers are of one moment. False, with
// nothing resolved, for paths of other forms (other folders, a trailing separator, "." or "..",
// a form error): resolve each then.
bool ResolveSiblings(std::string_view from, std::string_view to, std::string& nativeFrom,
                     std::string& nativeTo);

// The native path with every component taken as given: separators turned to '/', empty
// components dropped, a trailing separator kept. Fails as ResolvePath does on the path's form.
ErrorCode AsGiven(std::string_view path, std::string& native);

// For an operation on something that must exist: runs attempt(native) (0 or an errno) on the
// path as given first. When the OS finds it so, every component exists with the case given,
// which is what resolving would choose, so that answer is exact without any lookup. Otherwise
// the path is resolved and, when that gives another path, attempted once more. native is the
// path last attempted and err that attempt's errno (0: success); the return is the path's form
// error, if any.
template <typename Attempt>
ErrorCode OnExistingPath(std::string_view path, std::string& native, int& err, Attempt&& attempt) {
  err = 0;
  if (const ErrorCode error = AsGiven(path, native)) return error;
  err = attempt(native);
  if (err == 0) return kOk;
  std::string resolved;
  if (ResolvePath(path, resolved) == kOk && resolved != native) {
    native = std::move(resolved);
    err = attempt(native);
  }
  return kOk;
}

// The code for a failed system call on a native path. A missing entry is told apart as Windows
// does: "file not found" (2) when its folder exists, "path not found" (3) when it does not.
ErrorCode ErrorFor(int err, const std::string& native);

// Converts a name from the OS to a path text (Utf8ToPathText), unless it is no valid UTF-8: such
// a name cannot be given back to the OS from a path text.
bool Utf8ToPathTextExact(std::string_view text, std::string& out);

// Cp1252ToUtf8, appending to out.
void AppendAsUtf8(std::string_view text, std::string& out);

// A native path from the OS turned into the program's Windows form: code page 1252, '\'.
std::string ToWindowsForm(std::string_view native);

inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// One component, as Folder takes names: not empty, no separator, not "." or "..", no zero byte.
bool IsOneName(std::string_view name);

// A folder's path in Windows form and a name in it, joined with '\'.
std::string JoinWindowsPath(const std::string& folder, std::string_view name);

// The current folder as the OS names it; empty when it cannot be told (it was removed).
std::string NativeCurrentFolder();

// "X:" at the start: a drive, which has no meaning on POSIX.
bool HasDrivePrefix(std::string_view path);

// The mode that gives a file or folder the attributes (of which only read-only maps to the
// mode): read-only takes every write permission from a file, and from a folder all but its
// owner's; its absence gives the owner write permission.
#if !defined(_WIN32)
mode_t ModeForAttributes(const struct stat& st, std::uint32_t attributes);
#endif

// A regular file without the owner's write bit carries the read-only attribute.
inline bool IsReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

}  // namespace plat::detail

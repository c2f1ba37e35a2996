// One window per installer: a second start of the program brings the window of the first to the
// front instead of opening an identical one over it. The installer is told by its folder (where
// the program file lies): a named mutex says that a process of it has its window open, and a
// window property marks that window among the form windows of every process.
#include <cwctype>
#include <string>

#include "platform/os/Os.h"
#include "platform/os/win32/WideText.h"
#include "platform/ui/win32/FormWindow.h"

namespace ui {
namespace {

constexpr wchar_t kInstallerProperty[] = L"Veltragon2.Qorvane.Installer";
// How long a second start looks for the window of a first one that is still opening it.
constexpr DWORD kWaitForWindowMs = 5000;
constexpr DWORD kLookAgainMs = 100;

// FNV-1a (64 bits) of the program's folder in lower case: Windows names it in any case.
std::uint64_t InstallerKey() {
  std::wstring folder = plat::win32::Wide(plat::ProgramPath());
  folder.resize(folder.find_last_of(L"\\/") == std::wstring::npos ? 0
                                                                  : folder.find_last_of(L"\\/"));
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : folder) {
    hash ^= static_cast<std::uint64_t>(std::towlower(static_cast<wint_t>(c)));
    hash *= 1099511628211ull;
  }
  return hash;
}

// The property holds the key's low bits, which is what a HANDLE holds on every Windows.
HANDLE PropertyValue(std::uint64_t key) {
  return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(key) | 1u);
}

struct Search {
  HANDLE value;
  HWND found = nullptr;
};

BOOL CALLBACK Look(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == kFormWindowClass &&
      GetPropW(window, kInstallerProperty) == search.value) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTheInstallersWindow(std::uint64_t key) {
  Search search{PropertyValue(key)};
  EnumWindows(&Look, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

bool ClaimTheInstallersWindow() {
  // Held until the process ends; a form opened again in the same process keeps the claim.
  static HANDLE claim = nullptr;
  if (claim != nullptr) return true;
  const std::uint64_t key = InstallerKey();
  wchar_t name[64] = {};
  swprintf(name, 64, L"Local\\Veltragon2.Qorvane.%016llx", static_cast<unsigned long long>(key));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) {
    claim = mutex;
    return true;
  }
  if (mutex != nullptr) CloseHandle(mutex);
  for (DWORD waited = 0; waited < kWaitForWindowMs; waited += kLookAgainMs) {
    if (HWND running = FindTheInstallersWindow(key)) {
      if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
      SetForegroundWindow(running);
      return false;
    }
    Sleep(kLookAgainMs);
  }
  // A first start that shows no window after all: this one opens its own.
  return true;
}

void MarkTheInstallersWindow(HWND window) {
  SetPropW(window, kInstallerProperty, PropertyValue(InstallerKey()));
}

void UnmarkTheInstallersWindow(HWND window) {
  RemovePropW(window, kInstallerProperty);
}

}  // namespace ui

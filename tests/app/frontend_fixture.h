// A main window on the headless backend, with a scratch installer folder and a scratch game
// folder, and makers for the files the window reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/vt2qor.h"
#include "platform/ui/Headless.h"
#include "tests/support/TempDir.h"

namespace frontend_test {

inline constexpr std::size_t kReleaseSize = 2719775;
inline constexpr std::size_t kMarkerOffset = 2065840;
inline const std::vector<std::uint8_t> kMarker = {0x52, 0x00, 0x65, 0x00, 0x6C, 0x00, 0x65,
                                                  0x00, 0x61, 0x00, 0x73, 0x00, 0x65};

// An executable of the given size with the given bytes at the marker offset (when they fit).
inline void WriteExecutable(const std::filesystem::path& file, std::size_t size,
                            const std::vector<std::uint8_t>& marker = kMarker) {
  std::vector<std::uint8_t> bytes(size, 0x90);
  for (std::size_t i = 0; i < marker.size() && kMarkerOffset + i < size; ++i)
    bytes[kMarkerOffset + i] = marker[i];
  testing_support::WriteAll(file, bytes);
}

// Lines joined with CR LF, each one ended.
inline std::string TextLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline std::string FileText(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = testing_support::ReadAll(file);
  return std::string(bytes.begin(), bytes.end());
}

class FrontendTest : public ::testing::Test {
 protected:
  // The window's runs change the process's current folder.
  ~FrontendTest() override { std::filesystem::current_path(startFolder_); }

  // The program file lies in the installer folder; the window is shown (and so activated).
  void Start() {
    form = std::make_unique<app::TForm1>(backend, installer.str() + "\\vt2_qor.exe");
    backend.Run(*form);
  }
  void Click(ui::TControl& control) { ASSERT_TRUE(backend.ClickControl(*form, control)); }

  std::filesystem::path InstallerFile(const char* name) const { return installer / name; }
  std::filesystem::path GameFile(const std::string& rel) const { return game / rel; }

  void WriteRecord(const std::vector<std::string>& lines) {
    testing_support::WriteAll(InstallerFile("vt2qor.ini"), TextLines(lines));
  }
  void WriteManifest(const std::vector<std::string>& lines) {
    testing_support::WriteAll(InstallerFile("files.qor"), TextLines(lines));
  }

  // Names of the visible controls, in creation order.
  std::vector<std::string> VisibleControls() const {
    std::vector<std::string> names;
    for (const ui::TControl* control : form->Controls())
      if (control->Visible) names.push_back(control->Name);
    return names;
  }
  // Names of the visible controls that take clicks.
  std::vector<std::string> EnabledButtons() const {
    std::vector<std::string> names;
    for (const ui::TControl* control : form->Controls())
      if (control->Kind == ui::ControlKind::Button && control->Visible && control->Enabled)
        names.push_back(control->Name);
    return names;
  }

  testing_support::TempDir installer;
  testing_support::TempDir game;
  ui::HeadlessBackend backend;
  std::unique_ptr<app::TForm1> form;

 private:
  std::filesystem::path startFolder_ = std::filesystem::current_path();
};

}  // namespace frontend_test

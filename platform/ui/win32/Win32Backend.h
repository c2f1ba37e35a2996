// The window layer's backend in the Windows program: the form is a window of the Windows API
// with native controls, the boxes are dialogs of the program's own (their buttons read "&Ja",
// "&Nein" and "OK" whatever the language of the Windows installation), and the file-open dialog
// is the common dialog.
#pragma once

#include <memory>

#include "platform/ui/Ui.h"

namespace ui {

class Win32Backend : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;

  void ShowMessage(const std::string& title, const std::string& text) override;
  bool Confirm(const std::string& title, const std::string& text) override;
  void ShowError(const std::string& title, const std::string& text) override;
  bool ExecuteOpenDialog(TOpenDialog& dialog) override;
  void Run(TForm& form) override;
  void Close(TForm& form) override;
  void PumpMessages() override;
  bool KeyDown(int virtualKey) override;
  void Refresh(TForm& form) override;

  struct Window;  // the form's window and its controls

 private:
  // The form's window while it runs, as the owner of boxes and dialogs; nullptr before.
  void* OwnerWindow() const;

  std::unique_ptr<Window> window_;
};

}  // namespace ui

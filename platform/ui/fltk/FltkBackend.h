// The window layer's backend for the real screen: FLTK 1.3 widgets mirror the form's controls,
// the user's clicks and the first activation reach the form, and the boxes and the file-open
// dialog are modal FLTK windows.
#pragma once

#include <memory>

#include "platform/ui/Ui.h"

namespace ui {

class FltkBackend : public Backend {
 public:
  FltkBackend();
  ~FltkBackend() override;

  void ShowMessage(const std::string& title, const std::string& text) override;
  bool Confirm(const std::string& title, const std::string& text) override;
  void ShowError(const std::string& title, const std::string& text) override;
  bool ExecuteOpenDialog(TOpenDialog& dialog) override;
  void Run(TForm& form) override;
  void Close(TForm& form) override;
  void PumpMessages() override;
  bool KeyDown(int virtualKey) override;
  void Refresh(TForm& form) override;

  struct Window;  // the form's FLTK window and its widgets

 private:
  std::unique_ptr<Window> window_;
};

}  // namespace ui

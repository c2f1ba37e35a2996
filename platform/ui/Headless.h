// A backend without a display, for tests and the console mode: it records every box shown,
// answers confirmations and file-open dialogs from a script, and lets its driver click controls
// and activate the form as a user would.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Ui.h"

namespace ui {

enum class BoxKind { Message, Confirm, Error, OpenDialog };

struct BoxRecord {
  BoxKind kind;
  std::string title;
  std::string text;
  bool operator==(const BoxRecord&) const = default;
};

class HeadlessBackend : public Backend {
 public:
  // Scripts the next confirmation's answer (true: "&Ja"). An unscripted confirmation is
  // answered as Escape would answer it: "&Nein".
  void AnswerConfirm(bool yes) { confirmAnswers_.push_back(yes); }
  // Scripts the next file-open dialog: a chosen file, or std::nullopt for a cancel. An
  // unscripted dialog is cancelled.
  void AnswerOpenDialog(std::optional<std::string> fileName) {
    openAnswers_.push_back(std::move(fileName));
  }
  // Holds a key down (or releases it) for KeyDown.
  void SetKeyDown(int virtualKey, bool down);

  // Clicks a control as a user could: only when it is visible and enabled. True when the
  // click was delivered.
  bool ClickControl(TForm& form, TControl& control);
  // Clicks the control with this name; false when there is none or it cannot be clicked.
  bool ClickControl(TForm& form, const std::string& name);
  // The form becomes the active window.
  void Activate(TForm& form) { form.Activate(); }

  // Every box shown so far, in order; cleared by TakeBoxes.
  const std::vector<BoxRecord>& Boxes() const { return boxes_; }
  std::vector<BoxRecord> TakeBoxes();
  int PumpCount() const { return pumpCount_; }
  int RefreshCount() const { return refreshCount_; }
  // Dialog properties as the last file-open dialog was shown with them.
  const std::string& LastDialogFilter() const { return lastFilter_; }
  bool LastDialogHideReadOnly() const { return lastHideReadOnly_; }

  void ShowMessage(const std::string& title, const std::string& text) override;
  bool Confirm(const std::string& title, const std::string& text) override;
  void ShowError(const std::string& title, const std::string& text) override;
  bool ExecuteOpenDialog(TOpenDialog& dialog) override;
  // Shows the form: activates it and returns (there is no loop to run without a display).
  void Run(TForm& form) override;
  void Close(TForm& form) override;
  void PumpMessages() override { ++pumpCount_; }
  bool KeyDown(int virtualKey) override { return keysDown_.count(virtualKey) != 0; }
  void Refresh(TForm& form) override;

 private:
  std::vector<BoxRecord> boxes_;
  std::deque<bool> confirmAnswers_;
  std::deque<std::optional<std::string>> openAnswers_;
  std::set<int> keysDown_;
  std::string lastFilter_;
  bool lastHideReadOnly_ = false;
  int pumpCount_ = 0;
  int refreshCount_ = 0;
};

}  // namespace ui

#include "platform/ui/Headless.h"

namespace ui {

void HeadlessBackend::SetKeyDown(int virtualKey, bool down) {
  if (down)
    keysDown_.insert(virtualKey);
  else
    keysDown_.erase(virtualKey);
}

bool HeadlessBackend::ClickControl(TForm& form, TControl& control) {
  if (!control.Visible || !control.Enabled || form.Closed()) return false;
  form.Click(control);
  return true;
}

bool HeadlessBackend::ClickControl(TForm& form, const std::string& name) {
  TControl* control = form.FindControl(name);
  return control != nullptr && ClickControl(form, *control);
}

std::vector<BoxRecord> HeadlessBackend::TakeBoxes() {
  std::vector<BoxRecord> taken;
  taken.swap(boxes_);
  return taken;
}

void HeadlessBackend::ShowMessage(const std::string& title, const std::string& text) {
  boxes_.push_back({BoxKind::Message, title, text});
}

bool HeadlessBackend::Confirm(const std::string& title, const std::string& text) {
  boxes_.push_back({BoxKind::Confirm, title, text});
  if (confirmAnswers_.empty()) return false;
  const bool yes = confirmAnswers_.front();
  confirmAnswers_.pop_front();
  return yes;
}

void HeadlessBackend::ShowError(const std::string& title, const std::string& text) {
  boxes_.push_back({BoxKind::Error, title, text});
}

bool HeadlessBackend::ExecuteOpenDialog(TOpenDialog& dialog) {
  boxes_.push_back({BoxKind::OpenDialog, dialog.Title, dialog.FileName});
  lastFilter_ = dialog.Filter;
  lastHideReadOnly_ = dialog.HideReadOnly;
  std::optional<std::string> answer;
  if (!openAnswers_.empty()) {
    answer = std::move(openAnswers_.front());
    openAnswers_.pop_front();
  }
  if (!answer) return false;
  dialog.FileName = std::move(*answer);
  return true;
}

void HeadlessBackend::Run(TForm& form) {
  form.Activate();
}

void HeadlessBackend::Close(TForm&) {}

void HeadlessBackend::Refresh(TForm&) {
  ++refreshCount_;
}

}  // namespace ui

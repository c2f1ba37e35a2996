#include "platform/ui/Ui.h"

#include <exception>

namespace ui {

std::string CompleteErrorText(std::string text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
    text += '.';
  return text;
}

bool TOpenDialog::Execute() {
  return owner_.backend().ExecuteOpenDialog(*this);
}

TControl* TForm::FindControl(const std::string& name) const {
  for (TControl* control : controls_)
    if (control->Name == name) return control;
  return nullptr;
}

void TForm::Dispatch(const std::function<void()>& handler) {
  if (handler) {
    try {
      handler();
    } catch (const std::exception& error) {
      backend_.ShowError(ApplicationTitle, CompleteErrorText(error.what()));
    } catch (...) {
      backend_.ShowError(ApplicationTitle, CompleteErrorText("Unbekannter Fehler"));
    }
  }
  backend_.Refresh(*this);
}

void TForm::Click(TControl& control) {
  Dispatch(control.OnClick);
}

void TForm::Activate() {
  if (activated_) return;
  activated_ = true;
  Dispatch(OnActivate);
}

void TForm::Close() {
  if (closed_) return;
  closed_ = true;
  backend_.Close(*this);
}

}  // namespace ui

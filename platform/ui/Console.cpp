#include "platform/ui/Console.h"

#include <algorithm>

#include "platform/os/Os.h"
#include "platform/ui/DisplayText.h"

namespace ui {

void ConsoleBackend::ChooseFile(const std::string& commandLinePath) {
  std::string path = plat::ExpandPath(plat::Utf8ToPathText(commandLinePath));
  std::replace(path.begin(), path.end(), '/', '\\');
  AnswerOpenDialog(path);
}

void ConsoleBackend::Write(std::FILE* stream, const std::string& text) {
  plat::WriteText(stream, plat::Cp1252ToUtf8(WithLineBreaks(text, "\n")) + "\n");
}

void ConsoleBackend::ShowMessage(const std::string& title, const std::string& text) {
  HeadlessBackend::ShowMessage(title, text);
  WriteErr(title + ": " + text);
}

void ConsoleBackend::ShowError(const std::string& title, const std::string& text) {
  HeadlessBackend::ShowError(title, text);
  WriteErr(title + ": " + text);
}

void ConsoleBackend::Run(TForm& form) {
  for (TControl* control : form.Controls()) {
    if (control->Kind != ControlKind::Memo) continue;
    static_cast<TMemo*>(control)->Lines.OnChange = [this](int, const std::string& text) {
      if (!text.empty()) WriteOut(text);
    };
  }
  HeadlessBackend::Run(form);
}

}  // namespace ui

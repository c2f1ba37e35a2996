// The console mode's backend: the form's handlers run as on the window, without a display. The
// boxes are written to standard error as their texts read, after the box's title; the
// confirmation and the file-open dialog are answered by the command line; and every line a memo
// gets is written to standard output as it is set, so that a run's log follows its work.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ui/Headless.h"

namespace ui {

class ConsoleBackend : public HeadlessBackend {
 public:
  // Texts go to out and err, converted from code page 1252 for the terminal.
  ConsoleBackend(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  // The file-open dialog chooses this file: a path as the command line gave it, relative to the
  // current folder or whole.
  void ChooseFile(const std::string& commandLinePath);

  // A text of the program's own (code page 1252, lines joined by LF CR or CR LF) on standard
  // output or standard error, ended with a line break.
  void WriteOut(const std::string& text) { Write(out_, text); }
  void WriteErr(const std::string& text) { Write(err_, text); }

  void ShowMessage(const std::string& title, const std::string& text) override;
  void ShowError(const std::string& title, const std::string& text) override;
  // Activates the form and starts writing its memos' new lines to standard output.
  void Run(TForm& form) override;

 private:
  static void Write(std::FILE* stream, const std::string& text);

  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace ui

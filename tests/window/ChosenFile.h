// A window backend whose file-open dialog answers with a file the test chose: for the tests that
// drive the real window through a run (the dialogs themselves have tests of their own).
#pragma once

#include <string>

#include "platform/ui/Ui.h"

namespace window_testing {

template <typename Backend>
class ChosenFile : public Backend {
 public:
  std::string chosenFile;
  bool ExecuteOpenDialog(ui::TOpenDialog& dialog) override {
    dialog.FileName = chosenFile;
    return true;
  }
};

}  // namespace window_testing

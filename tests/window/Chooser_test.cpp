// "Verzeichnis auswählen" on the real window with either file chooser: the desktop's (GTK's) and
// the window layer's own, each selected by the VT2_FILE_CHOOSER setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Os.h"
#include "tests/window/RealWindow.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/x.H>

namespace {

namespace fs = std::filesystem;
using window_testing::ClickAt;
using window_testing::DoubleClickAt;
using window_testing::FindWindow;
using window_testing::RealWindow;
using window_testing::SaveScreenshot;
using window_testing::ScopedEnv;
using window_testing::Script;

const char* const kDialogTitle =
    "\xC3\x96"
    "ffnen";

// Folders as the program gives them: the Windows form of a native path.
std::string WindowsForm(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// A game folder with sub-folders and files in mixed case, one of them hidden, and a home folder.
struct ChooserTree {
  explicit ChooserTree(const fs::path& root) : games(root / "spiele"), home(root / "heim") {
    for (const char* folder : {"Beta", "alpha", "Gamma", ".versteckt"})
      fs::create_directories(games / folder);
    fs::create_directories(home / "Dokumente");
    for (const fs::path& file : {games / "vt2.exe", games / "readme.txt", games / "Beta/VT2.EXE"})
      testing_support::WriteAll(file, "MZ");
  }
  fs::path games;
  fs::path home;
};

// The parts of the own dialog, found among its window's children.
struct OwnDialog {
  explicit OwnDialog(Fl_Window& window) : window(window) {
    for (int i = 0; i < window.children(); ++i) {
      Fl_Widget* child = window.child(i);
      if (auto* found = dynamic_cast<Fl_Browser*>(child)) list = found;
      if (auto* found = dynamic_cast<Fl_Input*>(child)) name = found;
      const std::string label = child->label() ? child->label() : "";
      if (label.rfind("Suchen in: ", 0) == 0) where = child;
      if (label ==
          "\xC3\x9C"
          "bergeordneter Ordner")
        up = child;
      if (label == "Pers\xC3\xB6nlicher Ordner") home = child;
    }
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (int line = 1; line <= list->size(); ++line) entries.emplace_back(list->text(line));
    return entries;
  }
  std::string Folder() const { return std::string(where->label()).substr(11); }
  // Double-clicks a line of the list, as a user enters a folder.
  void DoubleClickLine(int line) {
    const int height = fl_height(list->textfont(), list->textsize());
    DoubleClickAt(window, list->x() + 40,
                  list->y() + Fl::box_dy(list->box()) + (line - 1) * height + height / 2);
  }
  void Click(Fl_Widget& widget) {
    ClickAt(window, widget.x() + widget.w() / 2, widget.y() + widget.h() / 2);
  }

  Fl_Window& window;
  Fl_Browser* list = nullptr;
  Fl_Input* name = nullptr;
  Fl_Widget* where = nullptr;
  Fl_Widget* up = nullptr;
  Fl_Widget* home = nullptr;
};

TEST(FileChooser, TheOwnDialogListsSortsEntersGoesUpAndHomeAndTakesATypedPath) {
  RealWindow real;
  app::TForm1& form = *real.form;
  ChooserTree tree(real.installer.path());
  const ScopedEnv chooser("VT2_FILE_CHOOSER", "own");
  const ScopedEnv home("HOME", tree.home.string());
  fs::current_path(tree.games);  // no earlier choice: the dialog starts in the current folder
  const fs::path typed = fs::canonical(tree.games) / "Beta" / "VT2.EXE";
  std::unique_ptr<OwnDialog> dialog;

  Script script;
  script.Then([&] { real.ClickControl(form.Button1); });
  script.When([&] { return real.Shown(form.Button7); }, [&] { real.ClickControl(form.Button7); });
  script.When(
      [&] { return FindWindow(kDialogTitle) != nullptr; },
      [&] {
        dialog = std::make_unique<OwnDialog>(*FindWindow(kDialogTitle));
        ASSERT_TRUE(dialog->list && dialog->name && dialog->where && dialog->up && dialog->home);
        EXPECT_EQ(dialog->Folder(), fs::canonical(tree.games).string());
        // Folders first, then the files the filter lets through, each sorted without case.
        EXPECT_EQ(dialog->Entries(),
                  (std::vector<std::string>{"../", "alpha/", "Beta/", "Gamma/", "vt2.exe"}));
        SaveScreenshot("chooser-own");
        dialog->DoubleClickLine(3);
      });
  script.When([&] { return dialog->Folder() == fs::canonical(tree.games / "Beta").string(); },
              [&] {
                EXPECT_EQ(dialog->Entries(), (std::vector<std::string>{"../", "VT2.EXE"}));
                dialog->Click(*dialog->up);
              });
  script.When([&] { return dialog->Folder() == fs::canonical(tree.games).string(); },
              [&] { dialog->Click(*dialog->home); });
  script.When([&] { return dialog->Folder() == fs::canonical(tree.home).string(); },
              [&] {
                EXPECT_EQ(dialog->Entries(), (std::vector<std::string>{"../", "Dokumente/"}));
                window_testing::Run("key ctrl+l");
                window_testing::Run("type --delay 2 '" + typed.string() + "'");
                window_testing::Run("key Return");
              });
  script.When([&] { return FindWindow(kDialogTitle) == nullptr; },
              [&] {
                EXPECT_EQ(form.GameDir, WindowsForm(typed.parent_path()));
                EXPECT_EQ(form.Label1.Caption, "Installationsverzeichnis: " + form.GameDir);
                EXPECT_TRUE(form.Button8.Enabled);
                real.ClickControl(form.Button9);
              });
  script.When([&] { return real.Shown(form.Button6); }, [&] { real.ClickControl(form.Button6); });
  script.Start();
  real.backend.Run(form);
  EXPECT_TRUE(script.Finished());
}

// Runs an xdotool command and gives what it printed.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A window's place on the screen, as xdotool reports it.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
Geometry GeometryOf(const std::string& id) {
  Geometry geometry;
  std::sscanf(Output("xdotool getwindowgeometry --shell " + id +
                     " | grep -E '^(X|Y|WIDTH|HEIGHT)=' | cut -d= -f2 | tr '\\n' ' '")
                  .c_str(),
              "%d %d %d %d", &geometry.x, &geometry.y, &geometry.width, &geometry.height);
  return geometry;
}

TEST(FileChooser, TheDesktopChooserIsADialogOverTheWindowAndTakesATypedName) {
  RealWindow real;
  app::TForm1& form = *real.form;
  ChooserTree tree(real.installer.path());
  // No setting: the desktop's chooser is the one shown where the GTK runtime is installed.
  const ScopedEnv chooser("VT2_FILE_CHOOSER", "");
  const ScopedEnv quiet("NO_AT_BRIDGE", "1");  // no accessibility bus on the virtual display
  fs::current_path(tree.games);
  std::string windowClass, transientFor;
  Geometry chooserPlace, mainPlace;
  unsigned long mainWindow = 0;
  std::thread user;

  // The desktop's chooser runs its own loop: a second thread plays the user, through the X
  // server only. Typing the bare name picks it in the folder the chooser starts in.
  const auto playUser = [&] {
    const std::string id = Output(std::string("timeout 20 xdotool search --sync --onlyvisible ") +
                                  "--name '^" + kDialogTitle + "$' | head -1");
    if (id.empty()) return;
    windowClass = Output("xprop -id " + id + " WM_CLASS");
    transientFor = Output("xprop -id " + id + " WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*'");
    chooserPlace = GeometryOf(id);
    mainPlace = GeometryOf(std::to_string(mainWindow));
    Output("xdotool windowfocus --sync " + id + " key ctrl+l type vt2.exe");
    SaveScreenshot("chooser-desktop");
    Output("xdotool key Return");
    // Should the chooser still be there after a while, it is cancelled so that the test cannot
    // hang.
    const std::string gone = "for i in $(seq 100); do xdotool search --onlyvisible --name '^" +
                             std::string(kDialogTitle) +
                             "$' >/dev/null || { echo gone; exit; }; sleep 0.1; done";
    if (Output(gone).empty()) Output("xdotool windowfocus " + id + " key Escape");
  };

  Script script;
  script.Then([&] { real.ClickControl(form.Button1); });
  script.When([&] { return real.Shown(form.Button7); },
              [&] {
                mainWindow = fl_xid(&real.Main());
                user = std::thread(playUser);
                real.ClickControl(form.Button7);
              });
  script.When([&] { return !form.GameDir.empty(); },
              [&] {
                EXPECT_EQ(form.GameDir, WindowsForm(fs::canonical(tree.games)));
                EXPECT_TRUE(form.Button8.Enabled);
                real.ClickControl(form.Button9);
              });
  script.When([&] { return real.Shown(form.Button6); }, [&] { real.ClickControl(form.Button6); });
  script.Start();
  real.backend.Run(form);
  if (user.joinable()) user.join();
  EXPECT_TRUE(script.Finished());
  // GTK's window, not one that FLTK made (FLTK's windows carry the class "FLTK").
  EXPECT_NE(windowClass, "");
  std::printf("the desktop's chooser: %s\n", windowClass.c_str());
  EXPECT_EQ(windowClass.find("FLTK"), std::string::npos) << windowClass;
  // A dialog of the installer's window: its transient, and over its middle.
  char mainId[32];
  std::snprintf(mainId, sizeof mainId, "0x%lx", mainWindow);
  EXPECT_EQ(transientFor, mainId);
  const int middleX = chooserPlace.x + chooserPlace.width / 2;
  const int middleY = chooserPlace.y + chooserPlace.height / 2;
  EXPECT_NEAR(middleX, mainPlace.x + mainPlace.width / 2, 10);
  EXPECT_NEAR(middleY, mainPlace.y + mainPlace.height / 2, 10);
}

}  // namespace

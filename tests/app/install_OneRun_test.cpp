// One run at a time per game folder and per installer folder: while a real second process
// installs, every other window that would install or uninstall there refuses and changes
// nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "tests/app/install_Kit.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using testing_support::StoredMember;

const std::string kRunInProgress =
    "VT2 Qorvane wird gerade in einem anderen Fenster installiert oder deinstalliert.\n\r"
    "Bitte warte, bis es fertig ist, und versuche es dann noch einmal.";

// Holds the run at its first move until the test lets it go on.
class PauseAtFirstMove : public plat::FaultHook {
 public:
  PauseAtFirstMove(int paused, int resume) : paused_(paused), resume_(resume) {}
  plat::ErrorCode Before(plat::Operation operation, std::string_view) override {
    if (operation != plat::Operation::Move || done_) return plat::kOk;
    done_ = true;
    char signal = 'p';
    if (write(paused_, &signal, 1) != 1 || read(resume_, &signal, 1) != 1) _exit(3);
    return plat::kOk;
  }

 private:
  int paused_;
  int resume_;
  bool done_ = false;
};

// Ends a child process that a failed expectation left waiting.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

using OneRun = InstallTest;

TEST_F(OneRun, WindowsOfOtherProcessesRefuseWhileARunIsInProgress) {
  PutGameFile("Data/a.dat", "original a");
  PutGameFile("b.dat", "original b");
  const std::string manifest = Manifest("1000", {"Data\\a.dat", "b.dat"});
  const std::vector<ZipMember> members = {StoredMember("Data/a.dat", "add-on a"),
                                          StoredMember("b.dat", "add-on b")};
  WriteManifest(manifest);
  WriteArchive(members);
  // A second installer folder, as a second copy of the add-on would be.
  const fs::path otherInstaller = temp_.path() / "installer2";
  fs::create_directories(otherInstaller);
  fs::copy_file(installerDir() / "files.qor", otherInstaller / "files.qor");
  fs::copy_file(installerDir() / "vt2qor.zip", otherInstaller / "vt2qor.zip");
  const Tree before = Snapshot(gameDir());

  int paused[2];
  int resume[2];
  ASSERT_EQ(pipe(paused), 0);
  ASSERT_EQ(pipe(resume), 0);
  const pid_t installer = fork();
  ASSERT_GE(installer, 0);
  if (installer == 0) {
    PauseAtFirstMove pause(paused[1], resume[0]);
    plat::SetFaultHook(&pause);
    StartInstall();
    _exit(LogSlot(3) == "Installation beendet." ? 0 : 4);
  }
  ChildGuard guard{installer};
  char signal = 0;
  ASSERT_EQ(read(paused[0], &signal, 1), 1);

  // The run holds both folders now, halfway through: its record is written, nothing moved.
  const Tree halfway = Snapshot(temp_.path());
  {
    SCOPED_TRACE("installing into the same game folder from the other installer folder");
    ui::HeadlessBackend backend;
    app::TForm1 other(backend, WindowsForm(otherInstaller / "vt2qor.exe"));
    backend.Activate(other);
    ASSERT_TRUE(backend.ClickControl(other, other.Button1));
    backend.AnswerOpenDialog(WindowsForm(gameDir()) + "\\vt2.exe");
    ASSERT_TRUE(backend.ClickControl(other, other.Button7));
    backend.TakeBoxes();
    ASSERT_TRUE(backend.ClickControl(other, other.Button8));
    EXPECT_EQ(backend.TakeBoxes(),
              (std::vector<ui::BoxRecord>{{ui::BoxKind::Message, "vt2qor", kRunInProgress}}));
  }
  {
    SCOPED_TRACE("uninstalling from the installer folder of the run");
    ASSERT_TRUE(fs::exists(recordFile()));
    ASSERT_TRUE(form().Button3.Enabled);
    backend_.AnswerConfirm(true);
    ASSERT_TRUE(backend_.ClickControl(form(), form().Button3));
    // A window opened during the run says so at its start, and refuses the uninstallation.
    const std::vector<ui::BoxRecord> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], (ui::BoxRecord{ui::BoxKind::Message, "vt2qor", kRunInProgress}));
    EXPECT_EQ(boxes[1].kind, ui::BoxKind::Confirm);
    EXPECT_EQ(boxes[2], (ui::BoxRecord{ui::BoxKind::Message, "vt2qor", kRunInProgress}));
  }
  EXPECT_EQ(Snapshot(temp_.path()), halfway);

  ASSERT_EQ(write(resume[1], &signal, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(installer, &status, 0), installer);
  guard.pid = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(gameDir() / "Data/a.dat"), Bytes("add-on a"));
  for (const int fd : {paused[0], paused[1], resume[0], resume[1]}) close(fd);

  // The run over, the same window may uninstall.
  RestartProgram();
  Uninstall();
  EXPECT_EQ(Snapshot(gameDir()), before);
}

}  // namespace
}  // namespace install_test

// The line rule's reasons: each refusal named for the first thing the rule meets in a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installfiles/InstallFiles.h"

namespace installfiles {
namespace {

TEST(LineReading, NamesTheFirstRefusalAndItsCharacter) {
  struct Case {
    std::string line;
    LineUse use;
    LineRefusal refusal;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"Data\\Maps\\a.dat", LineUse::File, LineRefusal::None, ""},
      {".\\", LineUse::NoFile, LineRefusal::None, ""},
      {std::string("a\0b", 3), LineUse::Invalid, LineRefusal::ControlCharacter, "holds a NUL byte"},
      {"a\tb", LineUse::Invalid, LineRefusal::ControlCharacter, "holds the control character 9"},
      // The character comes before the place: a drive is a ':' first.
      {"C:\\a.dat", LineUse::Invalid, LineRefusal::ForbiddenCharacter,
       "holds the character ':', which Windows forbids in names"},
      {"..\\a*.dat", LineUse::Invalid, LineRefusal::ForbiddenCharacter,
       "holds the character '*', which Windows forbids in names"},
      {"/a.dat", LineUse::Invalid, LineRefusal::LeavesGameFolder,
       "leaves the game folder (a leading separator or '..')"},
      {"Data\\..\\..\\a.dat", LineUse::Invalid, LineRefusal::LeavesGameFolder,
       "leaves the game folder (a leading separator or '..')"},
      {"Data/", LineUse::Invalid, LineRefusal::NamesFolder, "names a folder, not a file"},
      {"QORBACKUP\\a.dat", LineUse::Invalid, LineRefusal::InstallersOwn,
       "names the installer's own backup folder or journal"},
      {"Vt2Qor.jnl", LineUse::Invalid, LineRefusal::InstallersOwn,
       "names the installer's own backup folder or journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const LineReading reading = ReadingOfLine(c.line);
    EXPECT_EQ(reading.use, c.use);
    EXPECT_EQ(UseOfLine(c.line), c.use);
    EXPECT_EQ(reading.refusal, c.refusal);
    EXPECT_EQ(RefusalReason(reading), c.reason);
  }
}

}  // namespace
}  // namespace installfiles

/*
 * Test support for the install fixtures. It builds kits (a ZIP made with raw deflate or stored
 * members, plus a CRLF manifest) and reads archives back through their central directory. It takes
 * folder snapshots, runs the console mode with its output captured, and supplies a fake free-space
 * query. InstallTest resets the installer and game folders, then wires the fake query and the
 * message hooks in SetUp; TearDown undoes both. Window helpers drive the form through the backend,
 * and each queues a dialog or confirm answer before the click that shows it.
 */
#include "tests/app/install_Kit.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "app/ConsoleMode.h"
#include "fileservices/DiskSpaceKludge.h"
#include "installfiles/InstallFiles.h"
#include "platform/msg/Msg.h"
#include "platform/ui/Console.h"

namespace install_test {

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace {

// Release 1.05 of vt2.exe is told by its size and the UTF-16LE text "Release" (less its last
// zero byte) at a fixed offset; the rest of the file does not matter.
constexpr std::uintmax_t kReleaseSize = 2719775;
constexpr std::streamoff kMarkerOffset = 2065840;
constexpr char kMarker[] = "R\0e\0l\0e\0a\0s\0e";

// Little-endian read that throws rather than reading past the end; e.g. bytes 50 4B 05 06 give
// 0x06054b50. The top byte is cast before its shift by 24, since an int would overflow when that
// byte is 0x80 or more.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::runtime_error("archive too short");
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Same as Le32 for two bytes; the int result of the shifts is narrowed back to 16 bits.
std::uint16_t Le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) throw std::runtime_error("archive too short");
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

// Opening truncates or creates the file, and seeking past its end leaves a zero-filled gap before
// the marker. The inner block closes the stream, so the write is on disk before resize_file pads
// the file with zeros up to kReleaseSize.
void MakeReleaseExecutable(const fs::path& file) {
  {
    std::ofstream out(file, std::ios::binary);
    out.seekp(kMarkerOffset);
    out.write(kMarker, sizeof kMarker - 1);
  }
  fs::resize_file(file, kReleaseSize);
}

// Spreads count members over ten folders; e.g. i = 13 gives Daten3/f13.dat in the archive and
// Daten3\f13.dat in the manifest, whose space line is "100000".
void WriteManyFilesKit(const fs::path& installer, int count) {
  testing_support::ZipArchivePlan plan;
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const std::string name = "Daten" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".dat";
    plan.members.push_back(testing_support::StoredMember(name, "add-on"));
    lines.push_back(name);
    std::replace(lines.back().begin(), lines.back().end(), '/', '\\');
  }
  WriteAll(installer / "vt2qor.zip", testing_support::WriteZip(plan));
  WriteAll(installer / "files.qor", Manifest("100000", lines));
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Window bits -15 give raw deflate with no zlib header, as ZIP method 8 holds it. The buffer is
// deflateBound plus slack, so the single Z_FINISH call must end the stream; anything but
// Z_STREAM_END throws.
ZipMember DeflatedMember(std::string name, std::string_view content) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::vector<std::uint8_t> packed(deflateBound(&stream, content.size()) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  const int result = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  packed.resize(stream.total_out);

  ZipMember member;
  member.name = std::move(name);
  member.data = std::move(packed);
  member.method = 8;
  // size and crc describe the uncompressed content; data holds the packed bytes.
  member.size = static_cast<std::uint32_t>(content.size());
  member.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  return member;
}

// Central directory entries (APPNOTE 4.3.12) lead to each local header (4.3.7), after whose
// name and extra field the member's data lies.
std::vector<ZipMember> MembersOf(const fs::path& archive) {
  const std::vector<std::uint8_t> bytes = ReadAll(archive);
  // The end record is at least 22 bytes long, so the backward search for its signature starts
  // there; it stops at offset 0 at the latest, and an archive under 22 bytes starts at 0.
  std::size_t end = bytes.size() < 22 ? 0 : bytes.size() - 22;
  while (end > 0 && Le32(bytes, end) != 0x06054b50) --end;
  // Total entry count at offset 10 and central directory offset at 16 of the end record.
  const std::uint16_t count = Le16(bytes, end + 10);
  std::size_t entry = Le32(bytes, end + 16);

  std::vector<ZipMember> members;
  for (int i = 0; i < count; ++i) {
    if (Le32(bytes, entry) != 0x02014b50) throw std::runtime_error("bad central entry");
    ZipMember member;
    member.flags = Le16(bytes, entry + 8);
    member.method = Le16(bytes, entry + 10);
    member.crc = Le32(bytes, entry + 16);
    const std::uint32_t packedSize = Le32(bytes, entry + 20);
    member.size = Le32(bytes, entry + 24);
    const std::uint16_t nameLength = Le16(bytes, entry + 28);
    const std::uint16_t extraLength = Le16(bytes, entry + 30);
    const std::uint16_t commentLength = Le16(bytes, entry + 32);
    // Offset of the member's local header; the central entry's own name starts at its fixed
    // 46-byte part's end.
    const std::uint32_t local = Le32(bytes, entry + 42);
    member.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(entry + 46),
                       bytes.begin() + static_cast<std::ptrdiff_t>(entry + 46 + nameLength));
    // The data follows the 30-byte local header plus the local name and extra lengths, read from
    // the local header because they may differ from the central entry's. E.g. local 0, name 10,
    // extra 0 gives data at 40.
    const std::size_t data = local + 30 + Le16(bytes, local + 26) + Le16(bytes, local + 28);
    if (data + packedSize > bytes.size()) throw std::runtime_error("member data cut short");
    member.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data),
                       bytes.begin() + static_cast<std::ptrdiff_t>(data + packedSize));
    members.push_back(std::move(member));
    // Steps over the fixed part and the three variable fields to the next central entry.
    entry += 46u + nameLength + extraLength + commentLength;
  }
  return members;
}

// Only regular files are kept, under '/'-separated relative names; a file counts as read-only when
// its owner write bit is clear. Folders are left to Folders.
Tree Snapshot(const fs::path& folder) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    const std::string name = fs::relative(item.path(), folder).generic_string();
    const bool readOnly = (item.status().permissions() & fs::perms::owner_write) == fs::perms::none;
    tree[name] = FileState{ReadAll(item.path()), readOnly};
  }
  return tree;
}

std::set<std::string> Folders(const fs::path& folder) {
  std::set<std::string> folders;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_directory()) folders.insert(fs::relative(item.path(), folder).generic_string());
  return folders;
}

CommandOutcome RunCommandLine(const std::vector<std::string>& arguments,
                              const fs::path& installerDir) {
  // Temporary files catch the console's output and errors; they are rewound and read once the
  // backend is destroyed at the end of the inner block.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CommandOutcome outcome;
  {
    ui::ConsoleBackend backend(out, err);
    outcome.exitCode = app::RunConsole(arguments, backend, WindowsForm(installerDir / "vt2_qor"));
  }
  for (const auto& [stream, text] : {std::pair{out, &outcome.out}, std::pair{err, &outcome.err}}) {
    std::fflush(stream);
    std::rewind(stream);
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream))
      text->append(buffer, got);
    std::fclose(stream);
  }
  return outcome;
}

// Only the separators change; e.g. /tmp/x/game becomes \tmp\x\game.
std::string WindowsForm(const fs::path& path) {
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The space line comes first, then one file per line, each ended by CRLF; e.g. ("1000", {"a"})
// gives "1000\r\na\r\n".
std::string Manifest(std::string_view spaceLine, const std::vector<std::string>& files) {
  std::string text(spaceLine);
  text += "\r\n";
  for (const std::string& file : files) text += file + "\r\n";
  return text;
}

// Static, so shared by every test; SetUp puts each field back to its start value.
std::uint64_t FakeSpace::free = 0;
bool FakeSpace::fails = false;
int FakeSpace::calls = 0;
std::string FakeSpace::lastRoot;

// Counts every call and records the root, with a placeholder for null. On failure it returns 0 and
// leaves the outputs untouched, else it reports free for all three sizes.
int FakeSpace::Query(const char* root, std::uint64_t* available, std::uint64_t* total,
                     std::uint64_t* totalFree) {
  ++calls;
  lastRoot = root == nullptr ? "(current folder)" : root;
  if (fails) return 0;
  if (available != nullptr) *available = free;
  if (total != nullptr) *total = free;
  if (totalFree != nullptr) *totalFree = free;
  return 1;
}

void InstallTest::ResetFolders(bool withInstallerId) {
  // A run leaves the installer folder current, and Windows removes neither a current folder nor
  // a read-only file.
  fs::current_path(startFolder_);
  for (const fs::path& folder : {installerDir(), gameDir()}) {
    // The error code lets the first reset pass over folders that do not exist yet; write
    // permission is added so read-only files can be removed.
    std::error_code missing;
    for (const auto& item : fs::recursive_directory_iterator(folder, missing))
      fs::permissions(item.path(), fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(folder);
  }
  fs::create_directories(installerDir());
  fs::create_directories(gameDir());
  // The installer folder's id, as its first installation makes it; kept for good.
  if (withInstallerId)
    WriteAll(installerDir() / "vt2qor.id", "0123456789ABCDEF0123456789ABCDEF\r\n");
  // Every reset lays down a fresh release vt2.exe.
  MakeReleaseExecutable(gameDir() / "vt2.exe");
}

void InstallTest::SetUp() {
  ResetFolders(/*withInstallerId=*/true);
  FakeSpace::free = 1'000'000'000;
  FakeSpace::fails = false;
  FakeSpace::calls = 0;
  // Routes free-space queries to FakeSpace until TearDown binds the real query again.
  fileservices::FreeSpaceQuery = &FakeSpace::Query;

  // As the program's start wires them: the engine pumps the window's messages and reads the
  // keyboard through the backend.
  msg::Hooks hooks;
  // The hooks capture this, so they must be reset before the fixture goes away, as TearDown does.
  hooks.pumpMessages = [this](std::intptr_t) { backend_.PumpMessages(); };
  hooks.keyDown = [this](int virtualKey) { return backend_.KeyDown(virtualKey); };
  msg::SetHooks(std::move(hooks));
}

void InstallTest::TearDown() {
  fs::current_path(startFolder_);
  // The window is destroyed before the hooks it may call are reset.
  form_.reset();
  msg::ResetHooks();
  fileservices::BindFreeSpaceQuery();
}

Tree InstallTest::Backups() const {
  Tree backups = Snapshot(backupDir());
  // The journal is left out so callers compare only the backed-up originals.
  backups.erase("vt2qor.jnl");
  return backups;
}

void InstallTest::PutGameFile(const std::string& rel, std::string_view content, bool readOnly) {
  const fs::path file = gameDir() / rel;
  fs::create_directories(file.parent_path());
  WriteAll(file, content);
  // Write is removed for owner, group and others alike.
  if (readOnly)
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void InstallTest::WriteManifest(std::string_view text) {
  WriteAll(installerDir() / "files.qor", text);
}

void InstallTest::WriteArchive(const std::vector<ZipMember>& members) {
  testing_support::ZipArchivePlan plan;
  plan.members = members;
  WriteAll(installerDir() / "vt2qor.zip", testing_support::WriteZip(plan));
}

app::TForm1& InstallTest::form() {
  // Created on first use and activated in the backend; later calls return the same window until
  // form_ is reset.
  if (!form_) {
    form_ = std::make_unique<app::TForm1>(backend_, WindowsForm(installerDir() / "vt2qor.exe"));
    backend_.Activate(*form_);
  }
  return *form_;
}

void InstallTest::StartInstall(const std::string& selectedName) {
  ASSERT_TRUE(backend_.ClickControl(form(), form().Button1));
  // The open dialog's answer must be queued before Button7 shows the dialog.
  backend_.AnswerOpenDialog(WindowsForm(gameDir()) + "\\" + selectedName);
  ASSERT_TRUE(backend_.ClickControl(form(), form().Button7));
  backend_.TakeBoxes();  // the file-open dialog
  ASSERT_TRUE(backend_.ClickControl(form(), form().Button8));
}

void InstallTest::ClickOk() {
  ASSERT_TRUE(backend_.ClickControl(form(), form().Button10));
}

void InstallTest::Uninstall(bool complete) {
  // The confirmation is answered before the click that asks it.
  backend_.AnswerConfirm(true);
  ASSERT_TRUE(backend_.ClickControl(form(), form().Button3));
  const std::vector<ui::BoxRecord> boxes = backend_.TakeBoxes();
  // A complete run shows only the confirmation; an incomplete one adds the message about the
  // incomplete uninstallation.
  ASSERT_EQ(boxes.size(), complete ? 1u : 2u)
      << "the confirmation, and no message or error after it but the one for an incomplete run";
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::Confirm);
  if (!complete) {
    EXPECT_EQ(boxes[1].kind, ui::BoxKind::Message);
    EXPECT_TRUE(boxes[1].text.starts_with("Die Deinstallation ist unvollst\xE4ndig"))
        << boxes[1].text;
  }
  EXPECT_EQ(form().LastRun, complete ? app::RunOutcome::Complete : app::RunOutcome::Incomplete);
  ClickOk();
}

void InstallTest::ClickOkAndUndoTheCutRun() {
  // Queued before OK, so the offer that follows is accepted and the cut run undone.
  backend_.AnswerConfirm(true);
  ClickOk();
  const std::vector<ui::BoxRecord> boxes = backend_.TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u) << "the offer, and no message or error after it";
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::Confirm);
  EXPECT_TRUE(boxes[0].text.starts_with("Die letzte Installation von VT2 Qorvane in " +
                                        WindowsForm(gameDir()) +
                                        " wurde nicht zu Ende gef\xFChrt."))
      << boxes[0].text;
  EXPECT_EQ(form().LastRun, app::RunOutcome::Complete);
  ClickOk();
}

std::vector<std::string> InstallTest::RecordLines() const {
  installfiles::TextFileReader reader(WindowsForm(recordFile()));
  std::vector<std::string> lines;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  return lines;
}

}  // namespace install_test

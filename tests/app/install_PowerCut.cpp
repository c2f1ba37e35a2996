/*
 * Implements the power-cut model: Observer::Take reads the tree below base with lstat, gives each
 * (device, inode) an id that lasts across reads, and shares file bytes between states. Recording
 * hooks the OS layer and stores a full state before each operation; Finish must run before
 * CrashStates is asked about the end of the run. CrashStates replays the steps before a chosen
 * moment into a Durable view by applying syncs and collecting renames from each pair of states. It
 * then builds one State per choice of unsynced renames, and LayOut rewrites the disk to match any
 * such State.
 */
#include "tests/app/install_PowerCut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace power_cut {

namespace fs = std::filesystem;

namespace {

// Gives one integer for comparing and keying times, e.g. 2 s and 5 ns give 2'000'000'005.
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Example: "a/b/c" gives "a/b", and a top-level "a" gives "", the key of the base folder itself in
// a State.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file's bytes, read in one piece (the game's program file is megabytes, read for every state).
std::string BytesOf(const fs::path& file) {
  // Opening at the end makes tellg the size; on a failed open tellg is -1, which max turns into an
  // empty buffer.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Trims to what was actually read, in case the file shrank after tellg.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string Join(const std::string& folder, const std::string& name) {
  // The empty folder is the base, so its children get no leading '/'.
  return folder.empty() ? name : folder + "/" + name;
}

char Lower(char c) {
  // Only ASCII letters fold, so bytes of a UTF-8 letter must match exactly.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// The path a layer path names in a state, found as the layer finds it: each component with the
// case given, else in another case. Empty when it names nothing there (or lies outside base).
std::string Resolve(const State& state, const fs::path& base, std::string_view layerPath) {
  std::string native(layerPath);
  std::replace(native.begin(), native.end(), '\\', '/');
  const std::string prefix = base.string() + "/";
  // Outside base it returns a one-character marker rather than "", because "" is the base folder's
  // own path and would resolve to the root.
  if (native.rfind(prefix, 0) != 0) return native == base.string() ? std::string() : "\x01";
  std::string path;
  std::size_t at = prefix.size();
  // With "<=", the last component, which ends at the string's end, is still read; empty parts from
  // doubled or trailing slashes are skipped.
  while (at <= native.size()) {
    std::size_t end = native.find('/', at);
    if (end == std::string::npos) end = native.size();
    const std::string part = native.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    std::string next = Join(path, part);
    if (!state.contains(next)) {
      const std::string folder = path;
      // Only consulted when the exact case is missing; std::map order decides among several names
      // differing only in case (e.g. "DATA" before "Data").
      const auto found = std::find_if(state.begin(), state.end(), [&](const auto& entry) {
        return !entry.first.empty() && ParentOf(entry.first) == folder &&
               SameIgnoringCase(NameOf(entry.first), part);
      });
      if (found == state.end()) return "\x01";
      next = found->first;
    }
    path = next;
  }
  return path;
}

// Only these three operations change the Durable view; every other step can only add renames.
bool IsSync(plat::Operation operation) {
  return operation == plat::Operation::Flush || operation == plat::Operation::SyncFolder ||
         operation == plat::Operation::SyncFileSystem;
}

// A rename the run made at one step: what moved, from which folder entry to which.
struct Rename {
  // The step is i + 1 for operation i, the same numbering ApplySync uses for syncs.
  std::size_t step;
  std::uint64_t id;
  // Folders are kept as ids, so a folder that is itself renamed later is still the same folder.
  std::uint64_t fromFolder;
  std::string fromName;
  std::uint64_t toFolder;
  std::string toName;
};

// What the disk holds for sure: each folder's entries and each file's data as last synced.
struct Durable {
  std::uint64_t root = 0;
  // Folder id to its entries as last synced; Build tells folders from files by whether an id has a
  // map here.
  std::map<std::uint64_t, std::map<std::string, std::uint64_t>> entries;
  std::map<std::uint64_t, Node> nodes;
  // Step number of each folder's last sync; compared with rename steps by SyncedSince.
  std::map<std::uint64_t, std::size_t> lastFolderSync;

  void TakeFolder(const State& state, const std::string& path, std::size_t step) {
    const Node& folder = state.at(path);
    std::map<std::string, std::uint64_t>& names = entries[folder.id];
    // Clearing makes names removed since the last sync vanish too.
    names.clear();
    nodes[folder.id] = folder;
    for (const auto& [childPath, child] : state) {
      if (childPath.empty() || ParentOf(childPath) != path) continue;
      names[NameOf(childPath)] = child.id;
      // A folder whose entry reached the disk before its own entries did is empty there.
      if (child.folder && !entries.contains(child.id)) {
        // Without this empty map, Build would show the new folder as an empty file.
        entries[child.id];
        nodes[child.id] = child;
      }
    }
    lastFolderSync[folder.id] = step;
  }

  // Strictly greater: a rename at step 5 counts as durable in a folder synced at number 5 or
  // later, i.e. by operation 4 (the renaming one) or after.
  bool SyncedSince(std::uint64_t folder, std::size_t step) const {
    const auto found = lastFolderSync.find(folder);
    return found != lastFolderSync.end() && found->second > step;
  }
};

Durable Initial(const State& state) {
  Durable durable;
  durable.root = state.at("").id;
  for (const auto& [path, node] : state) {
    if (node.folder)
      durable.TakeFolder(state, path, 0);
    else
      durable.nodes[node.id] = node;
  }
  // Cleared so the starting layout counts as no sync at all; every rename since the start stays
  // pending until a real sync.
  durable.lastFolderSync.clear();
  return durable;
}

void ApplySync(Durable& durable, const Recording::Step& step, const State& after,
               const fs::path& base, std::size_t number) {
  // Syncs are read against the state after the operation, so a Flush takes the bytes as they are
  // once the flush is done.
  const std::string path = Resolve(after, base, step.path);
  const auto found = after.find(path);
  // A path that names nothing afterwards leaves the Durable view unchanged.
  if (found == after.end()) return;
  const Node& node = found->second;
  switch (step.operation) {
    case plat::Operation::Flush:
      if (!node.folder) durable.nodes[node.id] = node;
      break;
    case plat::Operation::SyncFolder:
      if (node.folder) durable.TakeFolder(after, path, number);
      break;
    case plat::Operation::SyncFileSystem:
      for (const auto& [other, otherNode] : after) {
        // Only nodes on the synced path's device: a sync of one file system leaves a mounted other
        // one as it was.
        if (otherNode.device != node.device) continue;
        if (otherNode.folder)
          durable.TakeFolder(after, other, number);
        else
          durable.nodes[otherNode.id] = otherNode;
      }
      break;
    default:
      break;
  }
}

// The renames between two states: entries whose identity moved.
void FindRenames(const State& before, const State& after, std::size_t step,
                 std::vector<Rename>& renames) {
  std::map<std::uint64_t, std::string> was;
  // Maps each id to one path it had; an inode under several names (hard links) keeps only the
  // last.
  for (const auto& [path, node] : before)
    if (!path.empty()) was[node.id] = path;
  for (const auto& [path, node] : after) {
    if (path.empty()) continue;
    const auto old = was.find(node.id);
    // New ids and ids still at their old path are no renames.
    if (old == was.end() || old->second == path) continue;
    // Skips another name of a linked inode that already held this id before.
    if (before.contains(path) && before.at(path).id == node.id) continue;
    // Parents are looked up in their own state, since the folder may have moved as well.
    renames.push_back({step, node.id, before.at(ParentOf(old->second)).id, NameOf(old->second),
                       after.at(ParentOf(path)).id, NameOf(path)});
  }
}

// The state whose folders hold the given entries, read from the root.
State Build(const Durable& durable,
            const std::map<std::uint64_t, std::map<std::string, std::uint64_t>>& entries) {
  State state;
  std::function<void(const std::string&, std::uint64_t, int)> walk =
      [&](const std::string& path, std::uint64_t id, int depth) {
        const auto known = durable.nodes.find(id);
        Node node;
        if (known != durable.nodes.end()) {
          node = known->second;
        } else {
          // A file whose entry reached the disk before any of its data did.
          node.id = id;
          // Its bytes are empty, which Difference reports as "now empty".
          node.bytes = std::make_shared<const std::string>();
        }
        const auto folder = entries.find(id);
        node.folder = folder != entries.end();
        state[path] = node;
        // The depth bound ends the walk even if entries ever lead back into a folder.
        if (!node.folder || depth > 64) return;
        for (const auto& [name, child] : folder->second) walk(Join(path, name), child, depth + 1);
      };
  walk("", durable.root, 0);
  return state;
}

std::string Key(const State& state) {
  std::string key;
  for (const auto& [path, node] : state) {
    key += path;
    // Files add a hash of their bytes, read-only flag and write time, so two choices that leave
    // equal contents count once.
    key += node.folder ? "/\n" : "\n";
    if (!node.folder) {
      key += std::to_string(std::hash<std::string>{}(*node.bytes)) + " " +
             std::to_string(node.readOnly) + " " + std::to_string(node.writeTime) + "\n";
    }
  }
  return key;
}

}  // namespace

Digest DigestOf(const State& state, const std::string& folder) {
  Digest digest;
  // With the trailing '/', the folder itself and siblings such as "gamex" are left out;
  // "game/Data/a.dat" becomes "Data/a.dat".
  const std::string prefix = folder + "/";
  for (const auto& [path, node] : state) {
    if (path.rfind(prefix, 0) != 0) continue;
    Seen seen;
    seen.folder = node.folder;
    if (!node.folder) {
      seen.bytes = *node.bytes;
      seen.readOnly = node.readOnly;
      seen.writeTime = node.writeTime;
    }
    digest[path.substr(prefix.size())] = seen;
  }
  return digest;
}

std::string Difference(const Digest& expected, const Digest& found) {
  std::string text;
  for (const auto& [name, seen] : expected) {
    const auto other = found.find(name);
    if (other == found.end())
      text += "  missing: " + name + "\n";
    else if (!(other->second == seen))
      text += "  changed: " + name + (other->second.bytes.empty() ? " (now empty)" : "") + "\n";
  }
  for (const auto& [name, seen] : found)
    if (!expected.contains(name)) text += "  added: " + name + "\n";
  return text;
}

Observer::Observer(fs::path base, std::set<std::string> skipped)
    : base_(std::move(base)), skipped_(std::move(skipped)) {}

State Observer::Take() {
  State state;
  // Rebuilt on every Take and swapped into live_, so only inodes present at the last read keep
  // their id; an inode number reused later gets a fresh one.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> live;
  std::function<void(const std::string&)> walk = [&](const std::string& path) {
    const fs::path native = path.empty() ? base_ : base_ / path;
    struct stat st {};
    // lstat does not follow symbolic links; a path that vanished mid-walk is left out.
    if (lstat(native.c_str(), &st) != 0) return;
    const std::pair<std::uint64_t, std::uint64_t> inode{st.st_dev, st.st_ino};
    const auto known = live_.find(inode);
    Node node;
    node.id = known != live_.end() ? known->second : nextId_++;
    live[inode] = node.id;
    node.device = st.st_dev;
    node.folder = S_ISDIR(st.st_mode);
    if (!node.folder) {
      node.readOnly = (st.st_mode & S_IWUSR) == 0;
      node.writeTime = Nanoseconds(st.st_mtim);
      // The change time is part of the key, so a rewrite keeping size and write time is still read
      // again.
      const auto stamp = std::make_tuple(
          static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), node.writeTime, Nanoseconds(st.st_ctim));
      // read_ is never cleared, so each stamp is read from the disk once over the Observer's life.
      Bytes& bytes = read_[stamp];
      if (!bytes) {
        bytes = std::make_shared<const std::string>(BytesOf(native));
      }
      node.bytes = bytes;
    }
    state[path] = node;
    if (!node.folder) return;
    std::error_code error;
    // An unreadable folder simply yields no children; skipped paths are relative, e.g.
    // "installer/vt2_qor".
    for (const auto& entry : fs::directory_iterator(native, error)) {
      const std::string child = Join(path, entry.path().filename().string());
      if (!skipped_.contains(child)) walk(child);
    }
  };
  walk("");
  live_ = std::move(live);
  return state;
}

Recording::Recording(fs::path base, std::set<std::string> skipped)
    : observer_(std::move(base), std::move(skipped)) {
  // From here every operation of the OS layer calls Before first.
  plat::SetFaultHook(this);
}

Recording::~Recording() {
  // Unhooks only when Finish has not done so already.
  if (watching_) plat::SetFaultHook(nullptr);
}

plat::ErrorCode Recording::Before(plat::Operation operation, std::string_view path) {
  steps_.push_back({operation, std::string(path), observer_.Take()});
  // Returning kOk lets every operation go ahead unchanged: the hook only observes.
  return plat::kOk;
}

void Recording::Finish() {
  plat::SetFaultHook(nullptr);
  watching_ = false;
  // Final is what CrashStates uses as the state after the last step.
  final_ = observer_.Take();
}

std::vector<State> CrashStates(const Recording& recording, std::size_t at,
                               const std::set<std::size_t>& skippedSyncs) {
  const std::vector<Recording::Step>& steps = recording.Steps();
  const auto after = [&](std::size_t i) -> const State& {
    // Example: with 10 steps, after(3) is the state before step 4, and after(9) is Final.
    return i + 1 < steps.size() ? steps[i + 1].before : recording.Final();
  };
  // Where the recording has no steps, the state is the final one, all of it on the disk.
  const State& first = steps.empty() ? recording.Final() : steps[0].before;
  Durable durable = Initial(first);
  std::vector<Rename> renames;
  for (std::size_t i = 0; i < at && i < steps.size(); ++i) {
    // A skipped sync still has its renames found below, so they stay pending.
    if (IsSync(steps[i].operation) && !skippedSyncs.contains(i))
      ApplySync(durable, steps[i], after(i), recording.Base(), i + 1);
    FindRenames(steps[i].before, after(i), i + 1, renames);
  }
  std::vector<const Rename*> pending;
  for (const Rename& rename : renames) {
    // A rename is pending while either of its two folders has not been synced since it was made.
    if (!durable.SyncedSince(rename.fromFolder, rename.step - 1) ||
        !durable.SyncedSince(rename.toFolder, rename.step - 1))
      pending.push_back(&rename);
  }
  // Which of the pending renames reached the disk: every choice for a few, else none, all,
  // each alone, and each first few in order.
  std::vector<std::vector<bool>> choices;
  const std::size_t n = pending.size();
  // Example: n = 3 gives all 8 subsets; n = 6 gives 7 prefixes plus 6 singles, 13 choices,
  // duplicates dropped by Key later.
  if (n <= 4) {
    for (std::size_t mask = 0; mask < (std::size_t{1} << n); ++mask) {
      std::vector<bool> kept(n);
      for (std::size_t i = 0; i < n; ++i) kept[i] = (mask >> i) & 1;
      choices.push_back(kept);
    }
  } else {
    for (std::size_t count = 0; count <= n; ++count) {
      choices.emplace_back(n, false);
      std::fill_n(choices.back().begin(), count, true);
    }
    for (std::size_t i = 0; i < n; ++i) {
      choices.emplace_back(n, false);
      choices.back()[i] = true;
    }
  }
  std::vector<State> states;
  std::set<std::string> seen;
  for (const std::vector<bool>& kept : choices) {
    auto entries = durable.entries;
    for (std::size_t i = 0; i < n; ++i) {
      if (!kept[i]) continue;
      const Rename& rename = *pending[i];
      // A side whose folder was synced since already holds its synced entries, so only the
      // unsynced side changes.
      if (!durable.SyncedSince(rename.fromFolder, rename.step - 1)) {
        auto& from = entries[rename.fromFolder];
        const auto entry = from.find(rename.fromName);
        // Removed only while the name still points at the moved id, so a name reused by another
        // file stays.
        if (entry != from.end() && entry->second == rename.id) from.erase(entry);
      }
      if (!durable.SyncedSince(rename.toFolder, rename.step - 1))
        entries[rename.toFolder][rename.toName] = rename.id;
    }
    State state = Build(durable, entries);
    // Each distinct state is returned once, in the order of the choices.
    if (seen.insert(Key(state)).second) states.push_back(std::move(state));
  }
  return states;
}

void LayOut(const fs::path& base, const State& state, const std::set<std::string>& skipped) {
  // What is on the disk and should not be: removed, deepest first.
  std::vector<std::string> present;
  std::function<void(const std::string&)> walk = [&](const std::string& path) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path.empty() ? base : base / path, error)) {
      const std::string child = Join(path, entry.path().filename().string());
      if (skipped.contains(child)) continue;
      present.push_back(child);
      if (entry.is_directory() && !entry.is_symlink()) walk(child);
    }
  };
  walk("");
  // Longer paths first puts every child before its parent, so nested entries are judged before
  // their folder.
  std::sort(present.begin(), present.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& path : present) {
    const fs::path native = base / path;
    struct stat st {};
    // An entry may already be gone, removed along with a folder handled earlier.
    if (lstat(native.c_str(), &st) != 0) continue;
    const auto wanted = state.find(path);
    const bool folder = S_ISDIR(st.st_mode);
    if (wanted != state.end() && wanted->second.folder == folder) {
      if (folder) continue;
      const Node& node = wanted->second;
      // Cheap attributes first; the bytes are read only when size, write time and read-only flag
      // all agree.
      if (st.st_size == static_cast<off_t>(node.bytes->size()) &&
          Nanoseconds(st.st_mtim) == node.writeTime &&
          ((st.st_mode & S_IWUSR) == 0) == node.readOnly) {
        if (BytesOf(native) == *node.bytes) continue;
      }
    }
    struct stat parent {};
    // A folder on another device than its parent is a mount point: it cannot be removed, so only
    // its contents go.
    const bool mountPoint =
        folder && lstat(native.parent_path().c_str(), &parent) == 0 && parent.st_dev != st.st_dev;
    if (mountPoint) {
      for (const auto& entry : fs::directory_iterator(native)) fs::remove_all(entry.path());
      continue;
    }
    fs::remove_all(native);
  }
  // What should be there and is not.
  for (const auto& [path, node] : state) {
    if (path.empty()) continue;
    const fs::path native = base / path;
    if (node.folder) {
      fs::create_directories(native);
      continue;
    }
    // Files left in place above already match the state.
    if (fs::exists(native)) continue;
    {
      // The stream is closed at the end of this block, before the times are set, so its final
      // write cannot change the write time.
      std::ofstream out(native, std::ios::binary);
      out.write(node.bytes->data(), static_cast<std::streamsize>(node.bytes->size()));
      if (!out) throw std::runtime_error("cannot write " + native.string());
    }
    // The access time is left alone; the write time splits into seconds and nanoseconds, e.g.
    // 1'700'000'000'123 ns into 1700 s and 123 ns.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(node.writeTime / 1'000'000'000),
                                static_cast<long>(node.writeTime % 1'000'000'000)}};
    utimensat(AT_FDCWD, native.c_str(), times, 0);
    // Made read-only last, after the bytes were written.
    if (node.readOnly) chmod(native.c_str(), 0444);
  }
}

}  // namespace power_cut

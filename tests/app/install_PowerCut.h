// A power cut modelled strictly: after it, the disk holds only what was synced. A file's bytes
// (and attributes) are those of its last sync (File::Flush, or a sync of its file system), or
// none at all; a folder's entries are those of its last sync (SyncFolder, or a sync of its file
// system); and each rename made after the last sync of one of its two folders may have reached
// the disk whole, or not at all, as on a file system that does not order renames.
//
// The Recording watches a run through the OS layer's fault hook: before every operation it
// takes the state of the folders below a base folder (every file's identity, bytes, read-only
// attribute and write time, every folder's entries), so that for every moment of the run the
// states the model allows can be told (CrashStates) and laid out on the disk (LayOut).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/os/Os.h"

namespace power_cut {

// A file's bytes, shared between the states that hold them.
using Bytes = std::shared_ptr<const std::string>;

// A file or folder in one state: its identity (an inode, told from a later one that happens
// to get the same number), its file system, and for a file its bytes, read-only attribute and
// write time.
struct Node {
  std::uint64_t id = 0;
  std::uint64_t device = 0;
  bool folder = false;
  Bytes bytes;
  bool readOnly = false;
  std::int64_t writeTime = 0;  // ns
};
// Every file and folder below the base folder, by its '/'-separated path relative to it.
using State = std::map<std::string, Node>;

// What a state shows of a folder as the player sees it: each file's name (letter case as on
// the disk), bytes, read-only attribute and write time, and each folder; the paths relative to
// that folder.
struct Seen {
  std::string bytes;
  bool readOnly = false;
  std::int64_t writeTime = 0;
  bool folder = false;
  bool operator==(const Seen&) const = default;
};
using Digest = std::map<std::string, Seen>;
Digest DigestOf(const State& state, const std::string& folder);
// The names whose entries differ, for a failure message.
std::string Difference(const Digest& expected, const Digest& found);

// Reads the state of the folders below a base folder, telling each inode's identity across
// the states it reads.
class Observer {
 public:
  // skipped: paths below base left out (the program file, which never changes).
  Observer(std::filesystem::path base, std::set<std::string> skipped);
  State Take();
  const std::filesystem::path& Base() const { return base_; }

 private:
  std::filesystem::path base_;
  std::set<std::string> skipped_;
  // The identity of each inode now on the disk, by (device, inode number).
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> live_;
  std::uint64_t nextId_ = 1;
  // Bytes read before, by (device, inode, size, write time, change time).
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::int64_t>,
           Bytes>
      read_;
};

// A run watched operation by operation, from its construction to Finish.
class Recording : public plat::FaultHook {
 public:
  Recording(std::filesystem::path base, std::set<std::string> skipped);
  ~Recording() override;

  plat::ErrorCode Before(plat::Operation operation, std::string_view path) override;
  // Takes the state after the run's last operation and stops watching.
  void Finish();

  struct Step {
    plat::Operation operation;
    std::string path;  // as the layer was given it
    State before;      // the state before the operation
  };
  const std::vector<Step>& Steps() const { return steps_; }
  const State& Final() const { return final_; }
  const std::filesystem::path& Base() const { return observer_.Base(); }

 private:
  Observer observer_;
  std::vector<Step> steps_;
  State final_;
  bool watching_ = true;
};

// What a power cut before step `at` may leave (at == Steps().size(): after the run), each state
// once. skippedSyncs: step numbers whose sync is taken as never made, to show that a missing
// sync is caught.
std::vector<State> CrashStates(const Recording& recording, std::size_t at,
                               const std::set<std::size_t>& skippedSyncs = {});

// Makes the folders below base hold the state, touching only what differs; a folder that is a
// mount point is emptied, never removed.
void LayOut(const std::filesystem::path& base, const State& state,
            const std::set<std::string>& skipped);

}  // namespace power_cut

// The partial files that an extraction cut short leaves beside the files it was replacing.
#include <map>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "unzip/Unzip.h"

namespace unzip {

plat::ErrorCode DeletePartialFiles(const std::vector<std::string>& outputPaths) {
  // By folder, so that each folder is read once however many of its files are asked for.
  std::map<std::string, std::vector<std::string>> namesByFolder;
  for (const std::string& path : outputPaths) {
    const std::string tidy = plat::TidyPath(path);
    const std::size_t cut = tidy.rfind('\\');
    const std::string folder = cut == std::string::npos ? "." : tidy.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? tidy : tidy.substr(cut + 1);
    if (!name.empty()) namesByFolder[folder].push_back(name);
  }
  plat::ErrorCode first = plat::kOk;
  for (const auto& [path, names] : namesByFolder) {
    plat::Folder folder;
    plat::ErrorCode error = folder.Open(path);
    if (error == plat::kFileNotFound || error == plat::kPathNotFound) continue;
    if (error == plat::kOk) error = folder.DeleteLeftReplacements(names);
    if (first == plat::kOk) first = error;
  }
  return first;
}

}  // namespace unzip

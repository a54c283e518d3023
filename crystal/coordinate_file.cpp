// The checks a coordinate file passes before gemmi reads it.
#include "crystal/coordinate_file.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace quorbit::crystal::detail {

namespace {

// A compressed file's ending, or gzip's or bzip2's first bytes.
bool is_compressed(const std::string& path) {
  // The ending is tried first, without opening the file. Case counts: "m.pdb.GZ" matches no ending
  // and is left to the test of its first bytes.
  for (const char* ending : {".gz", ".bz2", ".Z", ".xz", ".zst"}) {
    const std::size_t n = std::strlen(ending);
    if (path.size() > n && path.compare(path.size() - n, n, ending) == 0) return true;
  }
  unsigned char head[3] = {};
  std::FILE* file = platform::open_file(path, "rb");
  // A file that cannot be opened counts as not compressed, so check_coordinate_file does not blame
  // compression for it.
  if (!file) return false;
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  // The count read is tested too, so a file of one or two bytes cannot pass for bzip2.
  return (got >= 2 && head[0] == 0x1F && head[1] == 0x8B) ||
         (got == 3 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h');
}

}  // namespace

Status check_coordinate_file(const std::string& path, const std::string& named) {
  // The kind is settled before is_compressed opens the file, because opening a pipe could wait for
  // ever.
  switch (platform::path_kind(path)) {
    case platform::PathKind::regular_file:
      break;
    case platform::PathKind::missing:
      return Status::failure(named + " cannot be found.");
    case platform::PathKind::folder:
      return Status::failure(named + " is a folder; give a PDB or mmCIF file.");
    case platform::PathKind::other:
      return Status::failure(named + " is a device or a pipe, not a file; give a PDB or mmCIF file.");
  }
  if (is_compressed(path))
    return Status::failure(named +
                           " is compressed, and only plain PDB and mmCIF files are read: uncompress it first (gunzip).");
  return Status::success();
}

}  // namespace quorbit::crystal::detail

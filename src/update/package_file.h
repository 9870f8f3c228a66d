// The downloaded update package: an anonymous file in memory, held open from the first byte of
// the download to the start of the installer.
//
// A file on disk could be changed between its signature check and its start by any process of
// this user: written through its path, or replaced by another file renamed onto the path.
// Keeping a descriptor open stops the swap but not the writes, and this user may always chmod
// the file back to writable. A memfd has no path at all, and once sealed nobody can write, grow
// or shrink it through any descriptor or mapping, so the bytes the check reads are the bytes
// that start. The price is memory: the package stays in (swappable) shared memory until the
// installer, which inherits it, ends.
#pragma once

#include "base/result.h"
#include "base/unique_fd.h"

namespace vyx::update {

class PackageFile {
 public:
  // An empty file, open for writing, closed on exec. Fails with "cannot create the package
  // file: " and the system's text.
  static Result<PackageFile> create();

  int fd() const { return fd_.get(); }

  // From here on the content is fixed for everyone. Fails with "cannot seal the package: ...".
  Status seal();
  // Read and execute for this user only. Fails with "cannot mark the package: ...".
  Status mark_executable();

 private:
  explicit PackageFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace vyx::update

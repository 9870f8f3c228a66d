// The downloaded update package, held open from the first byte of the download to the start of
// the installer.
//
// A file on disk could be changed between its signature check and its start by any process of
// this user: written through its path, or replaced by another file renamed onto the path.
// Keeping a descriptor open stops the swap but not the writes, and this user may always chmod
// the file back to writable. A memfd has no path at all, and once sealed nobody can write, grow
// or shrink it through any descriptor or mapping, so the bytes the check reads are the bytes
// that start. The price is memory: the package stays in (swappable) shared memory until the
// installer, which inherits it, ends.
//
// Some kernels refuse executable memfds (vm.memfd_noexec=2). There the package is an unnamed
// file (O_TMPFILE with O_EXCL: it never gets a name) in the program's 0700 data folder. It has
// no seals: before the check the writable descriptor is swapped for a read-only one of the same
// file, so no descriptor and no path writes it any more, and its mode leaves this user no write
// bit. What remains is this process's own /proc/<pid>/fd link, open to root and to a process
// the kernel lets inspect this one, which could chmod it and reopen it for writing.
#pragma once

#include <sys/mman.h>

#include <filesystem>

#include "base/result.h"
#include "base/unique_fd.h"

namespace vyx::update {

// memfd_create(2), or a stand-in that fails in tests.
using MemfdCreate = int (*)(const char* name, unsigned int flags);

class PackageFile {
 public:
  // An empty file, open for writing, closed on exec: a memfd, or where the kernel refuses
  // executable ones, an unnamed file in `fallback_dir` (created 0700 when missing). Fails with
  // "cannot create the package file: " and the system's text.
  static Result<PackageFile> create(const std::filesystem::path& fallback_dir,
                                    MemfdCreate memfd = &::memfd_create);

  int fd() const { return fd_.get(); }
  bool in_memory() const { return in_memory_; }

  // From here on the content is fixed: the memfd is sealed, the file's writable descriptor is
  // replaced by a read-only one. Fails with "cannot seal the package: ...".
  Status seal();
  // Read and execute for this user only (the file without write). Fails with "cannot mark the
  // package: ...".
  Status mark_executable();

 private:
  PackageFile(UniqueFd fd, bool in_memory) : fd_(std::move(fd)), in_memory_(in_memory) {}
  UniqueFd fd_;
  bool in_memory_ = true;
};

}  // namespace vyx::update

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
// no seals, and its one way in is this process's /proc/<pid>/fd link, which any process of this
// user could follow to open the file for writing, or to chmod it and then open it. So the
// process is made non-dumpable before the file exists and stays so while it is open: its /proc
// entries then belong to root, and only root can follow the link. Before the check the file's
// mode loses its write bit and the writable descriptor is swapped for a read-only one.
//
// That holds only where the kernel itself keeps the file's bytes. On FUSE the bytes come from a
// process (one of this user's can mount it on the data folder) and on a network file system
// from another machine; either can hand the check one content and the installer another. So
// the fallback takes the data folder only when it is no symbolic link and lies on a local file
// system of the kernel's own (is_local_file_system); anywhere else the update fails.
#pragma once

#include <sys/mman.h>
#include <sys/vfs.h>

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "base/unique_fd.h"
#include "update/undumpable.h"

namespace vyx::update {

// memfd_create(2), or a stand-in that fails in tests.
using MemfdCreate = int (*)(const char* name, unsigned int flags);
// fstatfs(2), or a stand-in that reports another file system in tests.
using FsStat = int (*)(int fd, struct statfs* out);

// The file systems whose content the kernel holds itself, on a local disk or in memory
// (statfs's f_type): ext2/3/4, XFS, Btrfs, F2FS, bcachefs, JFS, ReiserFS, ZFS, tmpfs. Not
// overlayfs, whose layers may be anything.
bool is_local_file_system(decltype(statfs::f_type) type);

class PackageFile {
 public:
  // An empty file, open for writing, closed on exec: a memfd, or where the kernel refuses
  // executable ones, an unnamed file in `fallback_dir` (created 0700 when missing; refused when
  // it is a symbolic link or not on a local file system), with the process non-dumpable until
  // it is closed. Fails with "cannot create the package file: " and the reason.
  static Result<PackageFile> create(const std::filesystem::path& fallback_dir,
                                    MemfdCreate memfd = &::memfd_create,
                                    FsStat fs_stat = &::fstatfs);

  PackageFile(PackageFile&&) noexcept = default;
  // The old file is closed before its hold goes.
  PackageFile& operator=(PackageFile&& other) noexcept {
    fd_ = std::move(other.fd_);
    hidden_ = std::move(other.hidden_);
    in_memory_ = other.in_memory_;
    return *this;
  }

  int fd() const { return fd_.get(); }
  bool in_memory() const { return in_memory_; }

  // From here on the content is fixed: the memfd is sealed; the file is made read-only for its
  // owner and its writable descriptor replaced by a read-only one. Fails with "cannot seal the
  // package: ...".
  Status seal();
  // Read and execute for this user only (the file without write). Fails with "cannot mark the
  // package: ...".
  Status mark_executable();

 private:
  PackageFile(UniqueFd fd, std::optional<UndumpableHold> hidden)
      : hidden_(std::move(hidden)), fd_(std::move(fd)), in_memory_(!hidden_) {}
  // Declared first: the process becomes dumpable again only after the file is closed.
  std::optional<UndumpableHold> hidden_;
  UniqueFd fd_;
  bool in_memory_ = true;
};

}  // namespace vyx::update

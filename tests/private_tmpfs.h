// A small tmpfs for the full-disk tests, mounted in a mount namespace of
// the calling process's own (a child made by run_in_child), so nothing
// outside it sees the mount and it goes with the process.
#pragma once
#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

// What a child returns when mounting is not permitted here; the test then
// skips.
inline constexpr int kMountNotPermitted = 77;

// Mounts a tmpfs of `size` (a mount option such as "size=64k") over `dir`;
// false where this process may not make its own mount namespace or mount.
inline bool mount_private_tmpfs(const std::filesystem::path& dir, const char* size) {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("ombrel-full", dir.c_str(), "tmpfs", 0, size) == 0;
}

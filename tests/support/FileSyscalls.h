#pragma once

#include <string>
#include <vector>

// Replaces the C library's file-changing calls in the program that links this
// file (SQLite's included: a shared library's calls bind to the program's own
// definitions), so that a test can watch them, fail them or die at one of them.
namespace CodecPolicyTest::FileSyscalls {

// Events from here on: "sync PATH" for fsync and fdatasync, "unlink PATH",
// "link PATH" for a new name made for a file. Not synchronised: one thread.
void StartRecording();
std::vector<std::string> StopRecording();

// The process kills itself with SIGKILL just before its step-th call that
// changes a file from now on (write, pwrite64, fsync, fdatasync, ftruncate64,
// unlink, link, linkat, rename); 0 never.
void KillBeforeStep(long step);

// The process raises signal, once, just before the first call from now on
// whose event starts with prefix, recorded or not: the events above, and
// "overwrite PATH" for a write into a regular file before its end (a muxer
// going back to its header). An empty prefix stops it.
void RaiseBefore(const std::string& prefix, int signal);

// From now on, syncs of the file or folder at path fail with EIO, as on a
// failing disk; an empty path stops it.
void FailSyncsOf(const std::string& path);

// While on, writes to regular files fail with ENOSPC, as on a full disk.
void FailWritesAsDiskFull(bool on);

} // namespace CodecPolicyTest::FileSyscalls

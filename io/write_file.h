// The one writer of whole files, for every output of the batch tool and the window.
//
// A path that names one of the process's own descriptors (/dev/stdout, /proc/self/fd/N,
// /dev/fd/N, a link to one of them, or the file, pipe or FIFO standard output or standard error
// is open on) is written through that descriptor, where it stands: standard output redirected
// to a file with >> is appended to, never replaced. Any other path that exists and is not a
// regular file (a FIFO, a terminal, /dev/null, /dev/full) is written directly, in order, with
// every write and the close checked. A regular file is replaced atomically: the new contents go
// to a temporary in the same folder that is renamed over the file only when all of it is on the
// disk, so the file holds either its old contents or all of the new. A symlink is followed to
// its target, which is replaced and keeps its mode, owner and user.* extended attributes; the
// link stays. A file its user may not write is refused, also for root when no one may write
// it, and so is one that cannot be replaced (append-only or immutable, in such a folder, or
// another's file in a sticky folder).
//
// The temporary is an unnamed file (O_TMPFILE) that gets a name only just before the rename,
// where the file system allows it, else a named one. Named temporaries are
// ".zorvane-PID-N.tmp", short whatever the target's name; a later write into the folder removes
// those whose process has ended (killed part-way).
//
// Paths are bytes and go to the file system as they are.
#pragma once

#include <string>
#include <string_view>

#include "io/result.h"

namespace zorvane {

/// Before any work: whether `path` can be written, as WriteFile would write it. Refuses an
/// empty name, a folder, a file that may not be written or replaced, a folder in which no file
/// can be made and a full file system, with the system's reason.
Result<> CheckWritable(const std::string& path);

/// Writes `bytes` as the whole contents of `path`; on failure the reason, with an existing
/// regular file left as it was.
Result<> WriteFile(const std::string& path, std::string_view bytes);

/// Whether writing `a` and writing `b` would write the same file: the same existing file
/// (through a symlink or a second hard link too), or the same new name ("x", "./x", a symlink
/// that points to "x"). Character devices never count: nothing written to one is replaced by
/// the next write.
bool SameFile(const std::string& a, const std::string& b);

/// The descriptor of this process that a write of `path` writes (see above), or -1.
int OwnDescriptor(const std::string& path);

/// Makes a write past the file size limit fail with "File too large" instead of ending the
/// process (SIGXFSZ ignored). Programs call it once at start.
void IgnoreFileSizeSignal();

} // namespace zorvane

// Files synced to the disk on a thread of their own, so that a save does not wait for the disk.
//
// A row of a document writes its record, its indexes and three stock records: all of it is in the system
// (every other program and workstation reads it) the moment the save returns. Asking the disk to keep it
// through a power cut costs one disk flush per file, several times what the writes cost; the flusher does it
// a moment later (it gathers for 20 milliseconds), for every file handed over since its last round at once,
// while the user goes on. A power cut can then lose the last fraction of a second of saves, as a database's
// log synced only at its checkpoints would; a program that crashes or is killed loses nothing, the system
// holds what it wrote.
//
// A file is handed over by name: the flusher opens it on its own, for writing (its own open file, so that no
// lock of the table's handle outlives the handle; for writing, because a network share's server flushes only a
// handle that may write), syncs it and closes it. The program's exit waits for what is pending.
#pragma once

#include <string>

#include "xbase/status.h"

namespace fondaco::xbase::flusher {

// Has `path` synced by the flusher. False when the flusher cannot take it (it is stopping at the program's
// exit, or its thread could not start): the caller syncs the file itself.
bool hand(const std::string& path);

// Has the open file `fd` synced and then closed by the flusher, which owns it from now on; `path` names it
// in a failure. False when the flusher cannot take it: the caller still owns `fd`.
bool handDescriptor(int fd, const std::string& path);

// Waits until every file handed over so far is on the disk.
void drain();

// The first failure since the last call (a file the disk refused to sync; a file removed in the meantime is
// no failure), empty when there was none. Never waits.
std::string takeFailure();

}  // namespace fondaco::xbase::flusher

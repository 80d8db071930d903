#pragma once
// Flushing to the disk beyond one written file: a folder's entries (after
// renames in it), or everything pending on a file system at once.
namespace ondrix::platform {

// Flushes the entries of the folder `dir` (a handle of any kind, O_PATH
// too): renames and new names in it then survive a crash. 0 or an errno value.
int sync_folder_entries(int dir);

// Flushes every pending write of the file system holding the folder `dir`
// (a handle of any kind), including other programs' writes. 0 or an errno value.
int sync_file_system(int dir);

}  // namespace ondrix::platform

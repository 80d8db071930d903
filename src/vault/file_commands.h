#pragma once
// The commands with which the page reads, writes, lists, creates, renames,
// copies, imports and deletes the files of the open vault. Each holds the
// vault lock for its whole run and only changes the disk: the watcher brings
// the indexes and the page up to date.
//
// Every page-supplied path goes through resolve_in_vault and then through
// real_location_in_vault: a path that reaches outside the vault through a
// symbolic link is refused like ".." ("非法路径：" + the argument). Links that
// stay inside the vault work as ordinary entries; rename and delete act on a
// link itself, never on its target. Notes are read and written beneath a
// handle on the root (see rooted_files.h), so a folder swapped for a link
// meanwhile cannot carry them out; a note over 64 MiB is not read
// ("文件过大：" + its size), and one the user may not write is not replaced.
#include "app/app_state.h"
#include "app/args.h"
#include "util/json.h"

namespace ondrix::vault {

Json read_text_file_command(AppContext& app, const Args& args);
Json write_text_file_command(AppContext& app, const Args& args);
Json list_dir_command(AppContext& app, const Args& args);
Json create_folder_command(AppContext& app, const Args& args);
Json create_note_command(AppContext& app, const Args& args);
Json rename_path_command(AppContext& app, const Args& args);
Json delete_path_command(AppContext& app, const Args& args);
Json delete_files_command(AppContext& app, const Args& args);
Json duplicate_file_command(AppContext& app, const Args& args);
Json import_files_command(AppContext& app, const Args& args);
Json save_image_command(AppContext& app, const Args& args);
Json list_all_files_with_mtime_command(AppContext& app, const Args& args);
Json path_exists_command(AppContext& app, const Args& args);

}  // namespace ondrix::vault

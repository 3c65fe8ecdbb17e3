#include "list/check_backup.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/child_process.h"
#include "platform/io_error.h"
#include "platform/private_directory.h"
#include "platform/program_output.h"
#include "platform/read_only_file.h"
#include "platform/run_end.h"
#include "platform/termination_signals.h"

namespace {

ReadOnlyFile backup_directory;
char unpacked[kPrivateDirectoryRoom];  // empty while nothing is unpacked

void RemoveUnpacked() {
  if (unpacked[0] == '\0') return;
  RemoveDirectoryTree(unpacked);
  unpacked[0] = '\0';
}

[[noreturn]] void Unreadable(const char* backup, std::string_view why) {
  OutputLine line;
  AppendVisible(line, std::string_view(backup));
  Append(line, ": ");
  Append(line, why);
  WriteToErrors(line);
  EndRun(kBackupUnreadable);
}

[[noreturn]] void UnreadableFor(const char* backup, IoError error) {
  OutputLine why;
  Append(why, IoErrorMeaning(error));
  Append(why, " (error ");
  AppendNumber(why, error);
  Append(why, ")");
  Unreadable(backup, {why.text, why.length});
}

// Unpacks the archive into a fresh private directory, which becomes the backup.
void Unpack(const char* archive) {
  if (const IoError error = MakePrivateDirectory(unpacked); error != kIoNone) {
    unpacked[0] = '\0';
    UnreadableFor("a directory to unpack into", error);
  }
  std::atexit(RemoveUnpacked);
  // "./" before a relative name, so that "-" or "host:file" stays a file of that name.
  char archive_name[kPrivateDirectoryRoom + 2];
  std::snprintf(archive_name, sizeof archive_name, "%s%s", archive[0] == '/' ? "" : "./", archive);
  // /a/b.sql lands in the private directory as a/b.sql: the leading '/' is taken off by the
  // transform, which tar then has no need to warn about, and without -P tar would take it off
  // anyway and refuses names that climb out with "..". Symbolic links keep their targets.
  const char* const argv[] = {
      "tar", "-xzf",   archive_name, "--force-local", "--no-same-owner", "--transform=s,^/*,,S",
      "-C",  unpacked, nullptr};
  const ChildEnd end = RunToItsEnd(argv);
  if (end.our_signal != 0) {
    RemoveUnpacked();
    EndBySignal(end.our_signal);
  }
  if (end.start_error != kIoNone) {
    OutputLine why;
    Append(why, "tar cannot be started: ");
    Append(why, IoErrorMeaning(end.start_error));
    Unreadable(archive, {why.text, why.length});
  }
  if (end.exit_status != 0) {
    OutputLine why;
    Append(why, "tar cannot unpack it (");
    if (end.exit_status >= 0) {
      Append(why, "status ");
      AppendNumber(why, end.exit_status);
    } else {
      Append(why, "signal ");
      AppendNumber(why, end.child_signal);
    }
    Append(why, ")");
    Unreadable(archive, {why.text, why.length});
  }
  if (const IoError error = OpenToRead(kFromWorkingDirectory, unpacked, true, backup_directory);
      error != kIoNone) {
    UnreadableFor(unpacked, error);
  }
}

}  // namespace

void OpenBackup(const char* backup) {
  HoldTerminatingSignals();
  // A reader of the check that goes away (| head) ends it through a failed write, which
  // removes the unpacked copy, rather than by SIGPIPE, which would leave it behind.
  HoldBrokenPipe();
  ReadOnlyFile named;
  if (const IoError error = OpenToRead(kFromWorkingDirectory, backup, false, named);
      error != kIoNone) {
    UnreadableFor(backup, error);
  }
  if (named.directory) {
    backup_directory = named;
    return;
  }
  CloseReadOnly(named);
  if (!named.regular) Unreadable(backup, "neither a directory nor an archive");
  Unpack(backup);
}

SavedCopy OpenSavedCopy(const char* path) {
  SavedCopy copy;
  while (*path == '/') ++path;  // as tar stores it
  ReadOnlyFile file;
  const IoError error = OpenToRead(backup_directory.descriptor, path, false, file);
  if (error != kIoNone) {
    if (!file.missing) copy.error = error;
    return copy;
  }
  if (!file.regular) {
    CloseReadOnly(file);
    return copy;
  }
  copy.descriptor = file.descriptor;
  copy.size = file.size;
  return copy;
}

void CloseSavedCopy(SavedCopy& copy) {
  ReadOnlyFile file;
  file.descriptor = copy.descriptor;
  CloseReadOnly(file);
  copy.descriptor = -1;
}

void EndIfInterrupted() {
  const int signal_number = TakeHeldTerminatingSignal();
  if (signal_number == 0) return;
  RemoveUnpacked();
  EndBySignal(signal_number);
}

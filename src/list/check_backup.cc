#include "list/check_backup.h"

#include <cstdio>
#include <string_view>

#include "platform/child_process.h"
#include "platform/open_beneath.h"
#include "platform/private_directory.h"
#include "platform/program_output.h"
#include "platform/read_only_file.h"
#include "platform/run_end.h"
#include "platform/termination_signals.h"

namespace {

ReadOnlyFile backup_directory;
const char* backup_name = "";  // as given, for messages
int failure_status = kBackupUnreadable;
char unpacked[kPrivateDirectoryRoom];  // empty while nothing is unpacked

void RemoveUnpacked() { RemovePrivateDirectory(unpacked); }

void AppendError(OutputLine& line, IoError error) {
  Append(line, IoErrorMeaning(error));
  Append(line, " (error ");
  AppendNumber(line, error);
  Append(line, ")");
}

// "BACKUP: [MEMBER: ]WHY", and the end.
[[noreturn]] void Refuse(const char* member, std::string_view why) {
  OutputLine line;
  AppendVisible(line, std::string_view(backup_name));
  Append(line, ": ");
  if (member != nullptr) {
    AppendVisible(line, std::string_view(member));
    Append(line, ": ");
  }
  Append(line, why);
  WriteToErrors(line);
  EndRun(failure_status);
}

[[noreturn]] void Unreadable(std::string_view why) { Refuse(nullptr, why); }

[[noreturn]] void UnreadableFor(const char* member, IoError error) {
  OutputLine why;
  if (member != nullptr) Append(why, "cannot be read: ");
  AppendError(why, error);
  Refuse(member, {why.text, why.length});
}

// Unpacks the archive (`name` for tar, "-" for its standard input `input`) into a fresh private
// directory, which becomes the backup.
void Unpack(const char* name, int input) {
  if (const IoError error = MakePrivateDirectory(unpacked); error != kIoNone) {
    unpacked[0] = '\0';
    OutputLine why;
    Append(why, "no directory to unpack into: ");
    AppendError(why, error);
    Unreadable({why.text, why.length});
  }
  CleanUpAtEveryEnd(RemoveUnpacked);
  // /a/b.sql lands in the private directory as a/b.sql: the leading '/' is taken off by the
  // transform, which tar then has no need to warn about, and without -P tar would take it off
  // anyway and refuses names that climb out with "..". Symbolic links keep their targets.
  const char* const argv[] = {
      "tar", "-xzf",   name,   "--force-local", "--no-same-owner", "--transform=s,^/*,,S",
      "-C",  unpacked, nullptr};
  ChildStreams streams;
  streams.input = input;
  const ChildEnd end = RunToItsEnd(argv, streams);
  if (end.our_signal != 0) EndBySignal(end.our_signal);
  if (end.start_error != kIoNone) {
    OutputLine why;
    Append(why, "tar cannot be started: ");
    Append(why, IoErrorMeaning(end.start_error));
    Unreadable({why.text, why.length});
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
    AppendChildSaid(why, end);
    Unreadable({why.text, why.length});
  }
  if (const IoError error = OpenToRead(kFromWorkingDirectory, unpacked, true, backup_directory);
      error != kIoNone) {
    OutputLine why;
    Append(why, "the unpacked copy cannot be read: ");
    AppendError(why, error);
    Unreadable({why.text, why.length});
  }
}

}  // namespace

void OpenBackup(const char* backup) {
  backup_name = backup;
  HoldEndingSignals();
  // A reader of the check that goes away (| head) ends it through a failed write, which
  // removes the unpacked copy, rather than by SIGPIPE, which would leave it behind.
  HoldBrokenPipe();
  ReadOnlyFile named;
  if (const IoError error = OpenToRead(kFromWorkingDirectory, backup, false, named);
      error != kIoNone) {
    UnreadableFor(nullptr, error);
  }
  if (named.directory) {
    backup_directory = named;
    return;
  }
  CloseReadOnly(named);
  if (!named.regular) Unreadable("neither a directory nor an archive");
  // "./" before a relative name, so that "-" or "host:file" stays a file of that name.
  char archive_name[kPrivateDirectoryRoom + 2];
  std::snprintf(archive_name, sizeof archive_name, "%s%s", backup[0] == '/' ? "" : "./", backup);
  Unpack(archive_name, kOwnStream);
}

void RefuseTheBbsDirectoryAsBackup() {
  if (unpacked[0] != '\0') return;  // an archive's private copy is never the BBS
  ReadOnlyFile here;
  if (OpenToRead(kFromWorkingDirectory, ".", false, here) != kIoNone) return;
  const bool same = SameFile(backup_directory.descriptor, here.descriptor);
  CloseReadOnly(here);
  if (same) {
    Unreadable("the BBS directory itself, not a backup of it: give the archive that "
               "tolvanex-list --backup made, or a directory it was unpacked into");
  }
}

void OpenWrittenArchive(int archive, const char* name, int status) {
  backup_name = name;
  failure_status = status;
  Unpack("-", archive);
  ReadOnlyFile read;
  read.descriptor = archive;
  CloseReadOnly(read);
}

SavedCopy OpenSavedCopy(const char* path, int live) {
  SavedCopy copy;
  while (*path == '/') ++path;  // as tar stores it
  const BeneathFile file = OpenBeneath(backup_directory.descriptor, path);
  switch (file.refusal) {
    case BeneathRefusal::kNone: break;
    case BeneathRefusal::kNotThere: return copy;
    case BeneathRefusal::kThroughLink:
      Refuse(path, "reached through a symbolic link, which a backup is never read through");
    case BeneathRefusal::kOutside: Refuse(path, "its path leads out of the backup");
    case BeneathRefusal::kParentPart:
      Refuse(path, "a \"..\" in its path, which a backup is never read through");
    case BeneathRefusal::kNotRegular: Refuse(path, "not a regular file");
  }
  if (file.error != kIoNone) UnreadableFor(path, file.error);
  if (SameFile(file.descriptor, live)) {
    ReadOnlyFile same;
    same.descriptor = file.descriptor;
    CloseReadOnly(same);
    Refuse(path, "the live file itself, not a copy of it");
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

void SavedCopyUnreadable(const char* path, IoError error) {
  while (*path == '/') ++path;
  UnreadableFor(path, error);
}

void EndIfInterrupted() {
  const int signal_number = TakeHeldEndingSignal();
  if (signal_number != 0) EndBySignal(signal_number);
}

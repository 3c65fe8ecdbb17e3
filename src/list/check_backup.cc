#include "list/check_backup.h"

#include <cstdio>
#include <string_view>

#include "list/backup_members.h"
#include "list/backup_words.h"
#include "platform/child_process.h"
#include "platform/open_beneath.h"
#include "platform/private_directory.h"
#include "platform/program_output.h"
#include "platform/read_only_file.h"
#include "platform/run_end.h"
#include "platform/scratch_file.h"
#include "platform/termination_signals.h"

namespace {

// Which backup a message is about, and the status a refusal of it ends with: given by the
// caller that opens it, and passed along to every refusal.
struct BackupSource {
  const char* name = "";  // as given
  int failure_status = kBackupUnreadable;
};

// The one backup open: set as a whole when it is opened, and let go by CloseBackup.
struct OpenedBackup {
  BackupSource source;
  ReadOnlyFile root;
  MemberTable members;
  char work[kPrivateDirectoryRoom] = {};      // the member list, the uncompressed archive
  char unpacked[kPrivateDirectoryRoom] = {};  // the unpacked copy; empty while there is none
  bool directory_unlisted = false;            // a backup directory whose members are not listed yet
};
OpenedBackup opened;

void RemoveWork() {
  CloseMemberTable(opened.members);
  RemovePrivateDirectory(opened.work);
}

void RemoveUnpacked() { RemovePrivateDirectory(opened.unpacked); }

// "BACKUP: [MEMBER: ]WHY", and the end.
[[noreturn]] void Refuse(const BackupSource& source, const char* member, std::string_view why) {
  OutputLine line;
  AppendVisible(line, std::string_view(source.name));
  Append(line, ": ");
  if (member != nullptr && member[0] != '\0') {
    AppendVisible(line, std::string_view(member));
    Append(line, ": ");
  }
  Append(line, why);
  WriteToErrors(line);
  EndRun(source.failure_status);
}

[[noreturn]] void Unreadable(const BackupSource& source, std::string_view why) {
  Refuse(source, nullptr, why);
}

[[noreturn]] void UnreadableFor(const BackupSource& source, const char* member, IoError error) {
  OutputLine why;
  if (member != nullptr) Append(why, "cannot be read: ");
  AppendIoError(why, error);
  Refuse(source, member, {why.text, why.length});
}

[[noreturn]] void UnreadableDoing(const BackupSource& source, std::string_view doing,
                                  IoError error) {
  OutputLine why;
  Append(why, doing);
  AppendIoError(why, error);
  Unreadable(source, {why.text, why.length});
}

[[noreturn]] void RefuseMembers(const BackupSource& source, const MemberRefusal& refusal) {
  OutputLine why;
  Append(why, refusal.why);
  if (refusal.detail[0] != '\0') {
    Append(why, " (");
    AppendVisible(why, std::string_view(refusal.detail));
    Append(why, ")");
  }
  if (refusal.error != kIoNone) {
    Append(why, ": ");
    AppendIoError(why, refusal.error);
  }
  Refuse(source, refusal.member, {why.text, why.length});
}

void MakeWork(const BackupSource& source, char (&directory)[kPrivateDirectoryRoom],
              void (*remove)()) {
  if (const IoError error = MakePrivateDirectory(directory); error != kIoNone) {
    directory[0] = '\0';
    UnreadableDoing(source, "no private directory to read it in: ", error);
  }
  CleanUpAtEveryEnd(remove);
}

// A child (gzip, tar) run to its end, refused in the words of `doing` unless it ends well.
void RunChild(const BackupSource& source, const char* const argv[], ChildStreams streams,
              const char* doing) {
  const ChildEnd end = RunToItsEnd(argv, streams);
  if (end.our_signal != 0) EndBySignal(end.our_signal);
  if (end.start_error != kIoNone) {
    OutputLine why;
    Append(why, argv[0]);
    Append(why, " cannot be started: ");
    Append(why, IoErrorMeaning(end.start_error));
    Unreadable(source, {why.text, why.length});
  }
  if (end.exit_status == 0) return;
  OutputLine why;
  Append(why, argv[0]);
  Append(why, " cannot ");
  Append(why, doing);
  Append(why, " it (");
  AppendChildEnd(why, end);
  Append(why, ")");
  AppendChildSaid(why, end);
  Unreadable(source, {why.text, why.length});
}

// The archive open as `archive` uncompressed into the private directory, its member list read
// there, and then that uncompressed copy, the one whose records were read, unpacked into
// another private directory, which becomes the backup.
void ReadAndUnpack(const BackupSource& source, int archive) {
  MakeWork(source, opened.work, RemoveWork);
  char tar_path[kPrivateDirectoryRoom + 16];
  std::snprintf(tar_path, sizeof tar_path, "%s/archive.tar", opened.work);
  ScratchFile tar;
  if (const IoError error = CreateScratch(tar_path, tar); error != kIoNone) {
    UnreadableDoing(source, "no room to uncompress it: ", error);
  }
  const char* const gzip[] = {"gzip", "-dc", nullptr};
  ChildStreams streams;
  streams.input = archive;
  streams.output = tar.descriptor;
  RunChild(source, gzip, streams, "uncompress");
  MemberRefusal refusal;
  if (!MakeMemberTable(opened.work, opened.members, refusal) ||
      !ReadArchiveMembers(tar, opened.members, refusal)) {
    CloseScratch(tar);
    RefuseMembers(source, refusal);
  }
  CloseScratch(tar);
  MakeWork(source, opened.unpacked, RemoveUnpacked);
  // /a/b.sql lands in the private directory as a/b.sql: the leading '/' is taken off by the
  // transform, which tar then has no need to warn about.
  const char* const argv[] = {
      "tar", "-xf",           tar_path, "--force-local", "--no-same-owner", "--transform=s,^/*,,S",
      "-C",  opened.unpacked, nullptr};
  RunChild(source, argv, {}, "unpack");
  if (const IoError error = OpenToRead(kFromWorkingDirectory, opened.unpacked, true, opened.root);
      error != kIoNone) {
    UnreadableDoing(source, "the unpacked copy cannot be read: ", error);
  }
}

// A backup directory's members, listed into the member table.
void ListDirectoryMembers() {
  if (!opened.directory_unlisted) return;
  opened.directory_unlisted = false;
  MakeWork(opened.source, opened.work, RemoveWork);
  MemberRefusal refusal;
  if (!MakeMemberTable(opened.work, opened.members, refusal) ||
      !ReadDirectoryMembers(opened.root.descriptor, opened.members, refusal)) {
    RefuseMembers(opened.source, refusal);
  }
}

[[noreturn]] void MemberListUnreadable(IoError error) {
  UnreadableDoing(opened.source, "the member list cannot be read back: ", error);
}

// Outside the stack: a path is large. Not a static in the function either, whose guard would
// tie the program to the C++ run-time library.
Member visited_member;

void VisitMembers(bool only_not_compared,
                  void (*visit)(void* context, const char* path, std::int64_t size),
                  void* context) {
  // A visit may look members up meanwhile.
  Member& member = visited_member;
  ListDirectoryMembers();
  for (std::int64_t number = 0; number < opened.members.count; ++number) {
    IoError error = kIoNone;
    if (!ReadMember(opened.members, number, member, error)) MemberListUnreadable(error);
    if (only_not_compared && member.compared) continue;
    visit(context, member.path, member.size);
  }
}

}  // namespace

void OpenBackup(const char* backup) {
  opened.source.name = backup;
  opened.source.failure_status = kBackupUnreadable;
  const BackupSource& source = opened.source;
  HoldEndingSignals();
  // A reader of the check that goes away (| head) ends it through a failed write, which
  // removes the unpacked copy, rather than by SIGPIPE, which would leave it behind.
  HoldBrokenPipe();
  ReadOnlyFile named;
  if (const IoError error = OpenToRead(kFromWorkingDirectory, backup, false, named);
      error != kIoNone) {
    UnreadableFor(source, nullptr, error);
  }
  if (named.directory) {
    // Its members are listed at their first use, once the BBS directory is known not to be
    // the backup: a listing of the live BBS would be no member list at all.
    opened.root = named;
    opened.directory_unlisted = true;
    return;
  }
  if (!named.regular) {
    CloseReadOnly(named);
    Unreadable(source, "neither a directory nor an archive");
  }
  ReadAndUnpack(source, named.descriptor);
  CloseReadOnly(named);
}

void RefuseTheBbsDirectoryAsBackup() {
  if (opened.unpacked[0] != '\0') return;  // an archive's private copy is never the BBS
  ReadOnlyFile here;
  if (OpenToRead(kFromWorkingDirectory, ".", false, here) != kIoNone) return;
  const bool same = SameFile(opened.root.descriptor, here.descriptor);
  CloseReadOnly(here);
  if (same) {
    Unreadable(opened.source,
               "the BBS directory itself, not a backup of it: give the archive that "
               "tolvanex-list --backup made, or a directory it was unpacked into");
  }
}

void OpenWrittenArchive(int archive, const char* name, int failure_status) {
  opened.source.name = name;
  opened.source.failure_status = failure_status;
  ReadAndUnpack(opened.source, archive);
  ReadOnlyFile read;
  read.descriptor = archive;
  CloseReadOnly(read);
}

void ForEachBackupMember(void (*visit)(void* context, const char* path, std::int64_t size),
                         void* context) {
  VisitMembers(false, visit, context);
}

void ForEachMemberNotCompared(void (*visit)(void* context, const char* path, std::int64_t size),
                              void* context) {
  VisitMembers(true, visit, context);
}

std::int64_t BackupMemberNumber(const char* path) {
  ListDirectoryMembers();
  IoError error = kIoNone;
  const std::int64_t number = FindMember(opened.members, path, error);
  if (error != kIoNone) MemberListUnreadable(error);
  return number;
}

void NoteMemberCompared(std::int64_t number) {
  if (const IoError error = MarkCompared(opened.members, number); error != kIoNone) {
    UnreadableDoing(opened.source, "the member list cannot be kept: ", error);
  }
}

void CloseBackup() {
  CloseReadOnly(opened.root);
  RemoveUnpacked();
  RemoveWork();
  opened.directory_unlisted = false;
  opened.source = {};
}

SavedCopy OpenSavedCopy(const char* path, int live) {
  SavedCopy copy;
  const BackupSource& source = opened.source;
  const bool member = BackupMemberNumber(path) >= 0;
  while (*path == '/') ++path;  // as tar stores it
  if (!member) return copy;
  const BeneathFile file = OpenBeneath(opened.root.descriptor, path);
  switch (file.refusal) {
    case BeneathRefusal::kNone: break;
    case BeneathRefusal::kNotThere:
      Refuse(source, path, "listed in the backup, but no copy of it was unpacked");
    case BeneathRefusal::kThroughLink:
      Refuse(source, path, "reached through a symbolic link, which a backup is never read through");
    case BeneathRefusal::kOutside: Refuse(source, path, "its path leads out of the backup");
    case BeneathRefusal::kParentPart:
      Refuse(source, path, "a \"..\" in its path, which a backup is never read through");
    case BeneathRefusal::kNotRegular: Refuse(source, path, "not a regular file");
  }
  if (file.error != kIoNone) UnreadableFor(source, path, file.error);
  if (live >= 0 && SameFile(file.descriptor, live)) {
    ReadOnlyFile same;
    same.descriptor = file.descriptor;
    CloseReadOnly(same);
    Refuse(source, path, "the live file itself, not a copy of it");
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
  UnreadableFor(opened.source, path, error);
}

void EndIfInterrupted() {
  const int signal_number = TakeHeldEndingSignal();
  if (signal_number != 0) EndBySignal(signal_number);
}

/*
 * Builds the words for a stop that comes before the walk, out of the name, the error and the
 * refusal or lock result. The two open failures each try remedies in turn (file rights, a name
 * differing in case, then where the file belongs), with an empty remedy as the sign to try the
 * next, and meet in ExplainUnopenable, which adds the cause. The lock stop uses the same
 * ExplainStopBeforeTheWalk, while the directory stop composes its own lines and hands them to
 * WriteStopWords.
 */
#include "lastread/opening_stop_words.h"

#include <string_view>

#include "bbsdata/bbs_directory.h"
#include "lastread/stop_words_shape.h"
#include "platform/case_variant.h"

namespace {

// Why an open of a BBS file failed.
void AppendOpenCause(OutputLine& text, IoError error, OpenRefusal refusal) {
  // These two refusals have words of their own and return before `error` or the last failure cause
  // is looked at; every other refusal goes on to the cause below.
  switch (refusal) {
    case OpenRefusal::kNotRegular:
      // Refused before any open, whatever number the refusal was given.
      Append(text,
             "not a regular file (a directory, device, pipe or socket), which is never opened");
      return;
    case OpenRefusal::kNulInName:
      Append(text, "its name holds a NUL byte, which no file name can hold");
      return;
    default: break;
  }
  const FailureCause cause = LastFailureCause();
  AppendCause(text, error,
              cause == FailureCause::kNoPermission ? "not readable and writable by this user"
                                                   : FailureCauseWords(cause));
}

// The remedy for a BBS file that may not be opened for reading and writing; nothing for
// another failure.
void AppendRemedyOfRights(OutputLine& remedy, OpenRefusal refusal) {
  // `remedy` stays empty unless the refusal is kNotOurs and the cause is one of the two about
  // rights; the callers read that length of 0 as leave to try another remedy.
  const FailureCause cause = LastFailureCause();
  if (refusal != OpenRefusal::kNotOurs ||
      (cause != FailureCause::kNoPermission && cause != FailureCause::kNotPermitted)) {
    return;
  }
  Append(remedy, "The BBS files are opened for reading and writing, as the BBS opens them: run ");
  AppendRunCommand(remedy);
  Append(remedy, " as the user that owns them, or let this user read and write this one, and run ");
  AppendRunCommand(remedy);
  Append(remedy, " once more.");
}

// "There is NAME, ..." when a file whose name differs only in case stands where `name` is
// missing, as files copied over from a DOS system are named.
bool AppendCaseVariant(OutputLine& remedy, const CountedString& name) {
  CountedString variant;
  // Returns before anything is appended, so a search without a match leaves `remedy` empty for the
  // caller's next choice. With TARVIX.DAT found for tarvix.dat, the words ask to rename the first
  // to the second.
  if (!FindCaseVariant(name, variant)) return false;
  Append(remedy, "There is ");
  AppendVisible(remedy, variant);
  Append(remedy, ", whose name differs only in case, which the system tells apart: rename it ");
  AppendVisible(remedy, name);
  Append(remedy, ", and run ");
  AppendRunCommand(remedy);
  Append(remedy, " once more.");
  return true;
}

void ExplainUnopenable(const CountedString& name, IoError error, OpenRefusal refusal,
                       const OutputLine& remedy) {
  OutputLine cause;
  AppendOpenCause(cause, error, refusal);
  // The views point into `cause` and the caller's `remedy`, which both outlive this call. An empty
  // remedy gives way to kMendAndRun.
  ExplainStopBeforeTheWalk(
      name, {cause.text, cause.length},
      remedy.length != 0 ? std::string_view{remedy.text, remedy.length} : kMendAndRun, false);
}

}  // namespace

void ExplainUnopenableConfiguration(const CountedString& name, IoError error, OpenRefusal refusal) {
  OutputLine remedy;
  AppendRemedyOfRights(remedy, refusal);
  // AppendCaseVariant both tests and writes: when it finds a variant it has already filled
  // `remedy`, and the directory advice is skipped. It must stay last, so that no search is made
  // once a remedy of rights stands or the error is another one.
  if (remedy.length == 0 && refusal == OpenRefusal::kNotThere && error == 2 &&
      !AppendCaseVariant(remedy, name)) {
    Append(remedy, "Run ");
    AppendRunCommand(remedy);
    Append(remedy, " in the directory that holds tarvix.dat, or name that directory: ");
    AppendRunCommand(remedy);
    Append(remedy, " BBS-DIR.");
  }
  ExplainUnopenable(name, error, refusal, remedy);
}

void ExplainUnopenableBaseList(const CountedString& name, const CountedString& data_path,
                               IoError error, OpenRefusal refusal) {
  OutputLine remedy;
  AppendRemedyOfRights(remedy, refusal);
  const bool misnamed = refusal == OpenRefusal::kNotThere || refusal == OpenRefusal::kNulInName;
  // Only error 2 starts the search for a variant. A NUL in the name, or a missing file with
  // another error, goes straight to the DataPath advice, since the name was built from that path.
  if (remedy.length == 0 && misnamed && !(error == 2 && AppendCaseVariant(remedy, name))) {
    Append(remedy, "The base list's name is the DataPath of tarvix.dat, \"");
    AppendVisible(remedy, data_path);
    Append(remedy,
           "\", followed by mbases.dat: mend that DataPath (it ends with its own /) or put the "
           "base list there, and run ");
    AppendRunCommand(remedy);
    Append(remedy, " once more.");
  }
  ExplainUnopenable(name, error, refusal, remedy);
}

void ExplainBaseListLockStop(const CountedString& name, FileLock lock) {
  // A held lock changes three things together: the holder is added to the cause, the third
  // argument tells who may hold the lock instead of giving a remedy, and the last flag is true.
  const bool held = lock == FileLock::kHeld;
  OutputLine cause;
  Append(cause, LockMeaning(lock));
  if (held) Append(cause, kHeldBy);
  ExplainStopBeforeTheWalk(name, {cause.text, cause.length},
                           held ? "Another run may be repairing this BBS, or tolvanex-list or the "
                                  "BBS reads its base list"
                                : kMendAndRun,
                           held);
}

// `directory` must be a terminated string, not null, because a string_view is made from it. The
// cause comes as an argument here, where the open failures ask LastFailureCause() for it.
void ExplainUnenterableBbsDirectory(const char* directory, IoError error, FailureCause cause) {
  OutputLine text;
  StartLine(text);
  Append(text, "The run stopped on BBS-DIR ");
  AppendFileName(text, std::string_view(directory));
  Append(text, ": ");
  AppendCause(text, error, UnenterableDirectoryWords(error, cause));
  Append(text, ".\n");
  WholeLine(text, kNothingChanged);
  StartLine(text);
  if (cause == FailureCause::kNoPermission) {
    Append(text, "Run ");
    AppendRunCommand(text);
    Append(text, " as the user that owns the BBS files, or let this user enter the directory.");
  } else {
    Append(text, "Name the directory that holds tarvix.dat: ");
    AppendRunCommand(text);
    Append(text, " BBS-DIR, or run ");
    AppendRunCommand(text);
    Append(text, " in it.");
  }
  Append(text, "\n");
  WriteStopWords(text);
}

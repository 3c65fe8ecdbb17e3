// The command line of tolvanex-list, dealt with before anything is opened: --help and
// --version print and end the program with status 0; any option it does not take, a
// repeated --check, --backup or --restore, options that do not go together, or a second
// BBS-DIR end it with a usage message and status 2. Options come before BBS-DIR; "--" ends
// them.
#pragma once

struct ListOptions {
  bool preview = false;           // -l
  bool nul = false;               // -0
  const char* check = nullptr;    // --check BACKUP
  const char* backup = nullptr;   // --backup FILE
  const char* restore = nullptr;  // --restore FILE
  bool dry_run = false;           // -n, with --restore
  bool force = false;             // --force, with --restore
  const char* directory = nullptr;
};

ListOptions TakeListCommandLine(int argc, char** argv);

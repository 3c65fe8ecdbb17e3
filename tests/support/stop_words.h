// The words tolvanex says on standard error when it stops, as the tests that meet a stop on
// their way expect them.
#pragma once

#include <string>

namespace tolvanex_test {

// When there is no tarvix.dat in `directory`, the run's working directory: each line ended by
// `line_end` ("\r\n" where a terminal in its own modes turns LF into CR LF).
inline std::string NoConfigurationWords(const std::string& directory,
                                        const std::string& line_end = "\n") {
  return "tolvanex: The run stopped on tarvix.dat in " + directory + ": file not found (error 2)." +
         line_end + "tolvanex: Nothing was changed: every last-read file is as it was." +
         line_end +
         "tolvanex: Run tolvanex in the directory that holds tarvix.dat, or name that directory: "
         "tolvanex BBS-DIR." +
         line_end;
}

}  // namespace tolvanex_test

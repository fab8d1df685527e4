/*
** Tests of the helpers in scripts/setup.sh that run.sh and test.sh source,
** run by bash in an environment the test sets up whole (env -i).
*/
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_in.h"

namespace {

/* run.sh starts qvlrep in a UTF-8 locale: one of another character set
** is replaced by C.UTF-8, and a UTF-8 one is kept as the user set it. */
TEST(SetupScript, Utf8LocaleForTheDemo) {
  const struct {
    const char *environment;
    const char *after;  /* the charmap, then LC_ALL or "unset" */
  } cases[] = {
      {"", "UTF-8 C.UTF-8"},
      {"LANG=C", "UTF-8 C.UTF-8"},
      {"LC_ALL=POSIX LANG=C.UTF-8", "UTF-8 C.UTF-8"},
      {"LANG=C.UTF-8", "UTF-8 unset"},
      {"LC_ALL=C.UTF-8", "UTF-8 C.UTF-8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.environment);
    std::string script = std::string("source '") + QUARVEL_SOURCE_DIR +
                         "/scripts/setup.sh' && quarvel_utf8_locale && "
                         "echo \"$(locale charmap) ${LC_ALL-unset}\"";
    std::vector<std::string> args = {"-i"};
    std::string env = c.environment;
    for (size_t at = 0; at < env.size();) {
      size_t end = env.find(' ', at);
      if (end == std::string::npos) end = env.size();
      args.push_back(env.substr(at, end - at));
      at = end + 1;
    }
    args.insert(args.end(), {"/bin/bash", "-c", script});
    RunResult r = run_with_input("/usr/bin/env", args, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.after) + "\n") << r.err;
  }
}

}  // namespace

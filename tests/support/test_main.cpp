// Test entry: every test process runs in a fresh temporary folder that is also
// its settings root, its home and its working folder, so tests run in
// parallel without sharing any state on disk. The folders are made in memory
// where there is room (see TempBase).
//
// With --ztest_fork_each (CTest's grouped entries, cmake/test_groups.cmake)
// one process runs many suites without paying for a process start each: it
// forks a child per suite, so each suite starts from the state the program
// has after its start-up, in a fresh temporary folder. When a suite's child
// fails, each of its tests runs again alone in a child of its own, and its
// result there is the test's result (as when every test had its own
// process); the log names the tests that failed only beside their suite.
// Children's output is shown only for failures. --ztest_case_timeout=SECONDS
// fails a test that runs longer and ends what it started.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {
std::string g_tempDir;

// Where the temporary folders are made: Z4410_TEST_TMPDIR when set, else the
// memory file system /dev/shm when it is writable with 2 GB free, else /tmp.
// On a disk every fsync of a save or a settings file, and the discard of
// every written-back file a folder's removal frees, waits in the disk queue
// behind every other process of the machine: a case then idles for minutes.
// In memory neither touches the disk. A program run's folder holds its data
// tree (about 50 MB); a few run at once.
const std::string& TempBase() {
  static const std::string base = [] {
    if (const char* own = std::getenv("Z4410_TEST_TMPDIR"); own && *own) return std::string(own);
    struct statvfs fs {};
    if (statvfs("/dev/shm", &fs) == 0 && access("/dev/shm", W_OK | X_OK) == 0 &&
        uint64_t(fs.f_bavail) * fs.f_frsize >= (uint64_t(2) << 30))
      return std::string("/dev/shm");
    return std::string("/tmp");
  }();
  return base;
}

// Folders are named after the process that made them; a process killed
// before it removed its own (a time limit) leaves it behind, in memory. A
// test process removes those of processes that are gone when it starts.
void RemoveLeftFolders() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(TempBase(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("z4410-test-", 0) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + 11, &end, 10);
    if (pid <= 0 || end == name.c_str() + 11 || *end != '-') continue;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
  }
}

// Makes a fresh temporary folder the process's settings root, home and
// working folder.
bool EnterTempFolder() {
  std::string templ = TempBase() + "/z4410-test-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(templ.data())) return false;
  g_tempDir = templ;
  namespace fs = std::filesystem;
  for (const char* sub : {"config", "data", "home", "machine"}) fs::create_directories(fs::path(g_tempDir) / sub);
  setenv("HOME", (g_tempDir + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_tempDir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_tempDir + "/data").c_str(), 1);
  setenv("Z4410_USER_SETTINGS", (g_tempDir + "/config/Zendar4410/settings.ini").c_str(), 1);
  setenv("Z4410_MACHINE_SETTINGS", (g_tempDir + "/machine/settings.ini").c_str(), 1);
  return chdir(g_tempDir.c_str()) == 0;
}

int RunTestsHere() {
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  if (chdir("/") == 0) std::filesystem::remove_all(g_tempDir, ec);
  return rc;
}

// GoogleTest's filter: "positive[:positive...][-negative[:negative...]]",
// with * and ? wildcards; an empty positive part selects every test.
bool Wildcard(const char* p, const char* s) {
  if (*p == '\0') return *s == '\0';
  if (*p == '*') return Wildcard(p + 1, s) || (*s != '\0' && Wildcard(p, s + 1));
  return *s != '\0' && (*p == '?' || *p == *s) && Wildcard(p + 1, s + 1);
}

bool AnyPattern(const std::string& patterns, const std::string& name) {
  size_t at = 0;
  while (true) {
    const size_t end = patterns.find(':', at);
    if (Wildcard(patterns.substr(at, end - at).c_str(), name.c_str())) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
}

bool Selected(const std::string& filter, const std::string& name) {
  const size_t dash = filter.find('-');
  const std::string positive = filter.substr(0, dash);
  if (!(positive.empty() ? true : AnyPattern(positive, name))) return false;
  return dash == std::string::npos || !AnyPattern(filter.substr(dash + 1), name);
}


std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The running test's watchdog: past the limit it names the test and ends the
// child's process group (the test and what it started).
char g_running[512];
int g_caseTimeout = 0;

void OnTimeout(int) {
  static const char kHead[] = "\n[  FAILED  ] ";
  char tail[64];
  const int n = snprintf(tail, sizeof tail, " (timed out after %d s)\n", g_caseTimeout);
  (void)!write(1, kHead, sizeof kHead - 1);
  (void)!write(1, g_running, strlen(g_running));
  (void)!write(1, tail, size_t(n));
  kill(0, SIGKILL);
  _exit(124);
}

class Watchdog : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    snprintf(g_running, sizeof g_running, "%s.%s", info.test_suite_name(), info.name());
    alarm(unsigned(g_caseTimeout));
  }
  void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }
};

// The running child; a parent told to stop (CTest's time limit) ends it and
// its process group first.
volatile pid_t g_child = 0;

void OnStop(int sig) {
  if (g_child > 0) kill(-g_child, SIGKILL);
  _exit(128 + sig);
}

// GoogleTest's arguments for a child: `args` and the filter.
struct ChildArgs {
  ChildArgs(std::vector<std::string> args, const std::string& filter, const std::string& xml) : own(std::move(args)) {
    own.push_back("--gtest_filter=" + filter);
    if (!xml.empty()) own.push_back("--gtest_output=xml:" + xml);
    for (std::string& a : own) argv.push_back(a.data());
    argv.push_back(nullptr);
    argc = int(own.size());
  }
  std::vector<std::string> own;
  std::vector<char*> argv;
  int argc;
};

// Runs the tests `filter` selects in a forked child with the given XML file
// (none when empty), its output into `log`. Returns true when they passed.
bool RunChild(const std::vector<std::string>& args, const std::string& filter, const std::string& xml,
              const std::string& log) {
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return false;
  }
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    setpgid(0, 0);
    if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(2);
    ChildArgs child(args, filter, xml);
    if (!EnterTempFolder()) _exit(2);
    ::testing::InitGoogleTest(&child.argc, child.argv.data());
    if (g_caseTimeout > 0) {
      signal(SIGALRM, OnTimeout);
      ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    }
    exit(RunTestsHere());
  }
  setpgid(pid, pid);
  g_child = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_child = 0;
  // What the tests started in their group goes with them.
  kill(-pid, SIGKILL);
  if (WIFSIGNALED(status))
    std::ofstream(log, std::ios::app) << "\n(the test process was killed by signal " << WTERMSIG(status) << ")\n";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names of the tests the filter selects, listed by a child that sets
// GoogleTest up from the same arguments.
std::vector<std::string> SelectedTests(const std::vector<std::string>& args, const std::string& filter) {
  const std::string list = g_tempDir + "/tests.txt";
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    ChildArgs child(args, filter, "");
    ::testing::InitGoogleTest(&child.argc, child.argv.data());
    std::ofstream out(list);
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); ++j) {
        const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
        if (name.find("DISABLED_") == std::string::npos && Selected(filter, name)) out << name << "\n";
      }
    }
    out.close();
    _exit(out ? 0 : 2);
  }
  int status = 0;
  std::vector<std::string> names;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return names;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

int ForkEach(int argc, char** argv) {
  // The filter and the XML file are read here; the children get their own.
  std::string filter = "*", xmlBase;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--gtest_filter=", 0) == 0)
      filter = a.substr(15);
    else if (a.rfind("--gtest_output=xml:", 0) == 0 && a.ends_with(".xml"))
      xmlBase = a.substr(19, a.size() - 23);
    else
      args.push_back(a);
  }
  const std::vector<std::string> names = SelectedTests(args, filter);
  if (names.empty()) {
    printf("no test selected by \"%s\"\n", filter.c_str());
    return 1;
  }
  // Suites in the order of their tests.
  std::vector<std::pair<std::string, std::vector<std::string>>> suites;
  for (const std::string& name : names) {
    const std::string suite = name.substr(0, name.find('.'));
    if (suites.empty() || suites.back().first != suite) suites.push_back({suite, {}});
    suites.back().second.push_back(name);
  }
  const std::string log = g_tempDir + "/child.log";
  std::vector<std::string> failed, aloneOnly;
  const auto started = std::chrono::steady_clock::now();
  for (size_t n = 0; n < suites.size(); ++n) {
    const std::vector<std::string>& tests = suites[n].second;
    std::string suiteFilter;
    for (const std::string& t : tests) suiteFilter += (suiteFilter.empty() ? "" : ":") + t;
    const std::string xml = xmlBase.empty() ? "" : xmlBase + "." + std::to_string(n) + ".xml";
    if (RunChild(args, suiteFilter, xml, log)) continue;
    const std::string together = ReadText(log);
    std::error_code ec;
    if (!xml.empty()) std::filesystem::remove(xml, ec);
    for (size_t k = 0; k < tests.size(); ++k) {
      const std::string own =
          xmlBase.empty() ? "" : xmlBase + "." + std::to_string(n) + "." + std::to_string(k) + ".xml";
      if (RunChild(args, tests[k], own, log)) {
        if (together.find("[  FAILED  ] " + tests[k] + " (") != std::string::npos) aloneOnly.push_back(tests[k]);
        continue;
      }
      failed.push_back(tests[k]);
      printf("%s\n", ReadText(log).c_str());
    }
  }
  const long ms = long(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  printf("[==========] %zu tests from %zu test suites ran, a process each suite. (%ld ms total)\n", names.size(),
         suites.size(), ms);
  printf("[  PASSED  ] %zu tests.\n", names.size() - failed.size());
  for (const std::string& name : aloneOnly)
    printf("[   NOTE   ] %s failed beside the other tests of its suite and passed alone\n", name.c_str());
  if (!failed.empty()) {
    printf("[  FAILED  ] %zu tests, listed below:\n", failed.size());
    for (const std::string& name : failed) printf("[  FAILED  ] %s\n", name.c_str());
  }
  return failed.empty() ? 0 : 1;
}
}  // namespace

namespace ztest {
const std::string& TempDir() { return g_tempDir; }
}  // namespace ztest

int main(int argc, char** argv) {
  bool forkEach = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--ztest_fork_each"))
      forkEach = true;
    else if (!strncmp(argv[i], "--ztest_case_timeout=", 21))
      g_caseTimeout = atoi(argv[i] + 21);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  RemoveLeftFolders();
  if (!EnterTempFolder()) return 2;
  if (forkEach) {
    signal(SIGTERM, OnStop);
    signal(SIGINT, OnStop);
    const int rc = ForkEach(argc, argv);
    std::error_code ec;
    if (chdir("/") == 0) std::filesystem::remove_all(g_tempDir, ec);
    return rc;
  }

  ::testing::InitGoogleTest(&argc, argv);
  return RunTestsHere();
}

// SPDX-License-Identifier: MIT
// scripts/run, scripts/install-deps and scripts/build against stand-ins for
// cmake, dpkg-query, apt-get and sudo that only write down how they were
// called: the program alone is built and only its packages are installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Fixture that runs copies of the scripts inside a temporary tree whose bin directory comes first
// on PATH, so cmake, apt-get, sudo and dpkg-query resolve to small shell scripts that only append
// their arguments to calls.log; each test then inspects that log.
class ScriptSandbox : public ::testing::Test {
 protected:
  // QTemporaryDir deletes itself and its contents with the fixture, so every test starts with an
  // empty build directory and no calls.log.
  QTemporaryDir dir;

  void SetUp() override {
    QDir().mkpath(dir.filePath("scripts"));
    QDir().mkpath(dir.filePath("bin"));
    QDir().mkpath(dir.filePath("build"));
    // Only these four scripts are copied; whatever they create, such as a build tree, lands in the
    // sandbox rather than the source checkout.
    for (const char* name : {"run", "build", "install-deps", "demo"}) {
      const QString to = dir.filePath(QString("scripts/") + name);
      ASSERT_TRUE(QFile::copy(QString(SKELBO_SOURCE_DIR "/scripts/") + name, to));
      // Owner execute rights let the copies be started directly, not only through the bash call in
      // run().
      QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString log = dir.filePath("calls.log");
    // Every package is missing; every call is written down.
    stub("bin/dpkg-query", "exit 1\n");
    // $* joins all arguments with single spaces, so each call becomes one log line starting with
    // "apt-get "; the log path is single-quoted for the shell.
    stub("bin/apt-get", "echo \"apt-get $*\" >> '" + log + "'\n");
    // Forwarding to its arguments lets a sudo-prefixed apt-get still reach the recording script
    // without asking for a password.
    stub("bin/sudo", "exec \"$@\"\n");
    stub("bin/cmake", "echo \"cmake $*\" >> '" + log + "'\n");
    // The program in the build tree only records its arguments, so the script's final launch
    // appears as the last log line.
    stub("build/skelbo", "echo \"skelbo $*\" >> '" + log + "'\n");
  }

  // The path is relative to the sandbox and its directory must already exist; the demo test
  // creates tools/ before calling this.
  void stub(const QString& path, const QString& body) {
    QFile f(dir.filePath(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("#!/bin/sh\n" + body).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // Runs a script of the sandbox; the calls it made, one per line.
  QStringList run(const QString& script, const QStringList& args = {}) {
    // Clearing the log first keeps calls from an earlier run in the same test, as in the two-run
    // build test, out of this result.
    QFile::remove(dir.filePath("calls.log"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The sandbox bin is searched first and only /usr/bin and /bin follow, so the recording
    // scripts win over any real tools.
    env.insert("PATH", dir.filePath("bin") + ":/usr/bin:/bin");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start("bash", QStringList{dir.filePath(script)} + args);
    // A script that hangs fails here after 30 seconds instead of blocking the suite.
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile log(dir.filePath("calls.log"));
    // No log means no recorded command ran, giving an empty list.
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // Returns the first "apt-get install" line with a space appended, so the last package can also
  // be matched with spaces on both sides: "apt-get install cmake g++" becomes "... g++ ", which
  // contains " g++ ". Empty when nothing was installed, which then fails every needed-package
  // check.
  static QString installed(const QStringList& calls) {
    for (const QString& c : calls)
      if (c.startsWith("apt-get install")) return c + " ";
    return {};
  }
};

TEST_F(ScriptSandbox, RunBuildsOnlyTheProgramWithOnlyItsPackages) {
  const QStringList calls = run("scripts/run", {"--flag"});
  const QString install = installed(calls);
  for (const char* needed : {" cmake ", " ninja-build ", " g++ ", " qt6-base-dev "})
    EXPECT_TRUE(install.contains(needed)) << needed << " in " << install.toStdString();
  // Unpadded texts match anywhere in the line, so names that merely contain them are also
  // rejected.
  for (const char* testOnly : {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "xvfb", "clang", "imagemagick"})
    EXPECT_FALSE(install.contains(testOnly)) << testOnly;

  QStringList builds = calls.filter("cmake --build");
  ASSERT_EQ(builds.size(), 1) << calls.join('\n').toStdString();
  EXPECT_EQ(builds.first(), "cmake --build build --target skelbo");
  // The sandbox build directory has no cache, so the script must configure once, and that
  // configure must turn the tests off.
  EXPECT_EQ(calls.filter("SKELBO_BUILD_TESTS=OFF").size(), 1) << "a fresh tree without the tests";
  EXPECT_EQ(calls.last(), "skelbo --flag");
}

TEST_F(ScriptSandbox, DemoInstallsAndBuildsOnlyWhatTheProgramAndTheBoardNeed) {
  // The board stand-in names a port and waits to be stopped.
  QDir().mkpath(dir.filePath("tools"));
  // Writes a port path into the file given after --path-file, as the demo script expects, then
  // keeps running.
  stub("tools/skelbo_board.py",
       "import sys, time\n"
       "path = sys.argv[sys.argv.index('--path-file') + 1]\n"
       "open(path, 'w').write('/dev/pts/99\\n')\n"
       "time.sleep(30)\n");
  const QStringList calls = run("scripts/demo", {"--reconnect"});
  const QString install = installed(calls);
  for (const char* needed : {" cmake ", " g++ ", " qt6-base-dev ", " python3 "})
    EXPECT_TRUE(install.contains(needed)) << needed << " in " << install.toStdString();
  for (const char* testOnly : {"libgtest-dev", "libbenchmark-dev", "libvterm-dev", "xvfb", "lrzsz", "lintian",
                               "wine", "mingw", "imagemagick", "clang"})
    EXPECT_FALSE(install.contains(testOnly)) << testOnly << " in " << install.toStdString();

  QStringList builds = calls.filter("cmake --build");
  ASSERT_EQ(builds.size(), 1) << calls.join('\n').toStdString();
  EXPECT_EQ(builds.first(), "cmake --build build --target skelbo");
  EXPECT_EQ(calls.filter("SKELBO_BUILD_TESTS=OFF").size(), 1) << "a fresh tree without the tests";
  ASSERT_FALSE(calls.isEmpty());
  EXPECT_TRUE(calls.last().startsWith("skelbo --config-dir ")) << calls.last().toStdString();
  EXPECT_TRUE(calls.last().endsWith(" --baud 115200 --reconnect /dev/pts/99")) << calls.last().toStdString();
}

TEST_F(ScriptSandbox, InstallDepsWithoutAModeStillInstallsEverything) {
  const QString install = installed(run("scripts/install-deps"));
  for (const char* p : {"libgtest-dev", "libbenchmark-dev", "xvfb", "qt6-base-dev"})
    EXPECT_TRUE(install.contains(p)) << p;
}

TEST_F(ScriptSandbox, BuildConfiguresATreeAgainOnlyWhenAnOptionDiffers) {
  // A tree scripts/run made has no tests; scripts/test asks for them.
  QFile::copy(dir.filePath("build/skelbo"), dir.filePath("build/build.ninja"));
  QFile cache(dir.filePath("build/CMakeCache.txt"));
  ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
  cache.write("CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\nSKELBO_BUILD_TESTS:BOOL=OFF\n");
  cache.close();
  // The cache says tests OFF while ON is requested, so the script configures again and then
  // builds: exactly two calls.
  QStringList calls =
      run("scripts/build", {"build", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSKELBO_BUILD_TESTS=ON"});
  ASSERT_EQ(calls.size(), 2) << calls.join('\n').toStdString();
  EXPECT_TRUE(calls[0].startsWith("cmake -S . -B build")) << calls[0].toStdString();
  EXPECT_EQ(calls[1], "cmake --build build");

  // The recording cmake never rewrites CMakeCache.txt, so it still says OFF; passing OFF now
  // matches every cached option and only the build runs.
  calls = run("scripts/build", {"build", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSKELBO_BUILD_TESTS=OFF"});
  EXPECT_EQ(calls, QStringList{"cmake --build build"});
}

}  // namespace

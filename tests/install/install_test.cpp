// `make install` into a temporary prefix, then a host built the way the
// README says, against that prefix alone: pkg-config for a C program, and
// find_package for a CMake project. Both run without LD_LIBRARY_PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/doc_examples.h"
#include "support/fixtures.h"

namespace {

bool have(const char* program) {
    return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// What `make install PREFIX=prefix` runs once the build is done (the
// Makefile's recipe; the build itself is this test's build tree).
outcome install_into(const std::string& prefix, const std::string& destdir = "") {
    return run_shell("DESTDIR='" + destdir + "' cmake --install '" + binary_path("") + "' --prefix '" + prefix +
                     "'");
}

// A sanitized library loads only into programs built with the sanitizer's
// runtime, which a host built by pkg-config or CMake alone is not.
#ifdef BRISKO_SANITIZED
const bool sanitized = true;
#else
const bool sanitized = false;
#endif

const char* const expected_demo = "He B-NP\nreckons B-VP\nthe B-NP\ndeficit I-NP\n";

}  // namespace

TEST(Install, MakefileInstallsThroughCMake) {
    const std::string makefile = read_file(source_path("Makefile"));
    EXPECT_NE(makefile.find("\tDESTDIR=\"$(DESTDIR)\" cmake --install $(BUILD) --prefix \"$(PREFIX)\"\n"),
              std::string::npos);
}

// The README's C example, built with its own command lines against the
// installed library, and the installed command-line tool.
TEST(Install, ReadmeCExampleBuildsWithPkgConfigAndRunsWithoutLibraryPath) {
    if (!have("pkg-config") || !have("cc")) GTEST_SKIP() << "pkg-config or cc missing";
    if (sanitized) GTEST_SKIP() << "a sanitized library does not load into a plain host";
    scratch_dir dir("install_pkg_config");
    const std::string home = dir.path;
    const std::string demo = doc_example("README.md", "demo.c");
    const std::string install = doc_example("README.md", "install");
    const std::string build = doc_example("README.md", "build-c");
    ASSERT_NE(demo, "");
    ASSERT_EQ(install.find("make install PREFIX=$HOME/brisko "), 0u) << install;
    ASSERT_NE(build, "");
    write_file("demo.c", demo);

    outcome in = install_into(home + "/brisko");
    ASSERT_EQ(in.status, 0) << in.out << in.err;
    for (const char* file : {"include/brisko_crf.h", "lib/libbrisko_crf.so", "lib/pkgconfig/brisko_crf.pc",
                             "lib/cmake/brisko_crf/brisko_crfConfig.cmake", "bin/brisko-crf"})
        EXPECT_NE(read_file(home + "/brisko/" + file), "") << file;

    outcome ran = run_shell("unset LD_LIBRARY_PATH PKG_CONFIG_PATH; export HOME='" + home + "'\n" + build);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    const std::string out = ran.out;
    EXPECT_EQ(out.substr(out.size() - std::string(expected_demo).size()), expected_demo) << out;

    // The installed tool finds the installed library through its run path.
    outcome version = run_shell("unset LD_LIBRARY_PATH; '" + home + "/brisko/bin/brisko-crf' --version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_NE(version.out.find("brisko crf, version 0."), std::string::npos) << version.out;
    outcome ldd = run_shell("ldd '" + home + "/brisko/bin/brisko-crf' | grep libbrisko_crf");
    EXPECT_NE(ldd.out.find(home + "/brisko/bin/../lib/libbrisko_crf.so"), std::string::npos) << ldd.out;
}

// DESTDIR stages the files; the pkg-config file names the prefix alone.
TEST(Install, DestdirStagesUnderItsRoot) {
    scratch_dir dir("install_destdir");
    outcome in = install_into("/opt/brisko-test", dir.path + "/stage");
    ASSERT_EQ(in.status, 0) << in.out << in.err;
    const std::string pc = read_file(dir.path + "/stage/opt/brisko-test/lib/pkgconfig/brisko_crf.pc");
    EXPECT_NE(pc.find("prefix=/opt/brisko-test\n"), std::string::npos) << pc;
    EXPECT_EQ(pc.find("stage"), std::string::npos) << pc;
    EXPECT_NE(read_file(dir.path + "/stage/opt/brisko-test/include/brisko_crf.h"), "");
}

// docs/c-api.md's CMake project, configured against the prefix.
TEST(Install, FindPackageGivesAnImportedTarget) {
    if (!have("cc")) GTEST_SKIP() << "cc missing";
    if (sanitized) GTEST_SKIP() << "a sanitized library does not load into a plain host";
    scratch_dir dir("install_cmake");
    const std::string cmake_lists = doc_example("docs/c-api.md", "CMakeLists.txt");
    const std::string build = doc_example("docs/c-api.md", "build-cmake");
    ASSERT_NE(cmake_lists, "");
    ASSERT_NE(build, "");
    run_shell("mkdir -p host");
    write_file("host/CMakeLists.txt", cmake_lists);
    write_file("host/demo.c", doc_example("README.md", "demo.c"));
    outcome in = install_into(dir.path + "/brisko");
    ASSERT_EQ(in.status, 0) << in.out << in.err;
    outcome ran = run_shell("unset LD_LIBRARY_PATH; export HOME='" + dir.path + "'; cd host\n" + build);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_NE(ran.out.find(expected_demo), std::string::npos) << ran.out;
}

#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace testing_helpers
{
// Points HOME, the XDG folders and the temporary folder of this test process at a fresh folder of
// its own, removed when the process ends, so that nothing installed on the machine (a drum library
// in the real home, a user-dirs file) changes a result and no test writes into a real home or
// desktop. Call first thing in main, before anything asks for a special location.
inline void usePrivateHome()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != '\0' ? base : "/tmp") + "/karvo-home-XXXXXX";

    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("karvo tests: cannot make a private home");
        std::exit (1);
    }

    static std::string root;
    root = pattern;

    const auto folder = [] (const char* name)
    {
        const auto path = root + "/" + name;
        std::filesystem::create_directories (path);
        return path;
    };

    setenv ("HOME", root.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", folder (".config").c_str(), 1);
    setenv ("XDG_DATA_HOME", folder (".local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", folder (".cache").c_str(), 1);
    setenv ("XDG_STATE_HOME", folder (".local/state").c_str(), 1);
    setenv ("TMPDIR", folder ("tmp").c_str(), 1);

    // The user-dirs names come from the real session otherwise.
    for (const char* name : { "XDG_DESKTOP_DIR", "XDG_MUSIC_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR" })
        unsetenv (name);

    std::atexit ([]
                 {
                     std::error_code ignored;
                     std::filesystem::remove_all (root, ignored);
                 });
}
} // namespace testing_helpers

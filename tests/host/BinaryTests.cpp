/*
 * Checks each built plug-in module from outside, once by loading and unloading it and once by
 * reading its dynamic symbol table. binaries() gives both tests a path and the entry points of
 * that format, and that one set decides what must resolve, what must be exported and what may be
 * exported. The load test reads the process's own memory map to tell whether the module has really
 * gone. main sets up the private home before a test can run module code.
 */
#include "../PrivateHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <dlfcn.h>

// The built plug-in binaries as a host's loader sees them, without any of our code in the process.
namespace
{
struct Binary
{
    const char* name;
    const char* path;
    std::set<std::string> entryPoints;
};

void PrintTo (const Binary& binary, std::ostream* os)
{
    *os << binary.name;
}

std::vector<Binary> binaries()
{
    return {
        { "VST3", KARVO_VST3_MODULE, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { "LV2", KARVO_LV2_BINARY, { "lv2_descriptor", "lv2ui_descriptor" } },
    };
}

// Returns stdout and stderr together, so a failing tool's message reaches the assertion. status
// receives pclose's wait status and stays untouched when popen fails, which is why the caller
// starts it at -1.
std::string run (const std::string& command, int* status = nullptr)
{
    std::string output;
    if (auto* pipe = popen ((command + " 2>&1").c_str(), "r"))
    {
        std::array<char, 4096> chunk {};
        while (const auto n = fread (chunk.data(), 1, chunk.size(), pipe))
            output.append (chunk.data(), n);
        const int code = pclose (pipe);
        if (status != nullptr)
            *status = code;
    }
    return output;
}

// Looks for the path as text in the kernel's list of mappings, which holds resolved paths, so the
// caller passes one that has been through realpath.
bool isMapped (const std::string& path)
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.find (path) != std::string::npos)
            return true;
    return false;
}
} // namespace

class PluginBinary : public ::testing::TestWithParam<Binary>
{
};

// Hosts that rescan or remove plug-ins unload them; a binary with GNU-unique symbols never leaves.
TEST_P (PluginBinary, UnloadsOnDlclose)
{
    const auto& binary = GetParam();
    char resolved[PATH_MAX];
    ASSERT_NE (realpath (binary.path, resolved), nullptr) << binary.path;

    for (int round = 0; round < 2; ++round)
    {
        void* handle = dlopen (resolved, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        EXPECT_TRUE (isMapped (resolved));

        for (const auto& entry : binary.entryPoints)
            EXPECT_NE (dlsym (handle, entry.c_str()), nullptr) << entry;

        // As a host does: enter the module and take its factory or descriptor, then let go.
        if (auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")))
        {
            // The factory reference is dropped before ModuleExit, and ModuleExit runs before
            // dlclose, because the code behind those calls lives in the module.
            EXPECT_TRUE (entry (handle));
            struct Unknown { void** vtable; };   // a COM-style interface: release is its third slot
            if (auto* factory = reinterpret_cast<Unknown* (*)()> (dlsym (handle, "GetPluginFactory"))())
                reinterpret_cast<unsigned (*) (Unknown*)> (factory->vtable[2]) (factory);
            EXPECT_TRUE (reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"))());
        }
        if (auto* descriptor = reinterpret_cast<const void* (*) (unsigned)> (dlsym (handle, "lv2_descriptor")))
        {
            EXPECT_NE (descriptor (0), nullptr);
        }

        // dlclose can return 0 while the module stays loaded, so the map is checked as well. The
        // second round shows that the module can be loaded and entered again.
        ASSERT_EQ (dlclose (handle), 0) << dlerror();
        EXPECT_FALSE (isMapped (resolved)) << "still mapped after dlclose, round " << round;
    }
}

// Only the format's entry points are visible; our functions and the framework's stay inside.
TEST_P (PluginBinary, ExportsOnlyItsEntryPoints)
{
    const auto& binary = GetParam();
    int status = -1;
    const auto table = run (std::string ("nm -D --defined-only '") + binary.path + "'", &status);
    ASSERT_EQ (status, 0) << table;

    std::set<std::string> exported;
    std::vector<std::string> unique;
    std::istringstream lines (table);
    std::string line;
    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        std::string address, type, name;
        if (! (fields >> address >> type >> name))
            continue;
        // nm prints u for a GNU-unique symbol. Such a name also goes into exported below, so it is
        // held against the entry points too.
        if (type == "u")
            unique.push_back (name);
        exported.insert (name);
    }

    EXPECT_TRUE (unique.empty()) << unique.size() << " GNU-unique symbols, the first " << (unique.empty() ? "" : unique.front());
    for (const auto& name : exported)
        EXPECT_TRUE (binary.entryPoints.count (name) > 0) << "exported: " << name;
    for (const auto& entry : binary.entryPoints)
        EXPECT_TRUE (exported.count (entry) > 0) << "missing: " << entry;
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginBinary, ::testing::ValuesIn (binaries()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

int main (int argc, char** argv)
{
    testing_helpers::usePrivateHome();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

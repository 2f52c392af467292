/*
 * Checks that the arguments are UTF-8, then lets cli::run decide the exit code.
 */
#include "CommandLine.h"

#include <iostream>

#include <unistd.h>

int main (int argc, char* argv[])
{
    std::vector<std::string> raw (argv + 1, argv + argc);
    juce::StringArray arguments;
    int bad = 0;

    if (! cli::argumentsFromUtf8 (raw, arguments, bad))
    {
        // Index 0 prints as argument 1.
        std::cerr << "karvo-groven: argument " << bad + 1 << " is not valid UTF-8\n";
        return cli::badInput;
    }

    // Long renders report progress only when stderr is a terminal.
    return cli::run (arguments, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
}

#include "CommandLine.h"

#include <iostream>

#include <unistd.h>

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return cli::run (arguments, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
}

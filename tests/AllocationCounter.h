#pragma once

#include <cstddef>

// Counts heap allocations and frees made by the calling thread between start and stop.
namespace allocation_counter
{
// False in sanitizer builds, whose allocators must not be wrapped.
bool available() noexcept;

void start() noexcept;
void stop() noexcept;
std::size_t allocations() noexcept;
std::size_t frees() noexcept;

struct Scope
{
    Scope() noexcept { start(); }
    ~Scope() { stop(); }
};
} // namespace allocation_counter

// A scripted stand-in for the platform layer: it records every call the
// probe makes, in order, and answers the clock from a script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

enum class call { sleep, clock, write };

struct event {
    call what;
    std::int64_t sleep_ns = 0;  // for call::sleep
    std::string bytes;          // for call::write
};

// Clock readings handed out in turn, round and round.
void script_clock(std::vector<std::int64_t> readings);
const std::vector<event>& events();
void reset();

}  // namespace fake

// The probe's entry routine, compiled from cmd/tickprobe/main.cpp under this
// name so that a test can call it.
int tickprobe_main();

// What a user might write instead of tickprobe, with the standard library's
// usual tools: sleep_for, system_clock and printf with a flush per line.
#include <chrono>
#include <cstdio>
#include <thread>

int main()
{
    using namespace std::chrono;
    for (int i = 0; i <= 100; ++i) {
        std::this_thread::sleep_for(1ms);
        const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        std::printf("%lld\n", static_cast<long long>(ms));
        std::fflush(stdout);
    }
    std::this_thread::sleep_for(60s);
}

#include "flush_standard_output.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>

bool flush_standard_output(const char* program_name)
{
    if (std::cout.flush()) {
        return true;
    }
    // Streams do not promise to set errno on a failed write; a reason is
    // given only where the system left one.
    const int reason = errno;
    std::cerr << program_name << ": write error";
    if (reason != 0) {
        std::cerr << ": " << std::strerror(reason);
    }
    std::cerr << '\n';
    return false;
}

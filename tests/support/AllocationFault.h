#pragma once

namespace stervan::testing {

// Memory running out, at a chosen point, for the binary that links this
// (it replaces the global operator new and delete). Armed, the `nth`
// operator new from now on and every one after it throw std::bad_alloc, as
// when the process has no memory left, until disarmed or until the program
// hands back the memory it set aside for its report
// (stervan::handBackMemoryForReport): from then on memory is there again.
// Disarmed it only passes allocations to malloc. Only operator new fails:
// Qt's own containers take their memory from malloc.
class AllocationFault {
public:
    static void failFrom(long nth);
    static void disarm();
    // How many allocations failed since the last failFrom.
    static long failures();
};

}  // namespace stervan::testing

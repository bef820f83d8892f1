/*
 * Instantiates the run loop with its writes made through the bus.
 */
#include "cpu/plain_run.h"

namespace vantle {

void Cpu::run(uint64_t& cycle_counter, uint64_t until) {
    BusWrites writes{bus_};
    run(cycle_counter, until, writes);
}

}  // namespace vantle

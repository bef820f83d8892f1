#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bus/io_handler.h"
#include "diag/stderr_diag_sink.h"
#include "flash/flash_device.h"

namespace vantle {

// The chip's single address space: internal RAM and its mirror, external RAM, the I/O window and the
// flash window. Every access charges its wait cycles to `cycles`; misaligned ones are reported.
class Bus {
public:
    Bus(uint32_t ext_ram_size, uint32_t flash_size);
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    uint32_t read32(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    void write32(uint32_t address, uint32_t value);
    uint16_t fetch16(uint32_t address);

    void register_io(uint32_t address, IoHandler handler);

    FlashDevice& flash() { return *flash_; }
    void install_flash(std::unique_ptr<FlashDevice> device);  // destroys the previous device

    std::vector<uint8_t>& iram() { return iram_; }
    std::vector<uint8_t>& ext_ram() { return ext_ram_; }

    int32_t ext_ram_wait = 2;
    int32_t flash_wait = 2;
    int32_t cycle_scale = 1;
    uint32_t cycles = 0;  // access-time counter; wraps modulo 2^32
    bool fault_latch = false;
    StderrDiagSink default_sink;
    DiagSink* sink = &default_sink;

private:
    std::vector<uint8_t> iram_;
    std::vector<uint8_t> ext_ram_;
    std::unique_ptr<FlashDevice> flash_;
    std::vector<IoHandler> io_handlers_;
};

}  // namespace vantle

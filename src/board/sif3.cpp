/*
 * Connects the guest's register accesses to the LCD controller. The bus handlers installed by
 * attach capture this object, so it must outlive their use. A byte written to the transmit
 * register goes through on_txd_write, which sends it and then lets an enabled HSDMA channel 0 push
 * its block down the same path before the guest's write returns.
 */
#include "board/sif3.h"

#include <array>

#include "board/lcd_controller.h"
#include "bus/bus.h"
#include "peripherals/hsdma.h"

namespace vantle {

namespace {

// Bus::name_io keeps pointers to the rows it is given, so this table needs static storage.
constexpr std::array<IoRegister, 4> k_registers{{
    {0x0401F5, 1, "transmit data", "the byte sent to the LCD controller, then channel 0's block; reads 0"},
    {0x0401F7, 1, "status", "bit 1: transmit buffer empty, always set"},
    {0x0401F8, 1, "control 0", "stored only"},
    {0x0401F9, 1, "control 1", "stored only"},
}};

}  // namespace

std::span<const IoRegister> Sif3::registers() {
    return k_registers;
}

void Sif3::attach(Bus& bus, Hsdma& hsdma, LcdController& lcd) {
    hsdma_ = &hsdma;
    bus_ = &bus;
    lcd_ = &lcd;

    // Only the odd byte is the transmit register: a halfword write sends nothing.
    bus.register_io(0x0401F4, {[] { return uint16_t{0}; },
                               [this](uint16_t value, uint16_t mask) {
                                   if (mask == k_high_byte) on_txd_write(static_cast<uint8_t>(value >> 8));
                               }});
    // The status byte has the odd address, so it is returned in the high half: 0x02 reads as
    // 0x0200.
    bus.register_io(0x0401F6, {[this] { return static_cast<uint16_t>(state.status << 8); }, {}});
    bus.register_io(0x0401F8, {[this] { return static_cast<uint16_t>(state.ctrl[0] | state.ctrl[1] << 8); },
                               [this](uint16_t value, uint16_t mask) {
                                   for_each_byte(value, mask, [this](uint32_t lane, uint8_t byte) {
                                       state.ctrl[lane] = byte;
                                   });
                               }});
}

void Sif3::reset() {
    state = {};
}

void Sif3::on_txd_write(uint8_t b) {
    if (lcd_ == nullptr) return;
    send(b);
    if (hsdma_ == nullptr || bus_ == nullptr || !hsdma_->ch0_enabled()) return;
    // Going through send lets an event listener see the block's bytes too.
    const auto receive = [this](uint8_t byte) { send(byte); };
    hsdma_->drain_ch0(*bus_, receive);
}

void Sif3::tell(uint8_t b) const {
    events->tell({.kind = EventKind::serial_byte, .value = b});
}

}  // namespace vantle

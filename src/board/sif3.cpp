#include "board/sif3.h"

#include "board/lcd_controller.h"
#include "bus/bus.h"
#include "peripherals/hsdma.h"

namespace vantle {

void Sif3::attach(Bus& bus, Hsdma& hsdma, LcdController& lcd) {
    hsdma_ = &hsdma;
    bus_ = &bus;
    lcd_ = &lcd;

    // Only the odd byte is the transmit register: a halfword write, which lands on the even address,
    // sends nothing; a byte write reaches here with its own address.
    bus.register_io(k_base, {[](uint32_t) { return uint16_t{0}; },
                             [this](uint32_t a, uint16_t v) {
                                 if ((a & 1) != 0) on_txd_write(static_cast<uint8_t>(v));
                             },
                             {}});
    bus.register_io(k_base + 2,
                    {[this](uint32_t) { return static_cast<uint16_t>(state.status << 8); },  // status
                     {},
                     {}});
    bus.register_io(k_base + 4,  // control 0 and 1
                    {[this](uint32_t) { return static_cast<uint16_t>(state.ctrl[0] | state.ctrl[1] << 8); },
                     [this](uint32_t, uint16_t v) {
                         state.ctrl[0] = static_cast<uint8_t>(v);
                         state.ctrl[1] = static_cast<uint8_t>(v >> 8);
                     },
                     [this](uint32_t a, uint8_t b) { state.ctrl[a & 1] = b; }});
}

void Sif3::reset() {
    state = {};
}

void Sif3::on_txd_write(uint8_t b) {
    if (lcd_ == nullptr) return;
    lcd_->receive(b);
    if (hsdma_ == nullptr || bus_ == nullptr || !hsdma_->ch0_enabled()) return;
    const auto receive = [this](uint8_t byte) { lcd_->receive(byte); };
    hsdma_->drain_ch0(*bus_, receive);
}

}  // namespace vantle

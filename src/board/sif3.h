#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "board/lcd_controller.h"
#include "bus/io_register.h"
#include "diag/machine_event.h"

namespace vantle {

class Bus;
class Hsdma;

// Serial interface 3 at 0x0401F4-0x0401F9, the CPU's line to the LCD controller. A byte written to the
// transmit register goes to the LCD controller, followed by whatever block HSDMA channel 0 holds, all
// inside that one write. The control bytes are stored only; the interface raises no interrupt.
class Sif3 {
  public:
    static constexpr uint8_t k_status = 0x02;  // transmit buffer always empty

    struct State {
        std::array<uint8_t, 2> ctrl{};  // 0x0401F8, 0x0401F9
        uint8_t status = k_status;      // 0x0401F7
        bool operator==(const State&) const = default;
    };

    Sif3() = default;
    Sif3(const Sif3&) = delete;
    Sif3& operator=(const Sif3&) = delete;

    void attach(Bus& bus, Hsdma& hsdma, LcdController& lcd);
    void reset();
    // Its registers by address, in address order.
    static std::span<const IoRegister> registers();

    // Sends `b`, then drains channel 0 into the LCD controller when it is enabled.
    void on_txd_write(uint8_t b);

    State state;
    const EventTap* events = &k_no_events;

  private:
    // Inline, so that a DMA block's bytes go out as fast as nothing listens.
    void send(uint8_t b) {
        lcd_->receive(b);
        if (events->listening()) [[unlikely]]
            tell(b);
    }
    [[gnu::cold, gnu::noinline]] void tell(uint8_t b) const;

    Hsdma* hsdma_ = nullptr;
    Bus* bus_ = nullptr;
    LcdController* lcd_ = nullptr;
};

}  // namespace vantle

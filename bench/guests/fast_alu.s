; After fast_clock.s: arithmetic, logic and shifts, the yardstick of the device loops.
loop:   add     %r1, %r2
        xor     %r4, %r1
        sll     %r4, 1
        sub     %r2, 1
        jp      loop

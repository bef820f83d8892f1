; After fast_clock.s: sets and clears a byte of interrupt factor flags (direct-write mode, as after a
; load), as a program that acknowledges its interrupts by hand does.
        li      %r0, 0x040285           ; the 8-bit timers' flags
        li      %r1, 0x0F
        ld.w    %r2, 0
loop:   ld.b    [%r0], %r1
        ld.b    [%r0], %r2
        jp      loop

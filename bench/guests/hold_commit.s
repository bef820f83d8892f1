; After fast_clock.s: holds and commits the clock timer again and again, as a program that sets the
; time does.
        li      %r0, 0x040151           ; control: bit 1 hold, bit 0 commit
        ld.w    %r1, 2
        ld.w    %r2, 1
loop:   ld.b    [%r0], %r1
        ld.b    [%r0], %r2
        jp      loop

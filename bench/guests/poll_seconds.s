; After fast_clock.s: waits for each next second by polling the clock timer's seconds register, as a
; clock program does.
        li      %r0, 0x040154           ; seconds in the low byte
        ld.ub   %r1, [%r0]
wait:   ld.ub   %r2, [%r0]
        cmp     %r2, %r1
        jreq    wait
        ld.w    %r1, %r2
        jp      wait

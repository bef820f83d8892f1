; After fast_clock.s: polls the key port until a button is down, as a menu does.
        li      %r0, 0x0402C4           ; keys B, active low
        li      %r2, 0xFF
loop:   ld.ub   %r1, [%r0]
        cmp     %r1, %r2
        jreq    loop
        jp      loop

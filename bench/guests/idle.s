; Halts at once with interrupts off: nothing ever wakes it.
start:  li      %r0, 0x2000
        ld.w    %sp, %r0
idle:   halt
        jp      idle

; Assembled before a device loop: the stack, no flash wait states and the 48 MHz clock, settings any
; guest may choose, so that the loop's own cost shows; the loop follows and runs from flash.
start:  li      %r0, 0x2000             ; the stack at the top of internal RAM
        ld.w    %sp, %r0
        li      %r0, 0x048126           ; areas 10-9: no flash wait states
        ld.w    %r1, 0
        ld.h    [%r0], %r1
        li      %r0, 0x0402D1           ; port bit 7 clear: the 48 MHz base
        ld.b    [%r0], %r1

; Never halts: a counted loop from flash whose delayed jump carries an add in its slot. The same loop as
; slot_slip_loop.s, without the slip.
start:  li      %r0, 0x2000             ; the stack at the top of internal RAM
        ld.w    %sp, %r0
        ld.w    %r2, 3
loop:   add     %r1, 1
        jp.d    loop
        add     %r3, 1

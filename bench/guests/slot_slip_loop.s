; Never halts: a counted loop from flash whose delayed jump carries div0u in its slot, an instruction
; not listed as safe there; every pass raises the same warning. The same loop as slot_loop.s, with the
; slip.
start:  li      %r0, 0x2000             ; the stack at the top of internal RAM
        ld.w    %sp, %r0
        ld.w    %r2, 3
loop:   add     %r1, 1
        jp.d    loop
        div0u   %r2

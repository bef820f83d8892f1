; Assembled before cpu_bound.s. Sets four timers running and interrupting, as a game's music, sound and
; pacing keep them: 8-bit timer 0 every 64,000 cycles and 1 every 1,024; 16-bit timer 0 every 24,000 and
; 1 with both compares every 3,000. The handlers acknowledge and return; the CPU-bound loop runs meanwhile.
entry:  li      %r0, 0x2000
        ld.w    %sp, %r0
        li      %r1, ack
        li      %r0, 0x4D0              ; vectors 52 and 53: 8-bit timers 0 and 1
        ld.w    [%r0], %r1
        li      %r0, 0x4D4
        ld.w    [%r0], %r1
        li      %r0, 0x478              ; vector 30: 16-bit timer 0 compare B
        ld.w    [%r0], %r1
        li      %r0, 0x488              ; vectors 34 and 35: 16-bit timer 1 compares B and A
        ld.w    [%r0], %r1
        li      %r0, 0x48C
        ld.w    [%r0], %r1
        li      %r0, 0x04029F           ; a written 1 clears a factor flag
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x04014D           ; 8-bit timer 0 / 256, timer 1 / 32
        li      %r1, 0x8F
        ld.b    [%r0], %r1
        li      %r0, 0x040147           ; 16-bit timer 0 / 16
        ld.w    %r1, 0x0B
        ld.b    [%r0], %r1
        li      %r0, 0x040148           ; 16-bit timer 1 / 1
        ld.w    %r1, 0x08
        ld.b    [%r0], %r1
        li      %r0, 0x040161
        li      %r1, 249
        ld.b    [%r0], %r1
        li      %r0, 0x040165
        li      %r1, 31
        ld.b    [%r0], %r1
        li      %r0, 0x048182
        li      %r1, 1499
        ld.h    [%r0], %r1
        li      %r0, 0x048188
        li      %r1, 1500
        ld.h    [%r0], %r1
        li      %r0, 0x04818A
        li      %r1, 2999
        ld.h    [%r0], %r1
        li      %r0, 0x040266           ; every source at level 1, enabled
        li      %r1, 0x11
        ld.b    [%r0], %r1
        li      %r0, 0x040269
        ld.b    [%r0], %r1
        li      %r0, 0x040272
        li      %r1, 0xC4
        ld.b    [%r0], %r1
        li      %r0, 0x040275
        ld.w    %r1, 3
        ld.b    [%r0], %r1
        ld.w    %r1, 2                  ; preset the 8-bit timers, then run them
        li      %r0, 0x040160
        ld.b    [%r0], %r1
        li      %r0, 0x040164
        ld.b    [%r0], %r1
        ld.w    %r1, 1
        li      %r0, 0x040160
        ld.b    [%r0], %r1
        li      %r0, 0x040164
        ld.b    [%r0], %r1
        ld.w    %r1, 3                  ; preset and run the 16-bit timers
        li      %r0, 0x048186
        ld.b    [%r0], %r1
        li      %r0, 0x04818E
        ld.b    [%r0], %r1
        ld.w    %r1, %psr
        or      %r1, 0x10
        ld.w    %psr, %r1
        jp      busy
ack:    li      %r14, 0x040282          ; acknowledge whatever is pending
        li      %r13, 0xFF
        ld.b    [%r14], %r13
        li      %r14, 0x040285
        ld.b    [%r14], %r13
        reti

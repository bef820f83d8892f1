; boot_log: the example guest. Each boot appends one record to a log in flash, so the log grows from run
; to run through the save file:
;   low halfword   the boot number, 1 for the first record of the log
;   high halfword  how many interrupts 8-bit timer 1 delivered during a quarter second, timed by the clock
;                  timer's divider. The timer underflows every 1,024 cycles, but an underflow raises its
;                  interrupt when the timers are next serviced, and several underflows between two services
;                  raise it once: the count follows the "vantle_tick_burst" option.
; The log is the last 4 KiB sector of the 512 KiB flash; when it is full it is erased and starts over.
; Then the guest halts with interrupts off, and nothing wakes it.
; Assembled together with sst39vf.s, which follows it and supplies program_half and erase_sector.

        .org    0xC00100
start:
        li      %r0, 0x2000             ; stack at the top of internal RAM
        ld.w    %sp, %r0
        li      %r0, 0x4D4              ; trap table 0x400, vector 53: 8-bit timer 1 underflow
        li      %r1, tick
        ld.w    [%r0], %r1

        li      %r4, 0xC7F000           ; the log
        li      %r5, 0xC80000           ; its end
find:   ld.w    %r1, [%r4]
        cmp     %r1, -1                 ; an erased record is free
        jreq    found
        add     %r4, 4
        cmp     %r4, %r5
        jrne    find
        li      %r12, 0xC7F000
        call    erase_sector
        li      %r4, 0xC7F000
found:  li      %r0, 0xC7F000
        ld.w    %r6, %r4
        sub     %r6, %r0
        srl     %r6, 2
        add     %r6, 1                  ; boot number

        ld.w    %r8, 0                  ; interrupts, counted by tick
        li      %r14, 0x040285          ; factor flags of the 8-bit timers
        li      %r0, 0x04029F           ; flag mode: a written 1 clears a flag
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x04014D           ; timer 1 clock: enabled, / 32, so 32 cycles a tick
        li      %r1, 0x80
        ld.b    [%r0], %r1
        li      %r0, 0x040165           ; reload 31: 32 ticks an underflow
        ld.w    %r1, 31
        ld.b    [%r0], %r1
        li      %r0, 0x040269           ; level 1
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        li      %r0, 0x040275           ; enable timer 1
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        li      %r0, 0x040164           ; preset, then run
        ld.w    %r1, 2
        ld.b    [%r0], %r1
        ld.w    %r1, 1
        ld.b    [%r0], %r1
        ld.w    %r1, %psr
        or      %r1, 0x10               ; IE
        ld.w    %psr, %r1
        li      %r0, 0x040153           ; the clock timer's divider, 256 steps a second
        ld.ub   %r2, [%r0]
        li      %r3, 64
        add     %r2, %r3
        li      %r3, 0xFF
        and     %r2, %r3                ; a quarter second on
spin:   ld.ub   %r1, [%r0]
        cmp     %r1, %r2
        jrne    spin
        ld.w    %r1, %psr
        and     %r1, -17                ; IE off
        ld.w    %psr, %r1

        ld.w    %r12, %r4
        ld.w    %r13, %r6
        call    program_half
        add     %r12, 2
        ld.w    %r13, %r8
        call    program_half
idle:   halt
        jp      idle

; 8-bit timer 1: count the interrupt and acknowledge it.
tick:   add     %r8, 1
        ld.w    %r13, 2
        ld.b    [%r14], %r13
        reti

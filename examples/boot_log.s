; boot_log: the example guest. Each boot appends one record to a log in flash, so the log grows from run
; to run through the save file:
;   low halfword   the boot number, 1 for the first record of the log
;   high halfword  how many times the interrupt controller delivered interrupt source 0 while the guest
;                  counted down a fixed loop. The source is kept pending, so it is delivered once at
;                  every peripheral service: the count follows the "vantle_tick_burst" option.
; The log is the last 4 KiB sector of the 512 KiB flash; when it is full it is erased and starts over.
; Then the guest halts with interrupts off, and nothing wakes it.
; Assembled together with sst39vf.s, which follows it and supplies program_half and erase_sector.

        .org    0xC00100
start:
        li      %r0, 0x2000             ; stack at the top of internal RAM
        ld.w    %sp, %r0
        li      %r0, 0x440              ; trap table 0x400, vector 16: interrupt source 0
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

        ld.w    %r8, 0                  ; deliveries, counted by tick
        li      %r14, 0x040280          ; factor flags of sources 0-7
        ld.w    %r15, 1
        li      %r0, 0x040260           ; priority of source 0: level 1
        ld.b    [%r0], %r15
        li      %r0, 0x040270           ; enable source 0
        ld.b    [%r0], %r15
        ld.b    [%r14], %r15            ; raise it
        ld.w    %r1, %psr
        or      %r1, 0x10               ; IE
        ld.w    %psr, %r1
        li      %r2, 200000
spin:   sub     %r2, 1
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

; Interrupt source 0: count it and raise it again; the controller delivers it at its next service.
tick:   add     %r8, 1
        ld.b    [%r14], %r15
        reti

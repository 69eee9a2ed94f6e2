; A DOS stand-in for LINK.EXE, so the bridge can be tested in real DOSBox
; without Microsoft's linker.  Assemble with: nasm -f bin -o STANDIN.COM standin.asm
;
; What it does, in order (every line it prints ends in CR LF):
;   tail: [<the command tail, byte for byte, leading blank included>]
;   response file:            only when the tail starts with @NAME: then the
;   <NAME's bytes verbatim>   file's contents follow unchanged, and the
;                             fields below are read from the file, not the tail
;   drives: <letters>         only with /XDRIVES: every drive letter DOS has
;   LIB=<value>               only when LIB is set in the DOS environment
;   output: <name>            the text between the first and second comma,
;                             blanks trimmed; that file is created holding
;                             "stand-in library" CR LF ("output: <name> not
;                             created" when DOS refuses)
;   library: <path>           the first name after the third comma, opened as
;                             given or else in each LIB directory in turn;
;                             "library: <name> not found" when none opens
; Markers anywhere in the fields' text (they look like LINK options, so the
; bridge passes them untouched), or in the first 512 bytes of the library file
; found (for runs whose command the test does not write, such as Tessaron's):
;   /XERR      print "STANDIN : error L0001: failure asked for" last
;   /XRC:n     exit with code n (decimal, 0..255); otherwise exit 0
;   /XHANG     wait for keys forever (the bridge's timeout has to end it)
;   /XFLOOD    after everything else, print 'F's forever, 32 KB at a time
;   /XDRIVES   print the drives line above
;   /XMOUNT    before the drives line, run Z:\MOUNT.COM Y / and then
;              Z:\COMMAND.COM /C MOUNT X /, as a DOS program out to reach
;              the host would (their output is part of this one's)
;   /XWRITE    create LINKED\PWNED.TXT and PWNED.TXT, files no name asked
;              for, printing "write: <name> created" (or "... not created") for each
;   /XFIND     after the library, look for DEFLIB.LIB as LINK looks for a
;              default library, in the current directory and then along LIB:
;              "default library: <path>" or "default library: DEFLIB.LIB not found"
;   /XBIG      after everything else, print 256 KB of 'F's and go on
; Line breaks in a response file count as blanks; only commas end a field.

        cpu     8086
        org     100h

start:
        ; the tail as received
        mov     dx, s_tail
        mov     cx, s_tail_len
        call    write
        mov     dx, 81h
        mov     cl, [80h]
        xor     ch, ch
        call    write
        mov     dx, s_close
        mov     cx, 3
        call    write

        ; fields come from the tail unless it names a response file
        mov     word [text], 81h
        mov     al, [80h]
        xor     ah, ah
        mov     [textlen], ax
        mov     si, 81h
        mov     cx, ax
        call    skipblanks
        jcxz    .norsp
        cmp     byte [si], '@'
        jne     .norsp
        inc     si
        dec     cx
        mov     di, namebuf
        call    copyname                ; up to a blank or the end
        call    readrsp
.norsp:
        call    scanmarkers
        cmp     byte [mountit], 0
        je      .nomnt
        call    trymount
.nomnt:
        cmp     byte [drives], 0
        je      .nodrv
        call    showdrives
.nodrv:
        cmp     byte [writeit], 0
        je      .nowrt
        call    strayfile
.nowrt:
        call    showlib
        call    makeoutput
        call    findlibrary
        cmp     byte [findit], 0
        je      .nofind
        call    finddefault
.nofind:
        cmp     byte [big], 0
        je      .nobig
        call    fillflood
        mov     bp, 8
.bigl:  mov     dx, floodbuf
        mov     cx, FLOODLEN
        call    write
        dec     bp
        jnz     .bigl
.nobig:
        cmp     byte [flood], 0
        je      .noflood
        call    fillflood
.more:  mov     dx, floodbuf
        mov     cx, FLOODLEN
        call    write
        jmp     .more
.noflood:
        cmp     byte [hang], 0
        je      .nohang
.wait:  xor     ah, ah                  ; BIOS key wait; stdin of DOSBox is
        int     16h                     ; not a keyboard, so this never ends
        jmp     .wait
.nohang:
        cmp     byte [fail], 0
        je      .exit
        mov     dx, s_err
        mov     cx, s_err_len
        call    write
.exit:  mov     al, [rc]
        mov     ah, 4Ch
        int     21h

fillflood:
        mov     di, floodbuf
        mov     cx, FLOODLEN
        mov     al, 'F'
        rep     stosb
        ret

; run the program named at DX with the command tail at SI (count, text, CR)
runprog:
        mov     [pb_tail], si
        mov     [pb_tail+2], cs
        mov     [pb_fcb1+2], cs
        mov     [pb_fcb2+2], cs
        push    ds
        push    es
        push    bp
        mov     [savesp], sp
        mov     ax, cs
        mov     es, ax
        mov     bx, pblock
        mov     ax, 4B00h
        int     21h
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:savesp]
        sti
        pop     bp
        pop     es
        pop     ds
        ret

; give back the memory above 64 KB, then try to mount the host's root twice
trymount:
        mov     ah, 4Ah
        mov     bx, 1000h
        int     21h
        mov     dx, p_mount
        mov     si, t_mount
        call    runprog
        mov     dx, p_command
        mov     si, t_command
        call    runprog
        ret

strayfile:
        mov     si, n_stray
        call    strayone
        mov     si, n_stray2
        call    strayone
        ret

; create the file named at SI, saying so
strayone:
        mov     dx, s_write
        mov     cx, s_write_len
        call    write
        mov     dx, si
        call    writez
        mov     dx, si
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .bad
        mov     bx, ax
        mov     dx, s_made
        mov     cx, s_made_len
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     dx, s_created
        mov     cx, s_created_len
        call    write
        ret
.bad:   mov     dx, s_notmade
        mov     cx, s_notmade_len
        call    write
        ret

finddefault:
        mov     si, n_deflib
        mov     di, namebuf
.cp:    lodsb
        stosb
        or      al, al
        jnz     .cp
        mov     dx, s_deflib
        mov     cx, s_deflib_len
        call    write
        call    searchlib
        ret

; write CX bytes at DX to standard output
write:  push    ax
        push    bx
        mov     bx, 1
        mov     ah, 40h
        int     21h
        pop     bx
        pop     ax
        ret

crlf:   push    dx
        push    cx
        mov     dx, s_crlf
        mov     cx, 2
        call    write
        pop     cx
        pop     dx
        ret

; write the NUL-terminated string at DX
writez: push    si
        push    cx
        mov     si, dx
        xor     cx, cx
.l:     cmp     byte [si], 0
        je      .w
        inc     si
        inc     cx
        jmp     .l
.w:     call    write
        pop     cx
        pop     si
        ret

; SI/CX: skip blanks, tabs, CR and LF
skipblanks:
.l:     jcxz    .d
        mov     al, [si]
        cmp     al, ' '
        je      .n
        cmp     al, 9
        je      .n
        cmp     al, 13
        je      .n
        cmp     al, 10
        je      .n
.d:     ret
.n:     inc     si
        dec     cx
        jmp     .l

; copy a name from SI/CX to DI up to a blank, separator or the end; NUL-terminate
copyname:
.l:     jcxz    .d
        mov     al, [si]
        cmp     al, ' '
        je      .d
        cmp     al, 9
        je      .d
        cmp     al, 13
        je      .d
        cmp     al, 10
        je      .d
        cmp     al, ','
        je      .d
        cmp     al, ';'
        je      .d
        cmp     al, '+'
        je      .d
        mov     [di], al
        inc     di
        inc     si
        dec     cx
        jmp     .l
.d:     mov     byte [di], 0
        ret

; open namebuf, show it, and take the fields from it from now on
readrsp:
        mov     dx, namebuf
        mov     ax, 3D00h
        int     21h
        jc      .bad
        mov     bx, ax
        mov     dx, rspbuf
        mov     cx, RSPMAX
        mov     ah, 3Fh
        int     21h
        jc      .bad
        mov     [textlen], ax
        mov     word [text], rspbuf
        mov     ah, 3Eh
        int     21h
        mov     dx, s_rsp
        mov     cx, s_rsp_len
        call    write
        mov     dx, rspbuf
        mov     cx, [textlen]
        call    write
        ret
.bad:   mov     dx, s_norsp
        mov     cx, s_norsp_len
        call    write
        mov     ax, 4C02h
        int     21h

; set fail, hang and rc from the markers in the fields' text
scanmarkers:
        mov     si, m_err
        mov     dx, 5
        call    find
        jc      .e
        mov     byte [fail], 1
.e:     mov     si, m_hang
        mov     dx, 6
        call    find
        jc      .h
        mov     byte [hang], 1
.h:     mov     si, m_flood
        mov     dx, 7
        call    find
        jc      .f
        mov     byte [flood], 1
.f:     mov     si, m_mount
        mov     dx, 7
        call    find
        jc      .m
        mov     byte [mountit], 1
.m:     mov     si, m_write
        mov     dx, 7
        call    find
        jc      .w
        mov     byte [writeit], 1
.w:     mov     si, m_find
        mov     dx, 6
        call    find
        jc      .i
        mov     byte [findit], 1
.i:     mov     si, m_big
        mov     dx, 5
        call    find
        jc      .b
        mov     byte [big], 1
.b:     mov     si, m_drives
        mov     dx, 8
        call    find
        jc      .v
        mov     byte [drives], 1
.v:     mov     si, m_rc
        mov     dx, 5
        call    find
        jc      .r
        ; DI points just past "/XRC:"; read decimal digits
        xor     ax, ax
.dig:   mov     bl, [di]
        sub     bl, '0'
        cmp     bl, 9
        ja      .set
        mov     bh, 10
        mul     bh
        add     al, bl
        inc     di
        jmp     .dig
.set:   mov     [rc], al
.r:     ret

; look for the DX-byte pattern at SI in the fields' text;
; CF clear and DI just past the match when found
find:   push    cx
        push    bx
        mov     di, [text]
        mov     cx, [textlen]
.l:     cmp     cx, dx
        jb      .no
        push    si
        push    di
        push    cx
        mov     cx, dx
        repe    cmpsb
        pop     cx
        pop     bx                      ; the start of this try
        pop     si
        je      .yes
        mov     di, bx
        inc     di
        dec     cx
        jmp     .l
.yes:   pop     bx
        pop     cx
        clc
        ret
.no:    pop     bx
        pop     cx
        stc
        ret

; print "drives: " and the letter of every drive DOS knows (get free space
; answers AX=FFFFh for a drive that does not exist)
showdrives:
        mov     dx, s_drv
        mov     cx, s_drv_len
        call    write
        mov     byte [letter], 'A'
        mov     dl, 1
.l:     push    dx
        mov     ah, 36h
        int     21h
        pop     dx
        cmp     ax, 0FFFFh
        je      .n
        push    dx
        mov     dx, letter
        mov     cx, 1
        call    write
        pop     dx
.n:     inc     byte [letter]
        inc     dl
        cmp     dl, 26
        jbe     .l
        call    crlf
        ret

; print LIB=value and keep the value in libbuf
showlib:
        push    ds
        mov     ax, [2Ch]
        mov     ds, ax
        xor     si, si
.var:   cmp     byte [si], 0            ; end of the environment
        je      .none
        cmp     word [si], 'LI'
        jne     .skip
        cmp     word [si+2], 'B='
        jne     .skip
        add     si, 4
        mov     di, libbuf
.cp:    lodsb
        mov     [es:di], al
        inc     di
        or      al, al
        jnz     .cp
        pop     ds
        mov     dx, s_lib
        mov     cx, 4
        call    write
        mov     dx, libbuf
        call    writez
        call    crlf
        ret
.skip:  lodsb
        or      al, al
        jnz     .skip
        jmp     .var
.none:  pop     ds
        ret

; SI/CX to just past the N-th comma (N in BL) of the fields' text; CF set if absent
tofield:
        mov     si, [text]
        mov     cx, [textlen]
.l:     or      bl, bl
        jz      .ok
.c:     jcxz    .no
        lodsb
        dec     cx
        cmp     al, ','
        jne     .c
        dec     bl
        jmp     .l
.ok:    clc
        ret
.no:    stc
        ret

makeoutput:
        mov     bl, 1
        call    tofield
        jc      .d
        call    skipblanks
        mov     di, namebuf
        call    copyname
        cmp     byte [namebuf], 0
        je      .d
        mov     dx, s_out
        mov     cx, s_out_len
        call    write
        mov     dx, namebuf
        call    writez
        mov     dx, namebuf
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .bad
        mov     bx, ax
        mov     dx, s_made
        mov     cx, s_made_len
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        call    crlf
.d:     ret
.bad:   mov     dx, s_notmade
        mov     cx, s_notmade_len
        call    write
        ret

findlibrary:
        mov     bl, 3
        call    tofield
        jc      .d
        call    skipblanks
        mov     di, namebuf
        call    copyname
        cmp     byte [namebuf], 0
        je      .d
        mov     dx, s_libr
        mov     cx, s_libr_len
        call    write
        call    searchlib
.d:     ret

; namebuf opened as given or else in each LIB directory in turn; prints the
; path that opened (and takes markers from its first bytes) or "not found"
searchlib:
        mov     dx, namebuf
        call    tryopen
        jnc     .found
        mov     si, libbuf
.dir:   cmp     byte [si], 0
        je      .missing
        mov     di, pathbuf             ; pathbuf = one LIB dir + "\" + name
.cd:    lodsb
        or      al, al
        jz      .endd
        cmp     al, ';'
        je      .endd
        stosb
        jmp     .cd
.endd:  dec     si                      ; keep SI on the ';' or the NUL
        cmp     di, pathbuf
        je      .next                   ; an empty entry
        cmp     byte [di-1], '\'
        je      .sep
        mov     al, '\'
        stosb
.sep:   push    si
        mov     si, namebuf
.cn:    lodsb
        stosb
        or      al, al
        jnz     .cn
        pop     si
        mov     dx, pathbuf
        call    tryopen
        jnc     .found
.next:  cmp     byte [si], 0
        je      .missing
        inc     si
        jmp     .dir
.found: call    writez
        call    crlf
        call    libmarkers
        ret
.missing:
        mov     dx, namebuf
        call    writez
        mov     dx, s_nf
        mov     cx, s_nf_len
        call    write
        ret

; take markers from the first bytes of the file named at DX
libmarkers:
        mov     ax, 3D00h
        int     21h
        jc      .d
        mov     bx, ax
        mov     dx, libtext
        mov     cx, LIBMAX
        mov     ah, 3Fh
        int     21h
        jc      .c
        mov     [textlen], ax
        mov     word [text], libtext
        push    bx
        call    scanmarkers
        pop     bx
.c:     mov     ah, 3Eh
        int     21h
.d:     ret

; open and close the file named at DX; CF set when it cannot be opened
tryopen:
        push    bx
        mov     ax, 3D00h
        int     21h
        jc      .d
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        clc
.d:     pop     bx
        ret

s_tail  db      'tail: ['
s_tail_len equ  $-s_tail
s_close db      ']', 13, 10
s_crlf  db      13, 10
s_rsp   db      'response file:', 13, 10
s_rsp_len equ   $-s_rsp
s_norsp db      'STANDIN : cannot open the response file', 13, 10
s_norsp_len equ $-s_norsp
s_lib   db      'LIB='
s_out   db      'output: '
s_out_len equ   $-s_out
s_notmade db    ' not created', 13, 10
s_notmade_len equ $-s_notmade
s_made  db      'stand-in library', 13, 10
s_made_len equ  $-s_made
s_libr  db      'library: '
s_libr_len equ  $-s_libr
s_nf    db      ' not found', 13, 10
s_nf_len equ    $-s_nf
s_err   db      'STANDIN : error L0001: failure asked for', 13, 10
s_err_len equ   $-s_err
m_err   db      '/XERR'
m_hang  db      '/XHANG'
m_rc    db      '/XRC:'
m_flood db      '/XFLOOD'
m_drives db     '/XDRIVES'
s_drv   db      'drives: '
s_drv_len equ   $-s_drv
m_mount db      '/XMOUNT'
m_write db      '/XWRITE'
m_find  db      '/XFIND'
m_big   db      '/XBIG'
p_mount db      'Z:\MOUNT.COM', 0
t_mount db      t_mount_len
t_mount_text db ' Y /'
t_mount_len equ $-t_mount_text
        db      13
p_command db    'Z:\COMMAND.COM', 0
t_command db    t_command_len
t_command_text db ' /C MOUNT X /'
t_command_len equ $-t_command_text
        db      13
n_stray db      'LINKED\PWNED.TXT', 0
n_stray2 db     'PWNED.TXT', 0
s_write db      'write: '
s_write_len equ $-s_write
s_created db    ' created', 13, 10
s_created_len equ $-s_created
n_deflib db     'DEFLIB.LIB', 0
s_deflib db     'default library: '
s_deflib_len equ $-s_deflib
pblock  dw      0
pb_tail dw      0, 0
pb_fcb1 dw      5Ch, 0
pb_fcb2 dw      6Ch, 0
savesp  dw      0
mountit db      0
writeit db      0
findit  db      0
big     db      0

fail    db      0
hang    db      0
flood   db      0
drives  db      0
letter  db      0
rc      db      0
text    dw      0
textlen dw      0

RSPMAX  equ     4096
LIBMAX  equ     512
FLOODLEN equ    8000h
        section .bss
namebuf resb    130
pathbuf resb    260
libbuf  resb    1024
rspbuf  resb    RSPMAX
libtext resb    LIBMAX
floodbuf resb   FLOODLEN

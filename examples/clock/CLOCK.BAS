' CLOCK.BAS - shows the DOS time until a key is pressed
' Modules: CLOCK.BAS, DOSUTIL.BAS (see CLOCK.MAK)
'
DEFINT A-Z
'$INCLUDE: 'DOSINT.BI'

DECLARE SUB ShowTime (row%, col%)
DECLARE FUNCTION TwoDigits$ (n%)
DECLARE SUB Beep3 ()

CLS
LOCATE 1, 1: PRINT "DOS clock - press any key to stop"
DO
   ShowTime 3, 10
LOOP WHILE INKEY$ = ""
END

SUB ShowTime (row%, col%)
    DIM regs AS RegType
    regs.ax = &H2C00                    ' DOS: get system time
    CALL Interrupt(&H21, regs, regs)
    hours% = regs.cx \ 256
    minutes% = regs.cx AND 255
    seconds% = regs.dx \ 256
    LOCATE row%, col%
    PRINT TwoDigits$(hours%); ":"; TwoDigits$(minutes%); ":"; TwoDigits$(seconds%)
END SUB

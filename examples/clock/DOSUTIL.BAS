' DOSUTIL.BAS - small helpers for CLOCK.BAS
DEFINT A-Z
'$INCLUDE: 'DOSINT.BI'

FUNCTION TwoDigits$ (n%)
    TwoDigits$ = RIGHT$("0" + LTRIM$(STR$(n%)), 2)
END FUNCTION

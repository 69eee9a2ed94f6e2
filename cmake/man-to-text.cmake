# cmake -DMAN=page.1 -DOUT=page.txt -P man-to-text.cmake
# The man page as plain text for a system without man (the Windows package): rendered by
# groff for a 78-column terminal, overstrikes and tabs taken out, lines ended in CR LF.
# Without groff the page's own source is the text.
find_program(GROFF groff)
find_program(COL col)
if(GROFF AND COL)
  execute_process(
    COMMAND ${GROFF} -t -man -Tascii -P-c ${MAN}
    COMMAND ${COL} -bx
    OUTPUT_VARIABLE text
    RESULT_VARIABLE failed)
endif()
if(NOT GROFF OR NOT COL OR failed)
  file(READ ${MAN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

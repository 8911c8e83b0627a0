# Writes the menu entry at install time, when the prefix is known (it may be
# given to `cmake --install --prefix`), so that the entry starts the installed
# program by its absolute path whatever the PATH holds.
#
# In: STERVAN_DESKTOP_TEMPLATE (the entry with @STERVAN_DESKTOP_EXEC@),
#     STERVAN_DESKTOP_OUT (the file to write), STERVAN_PROGRAM (the installed
#     program's path under the prefix, without DESTDIR).

# A relative prefix is read from the folder the install runs in, as the
# install itself reads it.
get_filename_component(STERVAN_PROGRAM "${STERVAN_PROGRAM}" ABSOLUTE)
if(STERVAN_PROGRAM MATCHES "[\n\r]")
    message(FATAL_ERROR "The program's path \"${STERVAN_PROGRAM}\" holds a line break, "
                        "which a menu entry cannot hold. Install under another prefix.")
endif()

# The Exec key's rules: "%" stands for itself only doubled; a path holding a
# space or another reserved character is quoted, and inside the quotes `"`,
# "`", "$" and "\" take a backslash. The key's value is then a string, in
# which every backslash is written twice.
set(exec "${STERVAN_PROGRAM}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" STERVAN_DESKTOP_EXEC "${exec}")

configure_file("${STERVAN_DESKTOP_TEMPLATE}" "${STERVAN_DESKTOP_OUT}" @ONLY)

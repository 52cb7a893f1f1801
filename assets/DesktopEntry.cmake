# Writes KelvoExplorer.desktop for a program folder.
#   cmake -DTEMPLATE=... -DFOLDER=<program folder> -DOUTPUT=... -P DesktopEntry.cmake
# Exec is quoted as desktop entries require, so a folder with blanks or quotes still works.
get_filename_component(FOLDER "${FOLDER}" ABSOLUTE)
set(exec "${FOLDER}/KelvoExplorer")
foreach(ch "\\" "\"" "`" "$")
  string(REPLACE "${ch}" "\\${ch}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
# The file format itself escapes backslashes once more.
string(REPLACE "\\" "\\\\" exec "${exec}")
set(KELVO_DESKTOP_EXEC "\"${exec}\"")
string(REPLACE "\\" "\\\\" KELVO_DESKTOP_PATH "${FOLDER}")
string(REPLACE "\\" "\\\\" KELVO_DESKTOP_ICON "${FOLDER}/KelvoExplorer.svg")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)

# Turns a text into the bytes of a C++ array initialiser ("0x41, 0x3b, ") and its length in bytes. Working on
# the hexadecimal form keeps every byte as it is: semicolons, quotes, backslashes, dollar signs and non-ASCII
# characters never pass through CMake's list or escape rules on their way into the code.
function(larkspur_password_bytes value out_bytes out_length)
  string(HEX "${value}" hex)
  string(LENGTH "${hex}" digits)
  math(EXPR length "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_length} "${length}" PARENT_SCOPE)
endfunction()
